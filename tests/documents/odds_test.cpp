// The odds that the manual page and the README state, worked out from the
// generator and the comparison the program really uses, and checked against
// what those two documents say, so that neither can drift from the code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/target_odds.hpp"
#include "documents/todays_figures.hpp"
#include "pecksim_odds/format.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"
#include "support/test_machine.hpp"

namespace {

using pecksim::rand_increment;
using pecksim::rand_multiplier;
using pecksim::odds::grouped;

constexpr std::uint64_t period = std::uint64_t{1} << 32;
// The codes depend on the state modulo 2^31 alone; checked below.
constexpr std::uint64_t code_period = period / 2;
constexpr int rand_values = pecksim::rand_max + 1;

// The affine map state -> a*state + c (mod 2^32), composed with itself by squaring.
struct step {
    std::uint32_t a;
    std::uint32_t c;
};

step then(step first, step second) {
    return {second.a * first.a, second.a * first.c + second.c};
}

step power(step one, std::uint64_t n) {
    step result{1, 0};
    for (; n != 0; n >>= 1, one = then(one, one)) {
        if ((n & 1) != 0) {
            result = then(result, one);
        }
    }
    return result;
}

std::uint32_t inverse_of_multiplier() {
    // Newton's iteration doubles the correct low bits each round: 5 rounds give 32.
    std::uint32_t x = rand_multiplier;
    for (int i = 0; i < 5; ++i) {
        x *= 2u - rand_multiplier * x;
    }
    return x;
}

// The state that the generator must hold so that its next draw leaves `next`.
std::uint32_t before(std::uint32_t next) {
    return (next - rand_increment) * inverse_of_multiplier();
}

struct sweep {
    std::array<int, pecksim::peck_codes> from_values{}; // rand values that give each code
    int counted = 0;                                    // rand values that give a counted peck
};

// Every rand value once, through the program's own GetPeck: since each value
// occurs equally often in a period, this weighs the codes exactly.
sweep sweep_rand_values() {
    sweep s;
    pecksim::peckers typist{0};
    for (int v = 0; v < rand_values; ++v) {
        pecksim::set_rand_state(before(static_cast<std::uint32_t>(v) << 16));
        auto counted = typist.GetPeck();
        s.from_values[static_cast<std::size_t>(typist.ch)] += 1;
        s.counted += counted;
    }
    EXPECT_EQ(typist.HowManyPecks(), static_cast<std::uint32_t>(s.counted));
    return s;
}

std::uint64_t counted_per_period() {
    return static_cast<std::uint64_t>(sweep_rand_values().counted) * (period / rand_values);
}

// Each rand value occurs equally often in the cycle of the codes too.
std::uint64_t counted_per_code_period() {
    return static_cast<std::uint64_t>(sweep_rand_values().counted) * (code_period / rand_values);
}

// Counted codes that the program's comparison takes for the target character `t`.
std::vector<int> codes_matching(char t) {
    std::vector<int> codes;
    for (int c = pecksim::first_counted; c < pecksim::peck_codes; ++c) {
        const char scrap[] = {static_cast<char>(c), '\0'};
        const char target[] = {t, '\0'};
        if (pecksim::same_text(scrap, target)) {
            codes.push_back(c);
        }
    }
    return codes;
}

// Blocks do not overlap, so each comparison costs L + 1 counted pecks and
// matches with probability (2/95)^L: the wait is geometric.
double counted_pecks_to_match(int letters) {
    return (letters + 1) * std::pow(95.0 / 2.0, letters);
}

double draws_per_counted_peck() {
    return static_cast<double>(rand_values) / sweep_rand_values().counted;
}

// Three significant figures and a word for the size: "1.45 billion".
std::string in_words(double n) {
    static constexpr std::array<std::pair<double, const char*>, 4> scales{
        {{1e12, "trillion"}, {1e9, "billion"}, {1e6, "million"}, {1e3, "thousand"}}};
    for (auto [scale, name] : scales) {
        if (n >= scale) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.3g %s", n / scale, name);
            return buf;
        }
    }
    return std::to_string(std::llround(n));
}

using pecksim::testing::two_figures;

// Two significant figures in the largest unit that keeps the figure at 1 or more.
std::string duration(double seconds) {
    static constexpr std::array<std::pair<double, const char*>, 4> units{
        {{3600.0, "h"}, {60.0, "min"}, {1.0, "s"}, {1e-3, "ms"}}};
    for (auto [unit, name] : units) {
        if (seconds >= unit) {
            return two_figures(seconds / unit) + " " + name;
        }
    }
    return two_figures(seconds * 1000.0) + " ms";
}

// Draws per second the documents price the odds at: pecksim's own rate on one
// core in today's figures of doc/benchmarks.md, to two figures.
double stated_rate() {
    return std::stod(two_figures(pecksim::testing::todays_figures().one_core / 1e9)) * 1e9;
}

// Distinct blocks a run compares before it repeats: those at its own counted
// index modulo gcd(L + 1, C) along the cycle of the codes.
std::uint64_t distinct_blocks(int letters) {
    auto n = counted_per_code_period();
    return n / std::gcd(n, std::uint64_t(letters + 1));
}

// Chance that a target is never matched from a given start: each distinct
// block is a match with probability (2/95)^L.
double never_matched(int letters) {
    return std::exp(-static_cast<double>(distinct_blocks(letters)) * std::pow(2.0 / 95.0, letters));
}

// Chance that an L-letter target occurs nowhere in the cycle of the codes.
double nowhere(int letters) {
    return std::exp(-static_cast<double>(counted_per_code_period()) *
                    std::pow(2.0 / 95.0, letters));
}

// The codes of `n` draws after `state`.
std::vector<int> codes_after(std::uint32_t state, int n) {
    pecksim::set_rand_state(state);
    std::vector<int> codes;
    for (int i = 0; i < n; ++i) {
        codes.push_back(pecksim::rand() % pecksim::peck_codes);
    }
    return codes;
}

std::string read_text(const std::string& name) {
    std::ifstream in(std::string(PECKSIM_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Odds, GeneratorRunsThroughAllStatesInOnePeriod) {
    // Hull-Dobell: an odd increment and a multiplier one more than a multiple of 4.
    EXPECT_EQ(rand_increment % 2, 1u);
    EXPECT_EQ(rand_multiplier % 4, 1u);

    const step one{rand_multiplier, rand_increment};
    EXPECT_EQ(power(one, period).a, 1u);
    EXPECT_EQ(power(one, period).c, 0u);
    const auto half = power(one, period / 2);
    EXPECT_FALSE(half.a == 1u && half.c == 0u) << "the period is shorter than 2^32";

    // The map above is the step the program takes.
    for (std::uint32_t state : {0u, 1u, 0x8000ffffu, 0xdeadbeefu}) {
        SCOPED_TRACE(state);
        pecksim::set_rand_state(state);
        pecksim::rand();
        EXPECT_EQ(pecksim::rand_state(), rand_multiplier * state + rand_increment);
    }
}

TEST(Odds, TheCodesRepeatAfterTwoToTheThirtyOneDraws) {
    // Bit 31 of the state reaches only bit 31 of the next state, and no draw:
    // states that differ in it alone draw the same codes for ever.
    for (std::uint32_t state : {0u, 1u, 12345u, 0x7fffffffu}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(codes_after(state, 5000), codes_after(state ^ 0x80000000u, 5000));
    }
    // The state modulo 2^31 comes back after 2^31 draws, and not after 2^30,
    // so the codes repeat after 2^31 draws; they do not after 2^30.
    const step one{rand_multiplier, rand_increment};
    const std::uint32_t low31 = 0x7fffffffu;
    const auto cycle = power(one, code_period);
    EXPECT_EQ(cycle.a & low31, 1u);
    EXPECT_EQ(cycle.c & low31, 0u);
    const auto half = power(one, code_period / 2);
    EXPECT_FALSE((half.a & low31) == 1u && (half.c & low31) == 0u);
    for (std::uint32_t state : {0u, 12345u}) {
        SCOPED_TRACE(state);
        EXPECT_NE(codes_after(state, 1000), codes_after(half.a * state + half.c, 1000));
        EXPECT_EQ(codes_after(state, 1000), codes_after(cycle.a * state + cycle.c, 1000));
    }
    EXPECT_EQ(counted_per_code_period(), 1606287360u);
    EXPECT_EQ(counted_per_code_period() * 2, counted_per_period());
    EXPECT_EQ(counted_per_code_period(), pecksim::analysis::cycle_counted);
    EXPECT_EQ(code_period, pecksim::analysis::cycle_draws);
}

TEST(Odds, EachRandValueComesFromTwoToTheSeventeenStates) {
    // A draw shows bits 16 to 30 only; the other 17 bits of the state never
    // change it, so over a period each value occurs 2^17 times.
    for (int v : {0, 1, 346, 32767}) {
        for (std::uint32_t hidden : {0u, 0xffffu, 0x80000000u, 0x8000ffffu}) {
            SCOPED_TRACE(testing::Message() << "value " << v << " hidden bits " << hidden);
            pecksim::set_rand_state(before((static_cast<std::uint32_t>(v) << 16) | hidden));
            EXPECT_EQ(pecksim::rand(), v);
        }
    }
}

TEST(Odds, APeriodHoldsThreeBillionCountedPecks) {
    const auto s = sweep_rand_values();
    EXPECT_EQ(s.from_values[0], 259);
    EXPECT_EQ(s.from_values[1], 259);
    for (int c = 2; c < pecksim::peck_codes; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(s.from_values[static_cast<std::size_t>(c)], 258);
    }
    EXPECT_EQ(s.counted, 95 * 258);
    EXPECT_EQ(counted_per_period(), 3212574720u);
    // Small enough that the peck counter does not wrap within one period.
    EXPECT_LT(counted_per_period(), period);
    // About 4/3 draws per counted peck.
    EXPECT_NEAR(draws_per_counted_peck(), 4.0 / 3.0, 0.005);
}

TEST(Odds, ALetterIsMatchedByTwoOfTheNinetyFiveCountedCodes) {
    const auto s = sweep_rand_values();
    for (int t = pecksim::first_counted; t < pecksim::peck_codes; ++t) {
        SCOPED_TRACE(t);
        const bool letter = (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z');
        const auto codes = codes_matching(static_cast<char>(t));
        ASSERT_EQ(codes.size(), letter ? 2u : 1u);
        int values = 0;
        for (int c : codes) {
            // Every counted code comes from as many rand values as any other.
            EXPECT_EQ(s.from_values[static_cast<std::size_t>(c)], 258);
            values += s.from_values[static_cast<std::size_t>(c)];
        }
        // values / counted == 2/95 for a letter, 1/95 otherwise, exactly.
        EXPECT_EQ(values * 95, static_cast<int>(codes.size()) * s.counted);
    }
}

TEST(Odds, RunsRepeatAfterOneCycleOfTheCodesWhenTheComparisonCostDivides) {
    const auto n = counted_per_code_period();
    std::vector<int> divides;
    for (int cost = 2; cost <= 32; ++cost) {
        if (n % cost == 0) {
            divides.push_back(cost);
        }
    }
    EXPECT_EQ(divides, (std::vector<int>{2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 19, 20, 24, 30, 32}));
    EXPECT_EQ(n, (std::uint64_t{1} << 17) * 3 * 5 * 19 * 43);
    // A run repeats after (L + 1) / g cycles, g = gcd(L + 1, n).
    EXPECT_EQ(std::gcd(n, std::uint64_t{7}), 1u);    // 6 letters: after 7 cycles, every window
    EXPECT_EQ(std::gcd(n, std::uint64_t{8}), 8u);    // 7 letters: after one, one class in 8
    EXPECT_EQ(std::gcd(n, std::uint64_t{209}), 19u); // the default target: after 11 cycles
    EXPECT_EQ(distinct_blocks(5), 267714560u);       // blocks a 5-letter run ever compares
    EXPECT_EQ(distinct_blocks(5), n / 6);

    // A given 5-letter target among them about 1.1 times: one target in three
    // is never matched from a given start.
    EXPECT_NEAR(static_cast<double>(distinct_blocks(5)) * std::pow(2.0 / 95.0, 5), 1.1, 0.05);
    EXPECT_NEAR(1.0 / never_matched(5), 3.0, 0.1);
    // 6 letters: every start or none; seven targets in eight occur nowhere.
    EXPECT_EQ(distinct_blocks(6), n);
    EXPECT_NEAR(nowhere(6) * 8, 7.0, 0.1);
    // 7 letters: fewer than one target in 2,000 from a given start.
    EXPECT_LT(1.0 - never_matched(7), 1.0 / 2000);
}

TEST(Odds, TheAnalysisFindsTheDefaultTargetNowhereAndHelloFromHalfTheStarts) {
    const auto prayer =
        pecksim::analysis::analyse(pecksim::default_target, pecksim::testing::test_machine());
    EXPECT_EQ(prayer.windows, 0);
    EXPECT_EQ(prayer.longest_prefix, 5u);
    for (const auto& run : prayer.runs) {
        ASSERT_FALSE(run.matches());
    }
    // The README's sample run of pecksim-odds.
    const auto hello = pecksim::analysis::analyse("hello", pecksim::testing::test_machine());
    auto matching = static_cast<std::uint64_t>(
        std::count_if(hello.runs.begin(), hello.runs.end(), [](auto r) { return r.matches(); }));
    const auto& at_sample = hello.runs[1797936205 & 0xffff];
    const auto readme = read_text("README.md");
    for (const auto& f : {"Over all 65,536 starts: " + grouped(matching) + " match, " +
                              grouped(65536 - matching) + " never do.",
                          "  matches after " + grouped(at_sample.pecks) + " counted pecks and " +
                              grouped(at_sample.draws) + " draws,",
                          "`word matched in " + std::to_string(at_sample.pecks) + " trys.`"}) {
        EXPECT_NE(readme.find(f), std::string::npos) << "missing " << f;
    }
    EXPECT_NE(read_text("doc/pecksim.1").find("no more than its first five letters"),
              std::string::npos);
}

TEST(Odds, DocumentsStateTheComputedFigures) {
    struct cost {
        int letters;
        const char* counted;
        const char* draws;
    };
    // What the documents print; each is recomputed below, and the times at
    // the stated rate with them.
    const cost costs[] = {
        {3, "429 thousand", "573 thousand"},
        {5, "1.45 billion", "1.94 billion"},
        {6, "80.4 billion", "107 billion"},
        {7, "4.36 trillion", "5.84 trillion"},
    };
    const double stated_rate = ::stated_rate();
    std::vector<std::string> figures{grouped(counted_per_period()),
                                     grouped(period),
                                     grouped(code_period),
                                     grouped(counted_per_code_period()),
                                     duration(static_cast<double>(code_period) / stated_rate),
                                     grouped(distinct_blocks(5)),
                                     "one 5-letter target in three",
                                     "seven 6-letter targets in eight",
                                     "fewer than one target in 2,000"};
    EXPECT_EQ(figures[0], "3,212,574,720");
    EXPECT_EQ(figures[1], "4,294,967,296");
    EXPECT_EQ(figures[2], "2,147,483,648");
    EXPECT_EQ(figures[3], "1,606,287,360");
    EXPECT_EQ(figures[5], "267,714,560");
    for (const auto& c : costs) {
        SCOPED_TRACE(c.letters);
        const double counted = counted_pecks_to_match(c.letters);
        const double draws = counted * draws_per_counted_peck();
        EXPECT_EQ(in_words(counted), c.counted);
        EXPECT_EQ(in_words(draws), c.draws);
        figures.insert(figures.end(), {c.counted, c.draws, duration(draws / stated_rate)});
    }

    // The manual page of pecksim-odds states the same facts of the cycle, but not the costs.
    const std::size_t cycle_figures = 9;
    struct document {
        const char* name;
        const char* billion; // how the document writes "times 10 to the 9"
        bool costs;
    };
    const document documents[] = {{"doc/pecksim.1", R"(\(mu10\(ha9)", true},
                                  {"README.md", "·10^9", true},
                                  {"doc/pecksim-odds.1", R"(\(mu10\(ha9)", false}};
    const auto rate = two_figures(stated_rate / 1e9);
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        // Phrases may be broken across lines.
        auto text = read_text(d.name);
        std::replace(text.begin(), text.end(), '\n', ' ');
        for (std::size_t i = 0; i < (d.costs ? figures.size() : cycle_figures); ++i) {
            EXPECT_NE(text.find(figures[i]), std::string::npos) << "missing figure " << figures[i];
        }
        // Every rate the document prices a time at is the one the times above assume.
        int rates = 0;
        for (auto at = text.find(d.billion); at != std::string::npos;
             at = text.find(d.billion, at + 1), ++rates) {
            auto from = text.find_last_not_of("0123456789.", at - 1) + 1;
            EXPECT_EQ(text.substr(from, at - from), rate) << "at " << text.substr(from, 60);
        }
        EXPECT_GT(rates, 0) << "no rate stated";
    }
}

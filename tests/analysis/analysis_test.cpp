// The analysis in-process: every seed's outcome held against runs stepped
// draw by draw, and the counts that the cycle of the codes forces.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>

#include "analysis/seeds_by_cost.hpp"
#include "analysis/target_odds.hpp"
#include "engine/engine.hpp"
#include "engine/jump_tables.hpp"
#include "simulation/words.hpp"
#include "support/reference_typist.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

std::size_t matching(const target_odds& a) {
    return static_cast<std::size_t>(
        std::count_if(a.runs.begin(), a.runs.end(), [](auto r) { return r.matches(); }));
}

// The engine's own batched pecking, which its tests hold to the reference:
// fast enough to confirm runs of billions of draws.
outcome engine_run(std::string_view target, std::uint16_t seed, std::uint64_t limit) {
    auto e = make_engine(target, seed);
    const auto step = chosen_kernel().step;
    while (!step(e, 1)) {
        if (e.drawn > limit) {
            return {};
        }
    }
    return {e.drawn, e.counted};
}

// Steps the reference one draw at a time, up to just past the predicted match.
void expect_reference_agrees(const target_odds& a, std::uint16_t seed) {
    SCOPED_TRACE(::testing::Message() << "target '" << a.target << "' seed " << seed);
    const auto& run = a.runs[seed];
    ASSERT_TRUE(run.matches());
    auto ref = pecksim::testing::reference_typing(seed, a.target, run.draws + 1);
    EXPECT_TRUE(ref.matched);
    EXPECT_EQ(ref.draws, run.draws);
    EXPECT_EQ(ref.counted, static_cast<std::uint32_t>(run.pecks));
}

// The counted pecks that follow `state`, as characters.
std::string pecks_after(std::uint32_t state, std::size_t n) {
    pecksim::testing::reference_generator gen{state};
    std::string s;
    while (s.size() < n) {
        auto code = gen.next_code();
        if (code >= 32) {
            s.push_back(static_cast<char>(code));
        }
    }
    return s;
}

TEST(Period, RunsAreHeldByTheCountedIndexModuloTheirClasses) {
    const std::uint64_t c = cycle_counted;
    struct row {
        std::size_t length;
        std::uint64_t classes;
        std::uint64_t repeat_cycles;
    };
    // C = 2^17 * 3 * 5 * 19 * 43: the classes are gcd(L + 1, C).
    const row rows[] = {{0, 1, 1},   {1, 2, 1},     {2, 3, 1},     {3, 4, 1},    {4, 5, 1},
                        {5, 6, 1},   {6, 1, 7},     {7, 8, 1},     {8, 3, 3},    {18, 19, 1},
                        {42, 43, 1}, {208, 19, 11}, {255, 256, 1}, {498, 1, 499}};
    EXPECT_EQ(c, 1606287360u);
    EXPECT_EQ(c, (std::uint64_t{1} << 17) * 3 * 5 * 19 * 43);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.length);
        auto p = period_of(r.length);
        EXPECT_EQ(p.classes, r.classes);
        EXPECT_EQ(p.repeat_cycles, r.repeat_cycles);
        EXPECT_EQ(p.blocks, c / r.classes);
        // A run repeats when its blocks have used up whole cycles of counted pecks.
        EXPECT_EQ(p.blocks * (r.length + 1), p.repeat_cycles * c);
    }
}

TEST(Analysis, ShortTargetsMatchWhereTheReferenceDoes) {
    // Lengths 0 to 4 reach every way the analysis has: at once, stepped, and the pass.
    const char* targets[] = {"", "k", "Q", "7", "[", "zQ", "%a", "cAt", "[1]", "ABcd"};
    for (const char* t : targets) {
        auto a = analyse(t, testing::test_machine());
        EXPECT_EQ(matching(a), seed_count) << "'" << t << "' is matched from every start";
        auto order = seeds_by_cost(a);
        int checked = 0;
        for (std::uint16_t seed : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{16960},
                                   std::uint16_t{65535}, order.front(), order.back()}) {
            // The slowest start of four letters is left to the pass tests' engine runs.
            if (a.runs[seed].draws < 100'000'000) {
                expect_reference_agrees(a, seed);
                ++checked;
            }
        }
        EXPECT_GE(checked, 5) << "'" << t << "': too few starts held against the reference";
    }
}

TEST(Analysis, AnEmptyTargetMatchesAtTheFirstCountedPeck) {
    auto a = analyse("", testing::test_machine(1));
    for (std::size_t s = 0; s < seed_count; ++s) {
        ASSERT_EQ(a.runs[s].pecks, 1u) << s;
        ASSERT_GE(a.runs[s].draws, 1u) << s;
    }
    for (std::uint16_t seed : {0, 3, 40000}) {
        expect_reference_agrees(a, seed);
    }
}

TEST(Analysis, TheThreadCountChangesNothing) {
    // Stretch boundaries move with the thread count; windows and seeds near
    // them must be joined the same way.
    for (const char* t : {"cat", "ab"}) {
        SCOPED_TRACE(t);
        auto one = analyse(t, testing::test_machine(1));
        auto three = analyse(t, testing::test_machine(3));
        EXPECT_EQ(one.windows, three.windows);
        for (std::size_t s = 0; s < seed_count; ++s) {
            ASSERT_EQ(one.runs[s].draws, three.runs[s].draws) << s;
            ASSERT_EQ(one.runs[s].pecks, three.runs[s].pecks) << s;
        }
    }
}

TEST(Analysis, AFiveLetterWordMatchesFromItsClassesOnly) {
    auto a = analyse("hello", testing::test_machine());
    EXPECT_EQ(a.period.classes, 6u);
    EXPECT_GT(a.windows, 0);
    auto order = seeds_by_cost(a);
    // Some starts match and some never do: a run sees one class in six.
    EXPECT_GT(order.size(), 0u);
    EXPECT_LT(order.size(), seed_count);
    for (std::size_t i = 0; i < 3; ++i) {
        expect_reference_agrees(a, order[i]);
    }
    // Every match costs whole blocks and comes within the one cycle the run
    // has before it repeats.
    for (auto s : order) {
        ASSERT_EQ(a.runs[s].pecks % 6, 0u);
        ASSERT_LE(a.runs[s].draws, cycle_draws + 1000);
    }
    // A start that never matches: stepped through everything it ever compares.
    auto never = std::find_if(a.runs.begin(), a.runs.end(), [](auto r) { return !r.matches(); });
    ASSERT_NE(never, a.runs.end());
    auto seed = static_cast<std::uint16_t>(never - a.runs.begin());
    EXPECT_FALSE(engine_run(a.target, seed, cycle_draws + 1000).matches()) << seed;
}

TEST(Analysis, ASixLetterWordIsMatchedFromEveryStartOrFromNone) {
    // The first block that seed 0 pecks occurs in the cycle by construction.
    const auto seen = pecks_after(0, 6);
    for (const std::string& t : {seen, std::string("qwerty"), std::string("zzzzzz")}) {
        SCOPED_TRACE(t);
        auto a = analyse(t, testing::test_machine());
        EXPECT_EQ(a.period.classes, 1u);
        EXPECT_EQ(a.period.repeat_cycles, 7u);
        auto n = matching(a);
        EXPECT_TRUE(n == 0 || n == seed_count) << n << " starts match";
        EXPECT_EQ(n == 0, a.windows == 0);
        if (t == seen) {
            EXPECT_EQ(n, seed_count);
            EXPECT_EQ(a.runs[0].pecks, 7u);
            expect_reference_agrees(a, 0);
        }
    }
}

TEST(Analysis, AMatchBeyondTheFirstPeriodIsWhereSteppingFindsIt) {
    // Six letters: a run repeats after 7 cycles, so most starts meet their
    // window only in a later one.
    const auto t = pecks_after(12345, 6);
    auto a = analyse(t, testing::test_machine());
    ASSERT_EQ(matching(a), seed_count);
    auto order = seeds_by_cost(a);
    EXPECT_GT(a.runs[order.back()].draws, 6 * cycle_draws);
    // The least far beyond the first cycle of the codes, and then past the
    // state's own period of 2^32 draws.
    for (std::uint64_t beyond : {cycle_draws, 2 * cycle_draws}) {
        auto later = std::find_if(order.begin(), order.end(),
                                  [&](auto s) { return a.runs[s].draws > beyond; });
        ASSERT_NE(later, order.end());
        SCOPED_TRACE(::testing::Message() << "seed " << *later);
        auto stepped = engine_run(t, *later, a.runs[*later].draws + 1);
        EXPECT_EQ(stepped.draws, a.runs[*later].draws);
        EXPECT_EQ(stepped.pecks, a.runs[*later].pecks);
    }
}

TEST(Analysis, WindowsAcrossTheEndOfTheCycleAreFound) {
    // Counted pecks around the point where the state (mod 2^31) returns to 0.
    constexpr std::uint64_t back = 40;
    pecksim::testing::reference_generator gen{jump_ahead(0, cycle_draws - back)};
    std::string before;
    std::string after;
    for (std::uint64_t d = 1; d <= 2 * back; ++d) {
        auto code = gen.next_code();
        if (code >= 32) {
            (d <= back ? before : after).push_back(static_cast<char>(code));
        }
    }
    ASSERT_GE(before.size(), 7u);
    ASSERT_GE(after.size(), 4u);
    // Seven characters, which occur nowhere else: letters on both sides, and
    // letters before with the comparison after.
    for (const auto& t : {before.substr(before.size() - 3) + after.substr(0, 4),
                          before.substr(before.size() - 7)}) {
        SCOPED_TRACE(t);
        auto a = analyse(t, testing::test_machine());
        ASSERT_EQ(a.windows, 1) << "the test assumes this is the only window";
        auto order = seeds_by_cost(a);
        ASSERT_FALSE(order.empty());
        expect_reference_agrees(a, order.front());
        auto stepped = engine_run(t, order[1], a.runs[order[1]].draws + 1);
        EXPECT_EQ(stepped.draws, a.runs[order[1]].draws);
        EXPECT_EQ(stepped.pecks, a.runs[order[1]].pecks);
    }
}

TEST(Analysis, TheDefaultPrayerIsNeverMatchedFromAnyStart) {
    auto a = analyse(default_target, testing::test_machine());
    EXPECT_EQ(a.target.size(), 208u);
    EXPECT_EQ(a.period.classes, 19u);
    EXPECT_EQ(a.period.repeat_cycles, 11u);
    EXPECT_EQ(matching(a), 0u);
    EXPECT_EQ(a.windows, 0);
    EXPECT_EQ(a.longest_prefix, 5u);
}

TEST(Analysis, TargetsNoPeckProducesAreAnsweredAtOnce) {
    struct row {
        std::string target;
        int at;
    };
    const row rows[] = {{"ab\x80"
                         "c",
                         2},
                        {"a\tb", 1},
                        {std::string(1, '\x7f'), 0},
                        {std::string(600, '\x01'), 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.at);
        auto a = analyse(r.target, testing::test_machine(1));
        EXPECT_EQ(a.unproducible_at, r.at);
        EXPECT_EQ(matching(a), 0u);
        EXPECT_EQ(a.target.size(), std::min<std::size_t>(r.target.size(), 499));
    }
}

} // namespace
} // namespace pecksim::analysis

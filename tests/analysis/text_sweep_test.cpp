// The longest passage of a text that each start types, held against the
// analysis of each passage on its own and against runs stepped block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "analysis/target_odds.hpp"
#include "analysis/text_index.hpp"
#include "analysis/text_sweep.hpp"
#include "support/letter_symbols.hpp"
#include "support/reference_typist.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return s;
}

bool all_letters(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return letter_symbol(c) != 0; });
}

struct stepped_block {
    std::uint64_t pecks = 0; // at the comparing peck; 0 when none was found
    std::uint64_t draws = 0;
    std::string letters; // lower case
};

// The run of `seed` with blocks of `len` characters, stepped by the model
// typist until a block of letters is one that `wanted` takes, or `limit` pecks.
template <class Wanted>
stepped_block step_blocks(std::uint16_t seed, std::size_t len, std::uint64_t limit, Wanted wanted) {
    testing::reference_generator gen{seed};
    std::uint64_t pecks = 0, draws = 0;
    std::string block;
    while (pecks < limit) {
        const auto code = gen.next_code();
        ++draws;
        if (code < 32) {
            continue;
        }
        ++pecks;
        if (block.size() < len) {
            block += static_cast<char>(code);
            continue;
        }
        if (all_letters(block) && wanted(lower(block))) {
            return {pecks, draws, lower(block)};
        }
        block.clear();
    }
    return {};
}

std::set<std::string> passages_of(const std::string& text) {
    std::set<std::string> all;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (std::size_t n = 1; i + n <= text.size(); ++n) {
            all.insert(text.substr(i, n));
        }
    }
    return all;
}

// Small texts whose every passage is analysed on its own: one letter, whose
// runs are stepped; a palindrome (g = L + 1 up to four letters); and a word
// whose five letters some starts type and others never do.
const std::vector<std::string> analysed_texts = {"a", "abba", "hello"};

TEST(TextSweep, EveryStartAsTheAnalysesOfThePassagesTellIt) {
    for (const auto& text : analysed_texts) {
        SCOPED_TRACE(text);
        const text_index index(symbols(text), testing::test_machine(1));
        const auto odds = sweep_text(index, testing::test_machine(4));
        std::vector<passage_run> want(seed_count);
        std::vector<std::uint64_t> windows(text.size() + 1);
        std::vector<std::uint32_t> starts(text.size() + 1);
        for (std::size_t len = 1; len <= text.size(); ++len) {
            std::vector<bool> types(seed_count);
            for (const auto& p : passages_of(text)) {
                if (p.size() != len) {
                    continue;
                }
                const auto a = analyse(p, testing::test_machine(4));
                windows[len] += a.windows < 0 ? 0 : static_cast<std::uint64_t>(a.windows);
                for (std::size_t s = 0; s < seed_count; ++s) {
                    const auto& run = a.runs[s];
                    if (!run.matches()) {
                        continue;
                    }
                    types[s] = true;
                    auto& w = want[s];
                    if (w.longest < len || run.pecks < w.first.pecks) {
                        w = {len, run, p};
                    }
                }
            }
            starts[len] = static_cast<std::uint32_t>(std::count(types.begin(), types.end(), true));
        }
        for (std::size_t s = 0; s < seed_count; ++s) {
            const auto& got = odds.runs[s];
            ASSERT_EQ(got.longest, want[s].longest) << "seed " << s;
            ASSERT_EQ(got.first.pecks, want[s].first.pecks) << "seed " << s;
            ASSERT_EQ(got.first.draws, want[s].first.draws) << "seed " << s;
            ASSERT_EQ(got.passage, want[s].passage) << "seed " << s;
        }
        ASSERT_EQ(odds.starts.size(), text.size() + 1);
        for (std::size_t len = 1; len <= text.size(); ++len) {
            EXPECT_EQ(odds.starts[len], starts[len]) << len;
            // The analysis counts windows only where it does not step the runs.
            if (len > 2) {
                EXPECT_EQ(odds.windows[len], windows[len]) << len;
            }
        }
    }
}

// Some seeds of real sentences, stepped block by block: the first block of
// each one's longest length that spells a passage, looked up in the text.
TEST(TextSweep, SeedsSteppedBlockByBlockMeetTheirPassagesWhereTheSweepSays) {
    const std::vector<std::string> texts = {"Thequickbrownfoxjumpsoverthelazydog",
                                            "Tobeornottobethatisthequestion"};
    constexpr std::uint64_t most_stepped = 4'000'000;
    for (const auto& raw : texts) {
        const auto text = lower(raw);
        SCOPED_TRACE(text);
        const text_index index(symbols(text), testing::test_machine(1));
        const auto odds = sweep_text(index, testing::test_machine(3));
        // The quickest seeds, and others spread over the seeds where they come soon enough.
        std::vector<std::size_t> seeds(seed_count);
        for (std::size_t s = 0; s < seed_count; ++s) {
            seeds[s] = s;
        }
        std::partial_sort(seeds.begin(), seeds.begin() + 6, seeds.end(), [&](auto x, auto y) {
            return odds.runs[x].first.pecks < odds.runs[y].first.pecks;
        });
        seeds.resize(6);
        for (std::size_t s = 0; s < seed_count; s += 97) {
            seeds.push_back(s);
        }
        for (auto s : seeds) {
            const auto& run = odds.runs[s];
            ASSERT_NE(run.longest, 0u);
            if (run.first.pecks > most_stepped) {
                continue;
            }
            auto in_text = [&](const std::string& b) { return text.find(b) != std::string::npos; };
            const auto b =
                step_blocks(static_cast<std::uint16_t>(s), run.longest, run.first.pecks, in_text);
            EXPECT_EQ(b.pecks, run.first.pecks) << "seed " << s;
            EXPECT_EQ(b.draws, run.first.draws) << "seed " << s;
            EXPECT_EQ(b.letters, run.passage) << "seed " << s;
        }
        // The longest passages are those of the longest length that some start types.
        std::size_t longest = 0;
        for (const auto& run : odds.runs) {
            longest = std::max(longest, run.longest);
        }
        ASSERT_FALSE(odds.longest_passages.empty());
        for (const auto& [p, at] : odds.longest_passages) {
            EXPECT_EQ(p.size(), longest);
            EXPECT_EQ(at, text.find(p));
        }
    }
}

// A text made of the first block of letters a seed's run compares: that run's
// longest passage is that block, where it was found, and every start that
// matches it as a target types it at the same peck. Lengths whose runs repeat
// after one cycle (g = L + 1) and after several (g = 3, g = 2), and one longer
// than a key of the index.
struct built_case {
    std::uint16_t seed;
    std::size_t len;
};

TEST(TextSweep, ATextOfABlockASeedTypesIsItsLongestPassage) {
    const built_case cases[] = {{21581, 7}, {4242, 8}, {999, 13}, {65535, 20}};
    for (auto [seed, len] : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << len << " letters");
        const auto b =
            step_blocks(seed, len, std::uint64_t{1} << 40, [](const std::string&) { return true; });
        ASSERT_NE(b.pecks, 0u);
        const text_index index(symbols(b.letters), testing::test_machine(1));
        const auto odds = sweep_text(index, testing::test_machine(3));
        const auto& run = odds.runs[seed];
        EXPECT_EQ(run.longest, len);
        EXPECT_EQ(run.first.pecks, b.pecks);
        EXPECT_EQ(run.first.draws, b.draws);
        EXPECT_EQ(run.passage, b.letters);
        const auto a = analyse(b.letters, testing::test_machine(3));
        for (std::size_t s = 0; s < seed_count; ++s) {
            ASSERT_EQ(odds.runs[s].longest == len, a.runs[s].matches()) << "seed " << s;
            if (a.runs[s].matches()) {
                ASSERT_EQ(odds.runs[s].first.pecks, a.runs[s].pecks) << "seed " << s;
                ASSERT_EQ(odds.runs[s].first.draws, a.runs[s].draws) << "seed " << s;
            }
        }
        ASSERT_EQ(odds.longest_passages.size(), 1u);
        EXPECT_EQ(odds.longest_passages[0].first, b.letters);
        EXPECT_EQ(odds.longest_passages[0].second, 0u);
    }
}

} // namespace
} // namespace pecksim::analysis

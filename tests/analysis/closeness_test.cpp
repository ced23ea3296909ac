// How close each run comes, held against its blocks stepped by the reference
// typist: the block the analysis names spells what it says, and none before it
// comes as close.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/target.hpp"
#include "analysis/target_odds.hpp"
#include "simulation/words.hpp"
#include "support/reference_blocks.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

// Steps the seed's blocks up to the one the analysis names.
void expect_blocks_agree(const target_odds& a, std::uint16_t seed) {
    const auto& c = a.closest[seed];
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << c.chars << " characters at "
                                      << c.block.pecks << " pecks");
    const auto length = a.target.size();
    ASSERT_EQ(c.block.pecks % (length + 1), 0u);
    const auto blocks = c.block.pecks / (length + 1);
    ASSERT_GE(blocks, 1u);
    std::uint64_t draws = 0;
    EXPECT_EQ(pecksim::testing::first_block_to_spell(seed, a.target, blocks, c.chars, draws), "");
    EXPECT_EQ(draws, c.block.draws);
}

// The seeds to step: the quickest few at each closeness that some start has.
std::vector<std::uint16_t> seeds_to_step(const target_odds& a, std::size_t per_level) {
    std::vector<std::uint16_t> order(seed_count);
    for (std::size_t s = 0; s < seed_count; ++s) {
        order[s] = static_cast<std::uint16_t>(s);
    }
    std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) {
        const auto &cx = a.closest[x], &cy = a.closest[y];
        return cx.chars != cy.chars ? cx.chars > cy.chars : cx.block.draws < cy.block.draws;
    });
    std::vector<std::uint16_t> picked;
    for (std::size_t i = 0; i < order.size();) {
        auto level = a.closest[order[i]].chars;
        for (std::size_t k = 0;
             k < per_level && i + k < order.size() && a.closest[order[i + k]].chars == level; ++k) {
            picked.push_back(order[i + k]);
        }
        while (i < order.size() && a.closest[order[i]].chars == level) {
            ++i;
        }
    }
    return picked;
}

void expect_consistent(const target_odds& a) {
    ASSERT_EQ(a.closest.size(), seed_count);
    for (std::size_t s = 0; s < seed_count; ++s) {
        const auto& c = a.closest[s];
        ASSERT_LE(c.chars, a.target.size()) << s;
        if (a.runs[s].matches()) {
            EXPECT_EQ(c.chars, a.target.size()) << s;
            EXPECT_EQ(c.block.draws, a.runs[s].draws) << s;
            EXPECT_EQ(c.block.pecks, a.runs[s].pecks) << s;
        } else {
            EXPECT_LT(c.chars, a.target.size()) << s;
        }
    }
}

const std::string prayer = default_target;

struct sharing_case {
    std::string target;
    std::uint64_t shares; // gcd(L + 1, counted pecks of a cycle)
};

void PrintTo(const sharing_case& c, std::ostream* os) {
    *os << "L = " << c.target.size() << ", sharing " << c.shares;
}

class ClosenessByClasses : public ::testing::TestWithParam<sharing_case> {};

// Runs fall into as many classes as L + 1 shares with the cycle, and each
// class comes as close as its own windows do.
TEST_P(ClosenessByClasses, TheNamedBlocksSpellWhatTheAnalysisSays) {
    const auto& c = GetParam();
    auto a = analyse(c.target, testing::test_machine());
    ASSERT_EQ(a.period.classes, c.shares);
    expect_consistent(a);
    if (c.shares == 1) {
        // One class: every run meets every window, the closest one too.
        for (std::size_t s = 0; s < seed_count; ++s) {
            ASSERT_EQ(a.closest[s].chars, a.longest_prefix) << s;
        }
    }
    // The analysis steps a run whose class kept no window near enough; stepped
    // so, the quickest runs come as close as their classes' windows say.
    const auto folded = compared_as_pecksim(c.target).folded;
    for (auto seed : seeds_to_step(a, 3)) {
        expect_blocks_agree(a, seed);
        const auto& want = a.closest[seed];
        auto stepped = step_closeness(folded, static_cast<std::uint32_t>(c.target.size()), seed,
                                      want.chars, a.period.blocks);
        EXPECT_EQ(stepped.chars, want.chars) << seed;
        EXPECT_EQ(stepped.block.draws, want.block.draws) << seed;
        EXPECT_EQ(stepped.block.pecks, want.block.pecks) << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosenessByClasses,
                         ::testing::Values(sharing_case{"pecksi", 1},
                                           sharing_case{"abcdefghijklm", 2},
                                           sharing_case{"hello", 6},
                                           sharing_case{prayer.substr(0, 94), 95},
                                           sharing_case{prayer.substr(0, 127), 128},
                                           // Too few windows spell its first three
                                           // characters for every class: those that
                                           // spell two are kept.
                                           sharing_case{"~!?" + prayer.substr(0, 156), 160}));

class ClosenessStepped : public ::testing::TestWithParam<std::string> {};

// Targets whose runs are stepped, or that no run can type whole: as close as
// the characters before the one no peck produces.
TEST_P(ClosenessStepped, TheNamedBlocksSpellWhatTheAnalysisSays) {
    auto a = analyse(GetParam(), testing::test_machine());
    expect_consistent(a);
    const auto most = pecksim::testing::typable(a.target);
    for (std::size_t s = 0; s < seed_count; ++s) {
        ASSERT_LE(a.closest[s].chars, most) << s;
    }
    for (auto seed : seeds_to_step(a, 3)) {
        expect_blocks_agree(a, seed);
    }
    for (std::uint16_t seed : {0, 21581, 65535}) {
        if (a.closest[seed].block.pecks < 2000000) {
            expect_blocks_agree(a, seed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosenessStepped,
                         ::testing::Values(std::string(""), std::string("k"), std::string("Ok"),
                                           std::string("\x01zz"), std::string("q\x01"),
                                           std::string("hel\x01o"), std::string("ou\x01rs"),
                                           std::string("ourfather\x7f")));

} // namespace
} // namespace pecksim::analysis

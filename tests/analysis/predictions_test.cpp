// What the analysis predicts, held against the built pecksim itself with its
// clock held: the count it shows at its match.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "analysis/seeds_by_cost.hpp"
#include "analysis/target_odds.hpp"
#include "support/odds_runs.hpp"
#include "support/process.hpp"
#include "support/test_machine.hpp"

namespace pecksim::testing {
namespace {

// pecksim started at clock reading `clock`, asked to search for `word`.
void expect_pecksim_agrees(const analysis::target_odds& a, std::int64_t clock) {
    SCOPED_TRACE(::testing::Message() << "'" << a.target << "' at clock " << clock);
    const auto& run = a.runs[static_cast<std::size_t>(clock & 0xffff)];
    ASSERT_TRUE(run.matches());
    // A guard for this table, so that a slow start shows here rather than as a hang.
    ASSERT_LT(run.draws, 400'000'000u);
    const auto input = "y\n" + a.target + "\n";
    auto piped = run_piped(
        PECKSIM_FIXED_CLOCK_BINARY,
        {.env = {"PECKSIM_TEST_CLOCK=" + std::to_string(clock)}, .input = input.c_str()}, 600);
    EXPECT_EQ(exit_status(piped), 0);
    EXPECT_EQ(shown_count(piped.out), std::to_string(run.pecks));
}

TEST(Predictions, ShortTargetsOnATableOfStartSeconds) {
    const char* targets[] = {"k", "Q", "7", "[", "!", "zQ", "%a", "cAt", "Ab3", "ABcd"};
    const std::int64_t clocks[] = {1000000, 1797936205, 12345, 40000, 65535};
    for (const char* t : targets) {
        auto a = analysis::analyse(t, testing::test_machine());
        for (auto clock : clocks) {
            expect_pecksim_agrees(a, clock);
        }
    }
}

TEST(Predictions, AFiveLetterTargetFromItsQuickestStarts) {
    auto a = analysis::analyse("hello", testing::test_machine());
    const auto seeds = analysis::seeds_by_cost(a);
    ASSERT_GE(seeds.size(), 3u);
    // Clock readings a day or more apart with the seeds in their low bits.
    for (std::size_t i = 0; i < 3; ++i) {
        expect_pecksim_agrees(a, 1797849088 + static_cast<std::int64_t>(65536 * i + seeds[i]));
    }
}

TEST(Predictions, AMatchPastTwoToThe32PecksShowsTheTrueCount) {
    // "monkey" from 1797936205 (seed 21581) is typed after billions of pecks:
    // the 32-bit counter has wrapped, the count shown must not have.
    constexpr std::int64_t clock = 1797936205;
    auto a = analysis::analyse("monkey", testing::test_machine());
    const auto& run = a.runs[clock & 0xffff];
    ASSERT_TRUE(run.matches());
    ASSERT_GT(run.pecks, std::uint64_t{1} << 32);
    auto piped = run_piped(
        PECKSIM_FIXED_CLOCK_BINARY,
        {.env = {"PECKSIM_TEST_CLOCK=" + std::to_string(clock)}, .input = "y\nmonkey\n"}, 1800);
    EXPECT_EQ(exit_status(piped), 0);
    const auto count = std::to_string(run.pecks);
    EXPECT_NE(piped.out.find("\nword matched in " + count + " trys.\n"), std::string::npos)
        << piped.out;
    EXPECT_NE(piped.out.find("\npecks = " + count + "\nsearch word length = 6\n"),
              std::string::npos)
        << piped.out;
}

} // namespace
} // namespace pecksim::testing

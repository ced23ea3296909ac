// After how many draws a run is back where it started: the figures the README
// and the manual page give for the cycle of the codes and the runs it holds.
#include <gtest/gtest.h>

#include <cstdint>

#include "simulation/period.hpp"

namespace pecksim {
namespace {

static_assert(counted_per_cycle == 1'606'287'360, "2^17 * 3 * 5 * 19 * 43");

TEST(Period, ARunRepeatsAfterAsManyCyclesAsItsBlockHasFactorsTheCycleLacks) {
    struct row {
        std::uint64_t length;
        std::uint64_t cycles;
    };
    const row rows[] = {
        {208, 11}, // the prayer: 209 = 11 * 19
        {6, 7},    // every 6-letter run meets every window of the cycle
        {7, 1},    // 8 divides the cycle's counted pecks
        {4, 1},    // and so does 5
        {0, 1},    // the empty target: every counted peck compares
        {499, 25}, // the longest: 500 = 4 * 5 * 25
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(draws_until_repeat(r.length), r.cycles * draws_per_cycle);
    }
}

} // namespace
} // namespace pecksim

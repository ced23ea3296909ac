// The report for people in-process, at rates no machine at hand reaches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "odds/report.hpp"
#include "simulation/odds.hpp"

namespace pecksim::odds {
namespace {

TEST(Report, EveryLineFitsEightyColumnsAtAnyRate) {
    // A slow machine, or one under an emulator, makes the spans long; hello's
    // slowest start takes 2.1 billion draws.
    const auto a = analyse("hello", 4);
    for (double rate : {1.0, 3e4, 1.5e7, 4e8}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        std::ostringstream out;
        write_report(out, a, {1797936205, rate});
        std::istringstream lines(out.str());
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_LE(line.size(), 80u) << line;
        }
        EXPECT_GT(count, 10);
    }
}

} // namespace
} // namespace pecksim::odds

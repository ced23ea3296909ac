#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "analysis/target_odds.hpp"
#include "pecksim_odds/format.hpp"

namespace pecksim::odds {

// What the report needs beyond the analysis: when the run starts, and how fast
// this machine pecks.
struct report_setting {
    // The clock reading a run started now would take its seed from: from 0 to
    // max_clock as given, or the clock's own.
    std::int64_t now;
    double rate; // draws per second of the program's own pecking, measured here
    // Why the rate is lower than for a longer target, in a line or two; empty when it is not.
    std::string rate_why = {};
};

// The report for people, fitting 80 columns.
void write_report(std::ostream& out, const analysis::target_odds& a, const report_setting& at);

// One row of the starts, named: counted pecks, draws, the time and the seed.
void write_cost(std::ostream& out, const char* name, const analysis::outcome& o, std::uint16_t seed,
                const report_setting& at);

// Every seed's draws and pecks to its match, empty for none, and how close it
// comes, as CSV.
void write_all(std::ostream& out, const analysis::target_odds& a);

// The last clock reading pecksim can take, 2038-01-19 03:14:07 UTC: it reads
// its clock as a signed 32-bit count of seconds.
inline constexpr std::int64_t max_clock = 2147483647;

} // namespace pecksim::odds

#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "simulation/odds.hpp"

namespace pecksim::odds {

// What the report needs beyond the analysis: when the run starts, and how fast
// this machine pecks.
struct report_setting {
    std::int64_t now; // the clock reading a run started now would take its seed from
    double rate;      // draws per second of the program's own pecking, measured here
};

// The report for people, fitting 80 columns.
void write_report(std::ostream& out, const analysis& a, const report_setting& at);

// Every seed's draws and pecks to its match, as CSV; empty fields for none.
void write_all(std::ostream& out, const analysis& a);

// Digits in groups of three: 1,606,287,360.
std::string grouped(std::uint64_t n);

// A span of seconds in the largest unit that keeps it at 1 or more.
std::string span(double seconds);

} // namespace pecksim::odds

#pragma once

// The figures of the dated table at the top of doc/benchmarks.md that the
// other documents quote.

#include <cmath>
#include <cstdio>
#include <string>

#include "documents/markdown_tables.hpp"

namespace pecksim::testing {

inline const std::string todays_heading = "## Today's figures";

// Two significant figures, never in exponent form: 0.57, 1.9, 36, 650.
inline std::string two_figures(double v) {
    char buf[48];
    if (v < 10.0) {
        (void)std::snprintf(buf, sizeof buf, "%.2g", v);
        return buf;
    }
    auto step = std::pow(10.0, std::floor(std::log10(v)) - 1.0);
    (void)std::snprintf(buf, sizeof buf, "%.0f", std::round(v / step) * step);
    return buf;
}

struct program_rates {
    double one_core = 1;  // pecksim on a pseudo-terminal, draws per second
    double all_cores = 1; // the same on every core
};

// pecksim's own rates for the default target, from the table's rows of the
// program on a pseudo-terminal.
inline program_rates todays_figures() {
    const auto rows = table_after(read_source_file("doc/benchmarks.md"), todays_heading);
    program_rates r;
    const auto* one = row_named(rows, "pecksim on a pseudo-terminal, one core");
    const auto* all = row_named(rows, "pecksim on a pseudo-terminal, all ");
    if (one != nullptr && one->size() > 2 && all != nullptr && all->size() > 2) {
        r.one_core = rate_of((*one)[2]);
        r.all_cores = rate_of((*all)[2]);
    }
    return r;
}

} // namespace pecksim::testing

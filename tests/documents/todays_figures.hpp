#pragma once

// The figures of the dated table at the top of doc/benchmarks.md that the
// other documents quote.

#include <gtest/gtest.h>

#include <string>

#include "documents/markdown_tables.hpp"
#include "pecksim_odds/format.hpp"

namespace pecksim::testing {

inline const std::string todays_heading = "## Today's figures";

using pecksim::odds::two_figures;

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
    } else {
        ADD_FAILURE() << "doc/benchmarks.md has no rows of pecksim on a pseudo-terminal under "
                      << todays_heading;
    }
    return r;
}

} // namespace pecksim::testing

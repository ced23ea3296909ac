#pragma once

#include "analysis/machine.hpp"
#include "pecksim_odds/options.hpp"

namespace pecksim::odds {

// pecksim-odds --words: reads the list, sweeps the cycle and writes the report
// or the CSV to standard output, on `on`; the exit status, 1 when the list can't be read.
int answer_word_list(const options& opts, const analysis::machine& on);

} // namespace pecksim::odds

#pragma once

#include "analysis/machine.hpp"
#include "pecksim_odds/options.hpp"

namespace pecksim::odds {

// pecksim-odds --text=FILE: the report or the CSV on standard output, an
// error on standard error, worked out on `on`; returns the exit status.
int answer_text(const options& opts, const analysis::machine& on);

} // namespace pecksim::odds

#pragma once

#include "pecksim_odds/options.hpp"

namespace pecksim::odds {

// pecksim-odds --text=FILE: the report or the CSV on standard output, an
// error on standard error; returns the exit status.
int answer_text(const options& opts);

} // namespace pecksim::odds

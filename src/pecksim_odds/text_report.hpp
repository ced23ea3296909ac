#pragma once

// pecksim-odds --text: the longest passage of a text that each start types,
// as a report for people or as CSV.

#include <iosfwd>
#include <string>

#include "analysis/text_sweep.hpp"
#include "pecksim_odds/report.hpp"
#include "pecksim_odds/text_input.hpp"

namespace pecksim::odds {

// The report for people, within 80 columns.
void write_text_report(std::ostream& out, const text_input& text, const analysis::text_odds& odds,
                       const report_setting& at);

// CSV: seed,longest,pecks,passage,draws, one row per seed; the last three
// empty for a seed that types no passage.
void write_text_csv(std::ostream& out, const analysis::text_odds& odds);

// A line of the text as the report shows it: blanks at its ends dropped,
// escaped, and cut to `width` columns without splitting an escape.
std::string shown_line(std::string_view line, std::size_t width);

} // namespace pecksim::odds

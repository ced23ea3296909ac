#pragma once

// The part of the report that tells how close the runs come to a target that
// some of them never type.

#include <iosfwd>
#include <string>

#include "analysis/target_odds.hpp"
#include "pecksim_odds/report.hpp"

namespace pecksim::odds {

// "4 of 208 characters, "ourf"": the leading characters a block spells.
std::string spelled(const analysis::target_odds& a, std::size_t chars);

// For a run that never matches: how close it comes, and when first.
void write_run_closeness(std::ostream& out, const analysis::target_odds& a,
                         const analysis::closeness& c, const report_setting& at);

// Over all starts, when some start never types the target: the closest any
// comes and the quickest there, the closest every start comes, and the starts
// by closeness.
void write_closeness(std::ostream& out, const analysis::target_odds& a, const report_setting& at);

} // namespace pecksim::odds

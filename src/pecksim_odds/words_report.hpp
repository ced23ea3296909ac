#pragma once

// pecksim-odds --words: the odds of every line of a word list, from one sweep
// of the cycle, as a report for people or as CSV.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/word_sweep.hpp"
#include "pecksim_odds/words_list.hpp"

namespace pecksim::odds {

// The answer for every line: the odds of each distinct target of the list.
struct words_answer {
    const list_targets& list;
    std::vector<analysis::word_odds> odds; // by target
};

// The report for people, within 80 columns; `now` is the clock reading of the run asked about.
void write_words_report(std::ostream& out, const words_answer& a, std::int64_t now);

// CSV: word,starts,pecks,draws, one row for each line that `lines` gives, in
// order; each line's first 499 characters, as kept, stand for it.
void write_words_csv(std::ostream& out, const words_answer& a, line_reader& lines);

// A CSV field as RFC 4180 has it: quoted, its quotes doubled, where it holds a
// comma, a quote or a line break.
std::string csv_field(const std::string& text);

} // namespace pecksim::odds

#pragma once

// pecksim-odds --words: the odds of every line of a word list, from one sweep
// of the cycle, as a report for people or as CSV.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/word_sweep.hpp"

namespace pecksim::odds {

// The lines of a word list, or why it could not be read.
struct word_list {
    std::vector<std::string> lines;
    std::string error; // "NAME: reason"
};

// Reads FILE, or standard input for "-". A line ends at a newline; a last
// line without one still counts.
word_list read_word_list(const std::string& file);

// Every line's answer: the odds of its target, or none for a line with a blank.
struct words_answer {
    std::vector<std::string> lines;
    std::vector<std::uint32_t> target_of; // index into targets, or none_target
    std::vector<std::string> targets;     // distinct, as first given (first 499 characters)
    std::vector<word_odds> odds;          // by target
};

inline constexpr std::uint32_t none_target = 0xffffffffu;

// Works out the answer for every line with `threads` threads, for the run of `seed`.
words_answer answer_words(std::vector<std::string> lines, std::uint16_t seed, unsigned threads,
                          sweep_progress* progress = nullptr);

// The report for people, within 80 columns; `now` is the clock reading of the run asked about.
void write_words_report(std::ostream& out, const words_answer& a, std::int64_t now);

// CSV: word,starts,pecks,draws, one row per line in order.
void write_words_csv(std::ostream& out, const words_answer& a);

// A CSV field as RFC 4180 has it: quoted, its quotes doubled, where it holds a
// comma, a quote or a line break.
std::string csv_field(const std::string& text);

} // namespace pecksim::odds

#pragma once

// pecksim-odds --text: a text read as the default target is written, its
// ASCII letters alone, with the lines they stand on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pecksim::odds {

// A line of the text that holds a letter.
struct text_line {
    std::uint64_t number;   // from 1
    std::string_view start; // its first bytes, enough to fill a line of the report
};

// The lines that hold letters, packed: a few bytes each beside their starts.
struct text_lines {
    std::vector<std::uint64_t> number;
    std::vector<std::uint32_t> first_letter; // the place of each one's first letter
    std::vector<std::uint32_t> start_at;     // where each one's start begins in `starts`
    std::string starts;
};

struct text_input {
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> letters; // symbols 1 to 26
    text_lines lines;
    std::string error; // "NAME: reason"
};

// Bytes of a line kept to show it: more than a line of the report shows of it.
inline constexpr std::size_t line_start_kept = 64;

// Reads FILE, or standard input for "-", a block at a time: only its letters
// and the starts of the lines that hold them are kept, and a text of more
// letters than the index takes is refused.
text_input read_text(const std::string& file);

// The line that the letter at `place` stands on.
text_line line_of(const text_input& text, std::size_t place);

} // namespace pecksim::odds

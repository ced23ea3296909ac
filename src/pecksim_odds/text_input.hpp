#pragma once

// pecksim-odds --text: a text read as the default target is written, its
// ASCII letters alone, with the lines they stand on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pecksim::odds {

// A line of the text that holds a letter.
struct text_line {
    std::uint64_t number;   // from 1
    std::string_view start; // its first bytes, enough to fill a line of the report
};

// Kept a block at a time: nothing is moved as it grows, and no more than a
// block is held beyond what is kept, where a vector that doubles holds up to
// twice as much, and three times while it moves.
template <class T> class blocks_of {
  public:
    static constexpr std::size_t per_block = (std::size_t{1} << 20) / sizeof(T);

    void push_back(T value) {
        if (count % per_block == 0) {
            // Left unset, as make_unique_for_overwrite would leave it; libc++ 14 has none.
            blocks.push_back(std::unique_ptr<T[]>(new T[per_block]));
        }
        blocks.back()[count % per_block] = value;
        ++count;
    }
    T operator[](std::size_t i) const { return blocks[i / per_block][i % per_block]; }
    std::size_t size() const { return count; }

  private:
    std::vector<std::unique_ptr<T[]>> blocks;
    std::size_t count = 0;
};

// The starts of lines, each whole in one block after a byte of its length.
class line_starts {
  public:
    // Where the start is kept, for `at`.
    std::uint32_t add(const char* bytes, std::size_t n);
    std::string_view at(std::uint32_t place) const;

  private:
    static constexpr std::size_t block = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t used = block; // of the last block
};

// The lines that hold letters, packed: a few bytes each beside their starts.
struct text_lines {
    blocks_of<std::uint64_t> number;
    blocks_of<std::uint32_t> first_letter; // the place of each one's first letter
    blocks_of<std::uint32_t> start_at;     // where each one's start is kept in `starts`
    line_starts starts;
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

/*
 * Reduces a text to its letters and remembers enough about the lines to find the one a letter came
 * from. The reader keeps its state between reads, so a line may be split across buffers. A line's
 * number and first letter are recorded at that letter but its start only when the line ends, so
 * the line tables agree in length only after end_line().
 */
#include "pecksim_odds/text_input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "analysis/text_index.hpp"
#include "pecksim_odds/input_file.hpp"
#include "pecksim_odds/report.hpp"

namespace pecksim::odds {

namespace {

// Takes the bytes of a text as they come.
struct text_reader {
    text_input& in;
    std::uint64_t line = 1;
    std::size_t start = 0; // bytes of the current line's start at hand
    bool line_kept = false;

    // False once the text holds more letters than the index takes.
    bool take(const char* bytes, std::size_t n) {
        auto& lines = in.lines;
        in.bytes += n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                end_line();
                continue;
            }
            const auto sym = analysis::letter_symbol(static_cast<unsigned char>(c));
            if (sym != 0) {
                // Tested before the letter is stored, so a text of exactly most_letters is still
                // taken.
                if (in.letters.size() == analysis::text_index::most_letters) {
                    return false;
                }
                if (!line_kept) {
                    lines.number.push_back(line);
                    lines.first_letter.push_back(static_cast<std::uint32_t>(in.letters.size()));
                    line_kept = true;
                }
                in.letters.push_back(sym);
            }
            // Bytes other than letters are kept too, as the start is for showing; those past the
            // limit are dropped.
            if (start < line_start_kept) {
                pending[start++] = c;
            }
        }
        return true;
    }

    // The start of a line that holds a letter is kept whole once the line ends.
    void end_line() {
        if (line_kept) {
            in.lines.start_at.push_back(in.lines.starts.add(pending.data(), start));
        }
        ++line;
        start = 0;
        line_kept = false;
    }

    std::array<char, line_start_kept> pending{};
};

} // namespace

text_input read_text(const std::string& file) {
    text_input in;
    const input_file source(file);
    if (source.fd() < 0) {
        in.error = source.opening_error();
        return in;
    }
    text_reader reader{in};
    std::vector<char> buf(std::size_t{1} << 16);
    for (;;) {
        const auto got = read(source.fd(), buf.data(), buf.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            in.error = source.failure(errno);
            break;
        }
        if (got == 0) {
            break;
        }
        if (!reader.take(buf.data(), static_cast<std::size_t>(got))) {
            in.error = source.message("more than " + grouped(analysis::text_index::most_letters) +
                                      " letters, more than --text takes");
            break;
        }
    }
    // After a final newline no line is pending, and this adds nothing.
    reader.end_line(); // a last line without its newline
    return in;
}

std::uint32_t line_starts::add(const char* bytes, std::size_t n) {
    // Room is needed for the length byte as well. `used` begins at a full block, so the first call
    // allocates one.
    if (block - used < n + 1) {
        blocks.push_back(std::unique_ptr<char[]>(new char[block]));
        used = 0;
    }
    char* to = blocks.back().get() + used;
    // One byte is enough for the length, as end_line() passes at most line_start_kept, 64.
    to[0] = static_cast<char>(n);
    std::memcpy(to + 1, bytes, n);
    // Block number and offset in one figure: offset 10 of the second block is 1048576 + 10, which
    // at() divides apart again.
    const auto place = static_cast<std::uint32_t>((blocks.size() - 1) * block + used);
    used += n + 1;
    return place;
}

std::string_view line_starts::at(std::uint32_t place) const {
    // The view points into the block, so it must not outlive this object's storage.
    const char* from = blocks[place / block].get() + place % block;
    return {from + 1, static_cast<unsigned char>(from[0])};
}

// Needs at least one kept line. With first letters 0, 5 and 9, place 7 narrows [0, 3) to [1, 3)
// and then to [1, 2), which is the second line.
text_line line_of(const text_input& text, std::size_t place) {
    const auto& lines = text.lines;
    // The last line whose first letter is at `place` or before it.
    std::size_t low = 0;
    std::size_t high = lines.first_letter.size();
    while (high - low > 1) {
        const auto mid = low + (high - low) / 2;
        (lines.first_letter[mid] <= place ? low : high) = mid;
    }
    return {lines.number[low], lines.starts.at(lines.start_at[low])};
}

} // namespace pecksim::odds

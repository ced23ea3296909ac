#include "pecksim_odds/text_input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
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
    std::size_t start = 0; // bytes of the current line's start kept
    bool line_kept = false;

    // False once the text holds more letters than the index takes.
    bool take(const char* bytes, std::size_t n) {
        auto& lines = in.lines;
        in.bytes += n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                ++line;
                start = 0;
                line_kept = false;
                continue;
            }
            const auto sym = letter_symbol(static_cast<unsigned char>(c));
            if (sym != 0) {
                if (in.letters.size() == text_index::most_letters) {
                    return false;
                }
                if (!line_kept) {
                    // The line's start so far, from its bytes before, still at hand.
                    lines.number.push_back(line);
                    lines.first_letter.push_back(static_cast<std::uint32_t>(in.letters.size()));
                    lines.start_at.push_back(static_cast<std::uint32_t>(lines.starts.size()));
                    lines.starts.append(pending.data(), start);
                    line_kept = true;
                }
            }
            if (start < line_start_kept) {
                if (line_kept) {
                    lines.starts += c;
                } else {
                    pending[start] = c;
                }
                ++start;
            }
            if (sym != 0) {
                in.letters.push_back(sym);
            }
        }
        return true;
    }

    // The start of a line not yet kept: it is kept once a letter comes.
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
            in.error = source.message("more than " + grouped(text_index::most_letters) +
                                      " letters, more than --text takes");
            break;
        }
    }
    return in;
}

text_line line_of(const text_input& text, std::size_t place) {
    const auto& lines = text.lines;
    const auto after =
        std::upper_bound(lines.first_letter.begin(), lines.first_letter.end(), place);
    const auto i = static_cast<std::size_t>(after - lines.first_letter.begin()) - 1;
    const auto end = i + 1 < lines.start_at.size() ? lines.start_at[i + 1] : lines.starts.size();
    return {lines.number[i],
            std::string_view(lines.starts).substr(lines.start_at[i], end - lines.start_at[i])};
}

} // namespace pecksim::odds

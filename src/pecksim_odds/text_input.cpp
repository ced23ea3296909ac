#include "pecksim_odds/text_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "analysis/text_index.hpp"
#include "pecksim_odds/report.hpp"

namespace pecksim::odds {

namespace {

// Takes the bytes of a text as they come.
struct text_reader {
    text_input& in;
    std::size_t line = 1;
    std::string start; // of the current line
    bool line_kept = false;

    // False once the text holds more letters than the index takes.
    bool take(const char* bytes, std::size_t n) {
        in.bytes += n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                end_line();
                ++line;
                continue;
            }
            if (start.size() < line_start_kept) {
                start += c;
            }
            const auto sym = letter_symbol(static_cast<unsigned char>(c));
            if (sym == 0) {
                continue;
            }
            if (in.letters.size() == text_index::most_letters) {
                return false;
            }
            if (!line_kept) {
                in.lines.push_back({line, in.letters.size(), {}});
                line_kept = true;
            }
            in.letters.push_back(sym);
        }
        return true;
    }

    void end_line() {
        if (line_kept) {
            in.lines.back().start = start;
        }
        start.clear();
        line_kept = false;
    }
};

} // namespace

text_input read_text(const std::string& file) {
    text_input in;
    const bool standard_input = file == "-";
    const int fd = standard_input ? 0 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        in.error = visible(file) + ": " + std::strerror(errno);
        return in;
    }
    text_reader reader{in, 1, {}, false};
    std::vector<char> buf(std::size_t{1} << 16);
    for (;;) {
        const auto got = read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            in.error = visible(file) + ": " + std::strerror(errno);
            break;
        }
        if (got == 0) {
            break;
        }
        if (!reader.take(buf.data(), static_cast<std::size_t>(got))) {
            in.error = visible(file) + ": more than " + grouped(text_index::most_letters) +
                       " letters, more than --text takes";
            break;
        }
    }
    reader.end_line();
    if (!standard_input) {
        close(fd);
    }
    return in;
}

const text_line& line_of(const text_input& text, std::size_t place) {
    auto after =
        std::upper_bound(text.lines.begin(), text.lines.end(), place,
                         [](std::size_t p, const text_line& l) { return p < l.first_letter; });
    return *(after - 1);
}

} // namespace pecksim::odds

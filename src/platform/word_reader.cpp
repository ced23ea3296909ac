/*
 * Serves a stream's character requests from the key queue: terminal input goes through a line
 * buffer, other input passes straight through with no get area.
 */
#include "platform/word_reader.hpp"

namespace pecksim::platform {

word_reader::int_type word_reader::underflow() {
    if (gptr() != egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (term.is_tty()) {
        return read_line();
    }
    auto byte = keys.peek();
    return byte < 0 ? traits_type::eof() : byte;
}

word_reader::int_type word_reader::uflow() {
    if (gptr() != egptr() || term.is_tty()) {
        auto c = underflow();
        if (c != traits_type::eof()) {
            gbump(1);
        }
        return c;
    }
    auto byte = keys.next();
    return byte < 0 ? traits_type::eof() : byte;
}

// Takes what the terminal delivers up to the end of one line.
word_reader::int_type word_reader::read_line() {
    term.line_mode();
    std::size_t n = 0;
    for (int byte = keys.next(); byte >= 0; byte = keys.next()) {
        line[n++] = static_cast<char>(byte);
        // Ctrl-D after typed text delivers bytes without a newline, so an empty queue also ends
        // the line; another next() would block.
        if (byte == '\n' || n == line.size() || !keys.waiting()) {
            break;
        }
    }
    if (keys.lost()) {
        term.end_as_hung_up();
    }
    term.key_mode();
    // With n at 0 the get area is empty, so the next request reads the terminal again.
    setg(line.data(), line.data(), line.data() + n);
    return n == 0 ? traits_type::eof() : traits_type::to_int_type(line[0]);
}

} // namespace pecksim::platform

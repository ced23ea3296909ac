/*
 * Turns arbitrary bytes into printable ASCII, each input byte becoming one, two or four
 * characters.
 */
#include "simulation/visible.hpp"

namespace pecksim {

std::string visible(std::string_view text) {
    static constexpr char named[] = "abtnvfr"; // the escapes of the bytes 7 to 13
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (char ch : text) {
        // Where char is signed, byte 0x80 would be negative and index `hex` out of range.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c >= 32 && c <= 126) {
            shown += ch;
        } else if (c >= 7 && c <= 13) {
            // Newline, byte 10, takes named[3], the 'n'.
            shown += {'\\', named[c - 7]};
        } else if (c == 27) {
            shown += "\\e";
        } else {
            shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        }
    }
    return shown;
}

std::string visible_start(std::string_view text, std::size_t most) {
    // Cutting before escaping never splits an escape, so the result can reach 4 * most + 3
    // characters.
    return text.size() <= most ? visible(text) : visible(text.substr(0, most)) + "...";
}

} // namespace pecksim

#pragma once

#include <string>
#include <string_view>

namespace pecksim::testing {

// The menu as it is written off a terminal, byte for byte. The hex escape is
// cut off before each entry, whose first character may be a hex digit.
constexpr std::string_view menu_with_byte_16 = "\n"
                                               "\x10"
                                               "0 = QUIT  "
                                               "\x10"
                                               "1 = TIME  "
                                               "\x10"
                                               "2 = PECKS "
                                               "\x10"
                                               "3 = SCRAP "
                                               "\x10"
                                               "4 = WORD  "
                                               "\x10"
                                               "5 = STATS "
                                               "\x10"
                                               "6 = BLANK \n"
                                               "\x10"
                                               "7 = BLANK "
                                               "\x10"
                                               "8 = BLANK "
                                               "\x10"
                                               "9 = BLANK "
                                               "\x10"
                                               "Q = BLANK "
                                               "\x10"
                                               "W = BLANK "
                                               "\x10"
                                               "E = BLANK \n";

// The same menu with `mark` before each entry.
inline std::string menu_text(std::string_view mark = "\x10") {
    std::string text;
    for (char c : menu_with_byte_16) {
        if (c == '\x10') {
            text += mark;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace pecksim::testing

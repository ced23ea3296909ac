#pragma once

#include <string_view>

namespace pecksim {

// The byte the PC screen shows as a right-pointing triangle.
inline constexpr std::string_view menu_mark_byte = "\x10";
// The same triangle for a terminal that shows UTF-8.
inline constexpr std::string_view menu_mark_triangle = "\u25BA";

// What stands before each menu entry on this output.
constexpr std::string_view mark_for(bool utf8_terminal) {
    return utf8_terminal ? menu_mark_triangle : menu_mark_byte;
}

class menu {
  public:
    // `mark` stands before each entry: the byte 16, or a triangle the terminal can show.
    void ShowMenu(std::string_view mark = menu_mark_byte) const;
};

} // namespace pecksim

#pragma once

#include <string_view>

namespace pecksim {

// The byte the PC screen shows as a right-pointing triangle.
inline constexpr std::string_view menu_mark_byte = "\x10";

class menu {
  public:
    // `mark` stands before each entry: the byte 16, or a triangle the terminal can show.
    void ShowMenu(std::string_view mark = menu_mark_byte) const;
};

} // namespace pecksim

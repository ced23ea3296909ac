/*
 * Prints the menu as two rows of entries, each entry after the caller's mark.
 */
#include "console/menu.hpp"

#include <iostream>

namespace pecksim {

namespace {
// Every entry is padded to ten characters, so the columns of both rows line up under marks of
// equal width.
constexpr std::string_view first_line[] = {"0 = QUIT  ", "1 = TIME  ", "2 = PECKS ", "3 = SCRAP ",
                                           "4 = WORD  ", "5 = STATS ", "6 = BLANK "};
constexpr std::string_view second_line[] = {"7 = BLANK ", "8 = BLANK ", "9 = BLANK ",
                                            "Q = BLANK ", "W = BLANK ", "E = BLANK "};

template <class Entries> void show_entries(const Entries& entries, std::string_view mark) {
    for (auto entry : entries) {
        std::cout << mark << entry;
    }
}
} // namespace

void menu::ShowMenu(std::string_view mark) const {
    std::cout << std::endl;
    show_entries(first_line, mark);
    std::cout << std::endl;
    show_entries(second_line, mark);
    // Ends the second row and flushes, so the menu shows before pecking resumes.
    std::cout << std::endl;
}

} // namespace pecksim

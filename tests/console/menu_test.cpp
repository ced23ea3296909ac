/*
 * Compares the menu's captured text with the expected copy, first with the default mark and then
 * with marks of one and three bytes, and checks which mark each kind of terminal gets.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/menu.hpp"
#include "support/captured_streams.hpp"
#include "support/expected_menu.hpp"

namespace {

using pecksim::testing::captured_streams;
using pecksim::testing::menu_text;
using pecksim::testing::menu_with_byte_16;

TEST(Menu, ShowsTwoLinesOfEntriesUnderAnEmptyLine) {
    captured_streams streams;
    pecksim::menu{}.ShowMenu();
    auto out = streams.output();
    EXPECT_EQ(out, menu_with_byte_16);
    // Starts at 1 to skip the leading line end. The first line's end is then at 78, giving 77
    // characters; the second length leaves out both remaining line ends.
    auto first_end = out.find('\n', 1);
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(first_end - 1, 77u);
    EXPECT_EQ(out.size() - first_end - 2, 66u);
}

TEST(Menu, WritesTheMarkItIsGiven) {
    const std::string_view marks[] = {"\x10", "\xe2\x96\xb6", ">"};
    for (auto mark : marks) {
        SCOPED_TRACE(std::string(mark));
        captured_streams streams;
        pecksim::menu{}.ShowMenu(mark);
        EXPECT_EQ(streams.output(), menu_text(mark));
    }
}

TEST(Menu, MarkIsTheTriangleOnlyOnAUtf8Terminal) {
    EXPECT_EQ(pecksim::mark_for(false), "\x10");
    EXPECT_EQ(pecksim::mark_for(true), "\xe2\x96\xba");
}

} // namespace

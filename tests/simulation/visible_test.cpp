// Text from outside as both programs show it.
#include <gtest/gtest.h>

#include <string>

#include "simulation/visible.hpp"

namespace pecksim {
namespace {

TEST(Visible, TextIsShownWithCStyleEscapes) {
    struct row {
        std::string text;
        const char* shown;
    };
    const row rows[] = {
        {"hello", "hello"},
        {" !~'\"", " !~'\""},
        {"a\\b", "a\\\\b"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"\x1b[2J", "\\e[2J"},
        {std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        EXPECT_EQ(visible(r.text), r.shown);
    }
}

// Cut by the bytes given, before they are escaped, so that no escape is split.
TEST(Visible, ItsStartIsCutAfterTheBytesAskedForWithDotsAfter) {
    struct row {
        std::string text;
        std::size_t most;
        const char* shown;
    };
    const row rows[] = {
        {"", 3, ""},           {"abc", 3, "abc"},
        {"abcd", 3, "abc..."}, {"\x1b\x1b\x1b\x1b", 2, "\\e\\e..."},
        {"ab\n", 3, "ab\\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        EXPECT_EQ(visible_start(r.text, r.most), r.shown);
    }
}

} // namespace
} // namespace pecksim

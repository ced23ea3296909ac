// The README's table of contents leads to its own headings.

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "documents/markdown_tables.hpp"

namespace pecksim::testing {
namespace {

// A heading's anchor as GitHub makes it: lower case, blanks as hyphens, and
// every other character but letters, digits, hyphens and underscores dropped.
std::string anchor_of(const std::string& heading) {
    std::string a;
    for (unsigned char c : heading) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_') {
            a += static_cast<char>(std::tolower(c));
        } else if (c == ' ') {
            a += '-';
        }
    }
    return a;
}

TEST(Readme, EveryLinkOfItsContentsLeadsToAHeading) {
    EXPECT_EQ(anchor_of("Every word of a list: pecksim-odds --words"),
              "every-word-of-a-list-pecksim-odds---words");
    const auto text = read_source_file("README.md");
    std::set<std::string> anchors;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ") || line.starts_with("### ")) {
            anchors.insert(anchor_of(line.substr(line.find(' ') + 1)));
        }
    }
    const std::regex link(R"(\]\(#([^)]*)\))");
    int links = 0;
    for (std::sregex_iterator i(text.begin(), text.end(), link), end; i != end; ++i, ++links) {
        EXPECT_TRUE(anchors.contains((*i)[1].str())) << "no heading for #" << (*i)[1].str();
    }
    EXPECT_GT(links, 5) << "no table of contents";
}

} // namespace
} // namespace pecksim::testing

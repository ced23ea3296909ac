// Every speed figure of the documents comes from the dated table of today's
// figures at the top of doc/benchmarks.md: the README's ratios, the all-cores
// speed-up that the README and both manual pages give, and the rate the odds
// are priced at. Each is worked out here again, so that none can drift.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "documents/markdown_tables.hpp"
#include "documents/todays_figures.hpp"

namespace pecksim::testing {
namespace {

// "7.5G to 7.7G" or "8.4G"; nothing for an empty cell.
std::optional<std::pair<double, double>> rates_of(const std::string& cell) {
    if (cell.empty()) {
        return std::nullopt;
    }
    const auto to = cell.find(" to ");
    if (to == std::string::npos) {
        return std::pair{rate_of(cell), rate_of(cell)};
    }
    return std::pair{rate_of(cell.substr(0, to)), rate_of(cell.substr(to + 4))};
}

// Whole numbers from 10 up, two figures below: 154, 19, 9.3, 1.
std::string times(double ratio) {
    if (ratio >= 10.0) {
        return std::to_string(std::llround(ratio));
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2g", ratio);
    return buf;
}

std::string ratio_cell(const std::string& cell, double yardstick) {
    const auto rates = rates_of(cell);
    if (!rates) {
        return "";
    }
    const auto low = times(rates->first / yardstick);
    const auto high = times(rates->second / yardstick);
    return low == high ? low : low + " to " + high;
}

// `measured` gives each benchmark, the yardstick of its runs, then the figures
// by target; `stated` the benchmark, then the same figures as times the
// yardstick. True when the yardstick itself is among the rows.
bool expect_ratios(const std::vector<table_row>& measured, const std::vector<table_row>& stated) {
    EXPECT_GT(measured.size(), 1u);
    EXPECT_EQ(stated.size(), measured.size()) << "the two tables list other benchmarks";
    if (measured.empty() || stated.size() != measured.size()) {
        return false;
    }
    EXPECT_EQ(stated[0].size() + 1, measured[0].size());
    for (std::size_t c = 2; c < measured[0].size() && c - 1 < stated[0].size(); ++c) {
        EXPECT_EQ(stated[0][c - 1], measured[0][c]) << "the tables' columns are other targets";
    }
    bool yardstick = false;
    for (std::size_t r = 1; r < measured.size(); ++r) {
        const auto& m = measured[r];
        const auto& s = stated[r];
        SCOPED_TRACE(m.empty() ? "" : m[0]);
        EXPECT_EQ(m.size(), s.size() + 1);
        if (m.size() != s.size() + 1 || m.size() < 2) {
            continue;
        }
        EXPECT_EQ(s[0], m[0]);
        const double bare = rate_of(m[1]);
        for (std::size_t c = 2; c < m.size(); ++c) {
            EXPECT_EQ(s[c - 1], ratio_cell(m[c], bare)) << "from " << m[c] << " and " << m[1];
        }
        yardstick = yardstick || s[0].starts_with("`BM_BareRecurrence`");
    }
    return yardstick;
}

// The text of `doc` with its line breaks as blanks, as a phrase may be broken
// across lines; for the README, only its section `heading`.
std::string phrases_of(const std::string& doc, const std::string& heading = "") {
    auto text = read_source_file(doc);
    if (!heading.empty()) {
        const auto from = text.find("\n" + heading + "\n");
        EXPECT_NE(from, std::string::npos) << "no heading " << heading;
        text =
            from == std::string::npos ? "" : text.substr(from, text.find("\n## ", from + 1) - from);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

TEST(Benchmarks, TheReadmeGivesTodaysFiguresAsTimesTheYardstickOfTheirRuns) {
    const auto doc = read_source_file("doc/benchmarks.md");
    const auto readme = read_source_file("README.md");
    EXPECT_TRUE(
        expect_ratios(table_after(doc, todays_heading), table_after(readme, "## Benchmarks")))
        << "the yardstick is not in the table";
}

TEST(Benchmarks, TodaysFiguresSayWhenWhereAndOnWhatTheyWereMeasured) {
    const auto doc = read_source_file("doc/benchmarks.md");
    const auto from = doc.find("\n" + todays_heading + "\n");
    ASSERT_NE(from, std::string::npos);
    // Nothing before them but the title and a line on what the page holds.
    EXPECT_EQ(doc.find("\n## "), from);
    const auto before_table = doc.substr(from, doc.find("\n|", from) - from);
    for (const char* needed : {R"(on 20\d\d-[01]\d-[0-3]\d)", R"(at commit [0-9a-f]{7,40})",
                               R"(AMD EPYC|Intel|ARM)", R"(draws per second)"}) {
        SCOPED_TRACE(needed);
        EXPECT_TRUE(std::regex_search(before_table, std::regex(needed))) << before_table;
    }
}

// "about 9 times as fast" wherever a document compares all cores with one.
TEST(Benchmarks, TheReadmeAndBothManualPagesGiveTodaysAllCoresSpeedUp) {
    const auto today = todays_figures();
    const auto speed_up = "about " +
                          std::to_string(std::llround(today.all_cores / today.one_core)) +
                          " times as fast";
    const std::pair<const char*, const char*> documents[] = {
        {"README.md", "## The odds"}, {"doc/pecksim.1", ""}, {"doc/pecksim-odds.1", ""}};
    for (const auto& [doc, section] : documents) {
        SCOPED_TRACE(doc);
        const auto text = phrases_of(doc, section);
        int stated = 0;
        for (auto at = text.find(" times as fast"); at != std::string::npos;
             at = text.find(" times as fast", at + 1), ++stated) {
            const auto from = text.rfind("about ", at);
            EXPECT_EQ(from == std::string::npos ? "" : text.substr(from, at + 14 - from), speed_up);
        }
        EXPECT_GT(stated, 0) << "no speed-up stated; today's is " << speed_up;
        // The two rates it comes from, in their unit.
        EXPECT_NE(text.find(two_figures(today.all_cores / 1e9) + "G against " +
                            two_figures(today.one_core / 1e9) + "G draws per second"),
                  std::string::npos)
            << "the rates of " << speed_up;
    }
}

// The README gives the analysis's times of today's second table, in seconds.
TEST(Benchmarks, TheReadmeQuotesTodaysTimesOfTheAnalysis) {
    const auto rows = table_after(read_source_file("doc/benchmarks.md"), todays_heading, 1);
    ASSERT_GT(rows.size(), 1u);
    EXPECT_NE(rows[0].back().find("seconds"), std::string::npos) << "not a table of times";
    const auto text = phrases_of("README.md", "## Will it ever be typed? pecksim-odds");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r][0]);
        for (std::size_t c = 1; c < rows[r].size(); ++c) {
            EXPECT_NE(text.find(" " + rows[r][c] + " s "), std::string::npos) << rows[r][c];
        }
    }
}

} // namespace
} // namespace pecksim::testing

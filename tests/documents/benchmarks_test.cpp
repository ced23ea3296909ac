// The README gives today's benchmark figures as times the bare loop; the
// benchmarks document gives them in draws per second beside the bare loop of
// their runs. Each ratio is worked out here again, so that the two cannot drift.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string read_text(const std::string& name) {
    std::ifstream in(std::string(PECKSIM_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using row = std::vector<std::string>;

std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, s.find_last_not_of(' ') - from + 1);
}

row cells_of(const std::string& line) {
    row cells;
    std::istringstream in(line.substr(1)); // past the leading '|'
    for (std::string cell; std::getline(in, cell, '|');) {
        cells.push_back(trimmed(cell));
    }
    return cells;
}

// Table `n` (from 0) after `heading`: its header and its rows, without the
// line between them.
std::vector<row> table_after(const std::string& text, const std::string& heading, int n = 0) {
    std::vector<row> rows;
    auto at = text.find("\n" + heading + "\n");
    EXPECT_NE(at, std::string::npos) << "no heading " << heading;
    if (at == std::string::npos) {
        return rows;
    }
    std::istringstream in(text.substr(at + heading.size() + 2));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("|")) {
            inside = true;
            if (n == 0) {
                rows.push_back(cells_of(line));
            }
        } else if (inside) {
            inside = false;
            if (n-- == 0) {
                break;
            }
        }
    }
    if (rows.size() >= 2) {
        rows.erase(rows.begin() + 1);
    }
    return rows;
}

// "8.4G", "348M".
double rate_of(const std::string& figure) {
    std::size_t used = 0;
    const double value = std::stod(figure, &used);
    const auto unit = figure.substr(used);
    EXPECT_TRUE(unit == "G" || unit == "M") << "no rate: " << figure;
    return value * (unit == "G" ? 1e9 : 1e6);
}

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

// `measured` gives each benchmark, the bare loop of its runs, then the figures
// by target; `stated` the benchmark, then the same figures as times the bare
// loop. True when the yardstick itself is among the rows.
bool expect_ratios(const std::vector<row>& measured, const std::vector<row>& stated) {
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

} // namespace

TEST(Benchmarks, TheReadmeGivesTodaysFiguresAsTimesTheBareLoopOfTheirRuns) {
    const auto doc = read_text("doc/benchmarks.md");
    const auto readme = read_text("README.md");
    EXPECT_TRUE(
        expect_ratios(table_after(doc, "## Today's figures"), table_after(readme, "## Benchmarks")))
        << "the yardstick is not in the table";
}

#pragma once

// The tables of the project's Markdown documents, read as the tests that hold
// the documents to each other need them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pecksim::testing {

inline std::string read_source_file(const std::string& name) {
    std::ifstream in(std::string(PECKSIM_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using table_row = std::vector<std::string>;

inline std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, s.find_last_not_of(' ') - from + 1);
}

inline table_row cells_of(const std::string& line) {
    table_row cells;
    std::istringstream in(line.substr(1)); // past the leading '|'
    for (std::string cell; std::getline(in, cell, '|');) {
        cells.push_back(trimmed(cell));
    }
    return cells;
}

// Table `n` (from 0) after `heading`: its header and its rows, without the
// line between them.
inline std::vector<table_row> table_after(const std::string& text, const std::string& heading,
                                          int n = 0) {
    std::vector<table_row> rows;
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
inline double rate_of(const std::string& figure) {
    std::size_t used = 0;
    const double value = std::stod(figure, &used);
    const auto unit = figure.substr(used);
    EXPECT_TRUE(unit == "G" || unit == "M") << "no rate: " << figure;
    return value * (unit == "G" ? 1e9 : 1e6);
}

// The row of `rows` whose first cell begins with `name`, or none.
inline const table_row* row_named(const std::vector<table_row>& rows, const std::string& name) {
    for (const auto& r : rows) {
        if (!r.empty() && r[0].starts_with(name)) {
            return &r;
        }
    }
    ADD_FAILURE() << "no row " << name;
    return nullptr;
}

} // namespace pecksim::testing

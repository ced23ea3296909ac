#pragma once

// The built programs as the analysis tests run them, and what they show.

#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace pecksim::testing {

// Dates in the reports are read in UTC, whatever the machine's zone.
inline const std::vector<std::string> utc = {"TZ=UTC"};

inline program_result odds(const std::vector<std::string>& args) {
    return run_piped(PECKSIM_ODDS_BINARY, {.args = args, .env = utc});
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fields of a CSV row without quoted fields.
inline std::vector<std::string> fields_of(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (auto comma = row.find(','); comma != std::string::npos; comma = row.find(',', from)) {
        fields.push_back(row.substr(from, comma - from));
        from = comma + 1;
    }
    fields.push_back(row.substr(from));
    return fields;
}

// The count pecksim shows on "word matched in N trys.", or "" without one.
inline std::string shown_count(const std::string& out) {
    const std::string before = "word matched in ";
    auto at = out.find(before);
    if (at == std::string::npos) {
        return "";
    }
    at += before.size();
    return out.substr(at, out.find(" trys.", at) - at);
}

} // namespace pecksim::testing

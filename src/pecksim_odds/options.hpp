#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pecksim::odds {

inline constexpr const char* program_name = "pecksim-odds";

struct options {
    bool help = false;
    bool version = false;
    bool all = false;                // CSV of every seed instead of the report
    std::optional<std::int64_t> at;  // the clock reading a run starts at; now when absent
    std::optional<std::string> word; // the target; the default prayer when absent
    // A file of targets, one a line; "-" for standard input.
    std::optional<std::string> words;
    // A text whose passages are the targets; "-" for standard input.
    std::optional<std::string> text;
};

// The options, or the one-line reason they are wrong in `error`.
struct parsed_options {
    options opts;
    std::string error;
};

parsed_options parse_options(int argc, char** argv);

// The clock reading of the run asked about: --at's, or now.
std::int64_t run_clock(const options& o);

} // namespace pecksim::odds

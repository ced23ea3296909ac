#pragma once

// The words and figures every report of pecksim-odds writes them in.

#include <cstdint>
#include <string>
#include <string_view>

#include "simulation/visible.hpp"

namespace pecksim::odds {

using pecksim::visible;

// Digits in groups of three: 1,606,287,360.
std::string grouped(std::uint64_t n);

// A count and its noun: "1 start", "2,048 starts".
std::string plural(std::uint64_t n, const char* one, const char* many);

// Three significant figures and a word for the size, or a power of ten.
std::string in_words(double n);

// Blanks after, or before, to make up `width` columns.
std::string padded_right(std::string s, std::size_t width);
std::string padded_left(const std::string& s, std::size_t width);

// Text in lines of at most 80 columns, each begun with `indent` blanks and
// ended with a newline, broken at blanks.
std::string wrapped(const std::string& text, std::size_t indent);

// A table's bar for `n` of `most`: a '#' for each fiftieth or part of one,
// padded to fifty columns.
std::string bar(std::size_t n, std::size_t most);

// A clock reading as the local date and time, to the second.
std::string local_time(std::int64_t at);

// A span of seconds in the largest unit that keeps it at 1 or more.
std::string span(double seconds);

// Two significant figures, never in exponent form: 0.57, 1.9, 36, 650.
std::string two_figures(double v);

// The first clock reading from `now` on whose low 16 bits are `seed`: when to
// start pecksim for that seed's run.
std::int64_t next_second_of(std::int64_t now, std::uint16_t seed);

} // namespace pecksim::odds

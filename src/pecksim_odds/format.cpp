/*
 * Turns counts, rates, times and texts into the strings the reports are built from. The functions
 * share no state and lean on one another: nouns and tables take their digits from `grouped`, spans
 * are rounded by `two_figures`, and bars are filled out by `padded_right`. Widths are counted in
 * bytes.
 */
#include "pecksim_odds/format.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace pecksim::odds {

std::string two_figures(double v) {
    char buf[48];
    if (v < 10.0) {
        (void)std::snprintf(buf, sizeof buf, "%.2g", v);
        return buf;
    }
    // The place value of the second figure: 647 gives a step of 10, 64.7 rounds to 65, and 650 is
    // written.
    auto step = std::pow(10.0, std::floor(std::log10(v)) - 1.0);
    (void)std::snprintf(buf, sizeof buf, "%.0f", std::round(v / step) * step);
    return buf;
}

// Three significant figures and a word for the size, or a power of ten.
std::string in_words(double n) {
    static constexpr std::array<std::pair<double, const char*>, 4> scales{
        {{1e12, "trillion"}, {1e9, "billion"}, {1e6, "million"}, {1e3, "thousand"}}};
    // The power is rounded down, so 9.9e15 is still written as about 10^15.
    if (n >= 1e15) {
        return "about 10^" + std::to_string(static_cast<long>(std::floor(std::log10(n))));
    }
    // Largest scale first, so the first one reached is the one to use: 1,606,287,360 becomes "1.61
    // billion".
    for (auto [scale, name] : scales) {
        if (n >= scale) {
            char buf[48];
            (void)std::snprintf(buf, sizeof buf, "%.3g %s", n / scale, name);
            return buf;
        }
    }
    return std::to_string(std::llround(n));
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

std::string padded_right(std::string s, std::size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

std::string padded_left(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string local_time(std::int64_t at) {
    auto t = static_cast<std::time_t>(at);
    std::tm parts{};
    char buf[64];
    // A reading that cannot be broken into a date is still shown, as its plain number.
    if (localtime_r(&t, &parts) == nullptr ||
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
        return "clock " + std::to_string(at);
    }
    return buf;
}

std::string grouped(std::uint64_t n) {
    auto digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Without the test for i, six digits would begin with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string span(double seconds) {
    static constexpr std::array<std::pair<double, const char*>, 8> units{
        {{365.25 * 86400.0, "years"},
         {86400.0, "days"},
         {3600.0, "h"},
         {60.0, "min"},
         {1.0, "s"},
         {1e-3, "ms"},
         {1e-6, "us"},
         {1e-9, "ns"}}};
    // The unit is chosen before rounding: 90 s becomes "1.5 min", but 59.9 s becomes "60 s".
    for (auto [unit, name] : units) {
        if (seconds >= unit) {
            return two_figures(seconds / unit) + " " + name;
        }
    }
    return "under 1 ns";
}

std::string wrapped(const std::string& text, std::size_t indent) {
    constexpr std::size_t width = 80;
    std::string out;
    std::string line(indent, ' ');
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        auto word = text.substr(at, end - at);
        // A word too long for any line is not broken; it gets a line of its own, as a line holding
        // only the indent is not ended here.
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.assign(indent, ' ');
        }
        line += (line.size() > indent ? " " : "") + word;
        at = end + 1;
    }
    out += line + '\n';
    return out;
}

std::string bar(std::size_t n, std::size_t most) {
    constexpr std::size_t width = 50;
    // Rounds up, so 1 of 1,000 still shows one '#' and 0 shows none. `most` must not be 0, and `n`
    // must not exceed it.
    return padded_right(std::string((n * width + most - 1) / most, '#'), width);
}

std::int64_t next_second_of(std::int64_t now, std::uint16_t seed) {
    // The 16-bit difference wraps to 0 through 65535: with low bits 65530 now and seed 4, the wait
    // is 10 seconds.
    return now + static_cast<std::int64_t>(
                     static_cast<std::uint16_t>(seed - static_cast<std::uint16_t>(now)));
}

} // namespace pecksim::odds

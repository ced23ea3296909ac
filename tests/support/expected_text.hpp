/*
 * Gives the tests the texts a run is compared with: fixed ones as constants, and a builder for the
 * report whose figures vary from run to run.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pecksim::testing {

// The three literals join with nothing between them, so this is one unbroken run of lower-case
// letters.
constexpr std::string_view prayer_text =
    "ourfatherinheavenhallowedbeyournameyourkingdomcomeyourwillbedoneonearthasitisinheaven"
    "giveustodayourdailybreadforgiveusourdebtsaswealsohaveforgivenourdebtorsandleadusnotinto"
    "temptationbutdeliverusfromtheevilone";

constexpr std::string_view prompt =
    "would you like to search for something\tbesides the lord's prayer? (Y/N)\n";

// What the program writes first: its banner and the question.
inline const std::string opening = "\nPecksim, version  2.01 8oct95\n\n" + std::string(prompt);

constexpr std::string_view word_prompt = "enter string to search for. \n";

// The seven-line statistics report.
inline std::string report(std::int32_t start, std::int32_t stop, std::uint32_t pecks,
                          std::size_t length, std::uint32_t rate) {
    // The rate is printed as given, not derived from pecks and the two times, so the caller must
    // work it out.
    return " 2.01 8oct95\nstart seconds = " + std::to_string(start) +
           "\nstop seconds = " + std::to_string(stop) +
           "\nfactor = 0\npecks = " + std::to_string(pecks) +
           "\nsearch word length = " + std::to_string(length) +
           "\npecks per second  = " + std::to_string(rate) + "\n";
}

} // namespace pecksim::testing

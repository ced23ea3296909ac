#pragma once

#include <cstdint>
#include <string>

#include "simulation/words.hpp"
#include "support/expected_menu.hpp"

namespace pecksim::testing {

inline const std::string opening =
    "\nPecksim, version  2.01 8oct95\n\n"
    "would you like to search for something\tbesides the lord's prayer? (Y/N)\n";

inline std::string stats_text(std::int32_t start, std::int32_t stop, std::uint32_t pecks,
                              unsigned length, std::uint32_t rate) {
    return " 2.01 8oct95\nstart seconds = " + std::to_string(start) +
           "\nstop seconds = " + std::to_string(stop) +
           "\nfactor = 0\npecks = " + std::to_string(pecks) +
           "\nsearch word length = " + std::to_string(length) +
           "\npecks per second  = " + std::to_string(rate) + "\n";
}

// Counted pecks the typist needs to match `target` when seeded at `now`.
inline std::uint32_t pecks_to_match(std::int32_t now, const char* target) {
    words typist(now);
    typist.set_target(target);
    for (;;) {
        if (typist.GetPeck() != 0 && typist.Chk4Wrd() > 0) {
            return typist.HowManyPecks();
        }
    }
}

} // namespace pecksim::testing

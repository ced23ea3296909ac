#pragma once

// How close each run comes to its target: the most leading characters of the
// target that any of its blocks spells, and the first block that spells them.
// The windows that spell a few characters or more are kept from the same
// search as the matches; a run whose class has none of them is stepped.

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/cycle.hpp"

namespace pecksim::analysis {

struct closeness {
    std::uint32_t chars = 0; // 0 to L; L for a run that matches
    // Draws and counted pecks to the comparing peck of the first block that
    // spells `chars` characters; for a match, the match.
    outcome block{};
};

// A window that spells at least the kept number of characters.
struct near_window {
    std::uint32_t state;    // the one that draws its first character
    std::uint32_t position; // of that draw, 1 to 2^31
    std::uint32_t chars;
};

// The fewest characters a kept window spells, for a target whose first `cap`
// characters can be typed and whose runs fall in `classes` classes: enough
// that every class almost surely has one, few enough that they are few.
std::uint32_t least_kept(std::string_view target, std::uint32_t cap, std::uint64_t classes);

// The characters, up to `cap`, that the window spells whose second character
// `second` drew, the first two having been found.
std::uint32_t spelled_from(std::string_view folded, std::uint32_t second, std::uint32_t cap);

// One seed's closeness by stepping its blocks, the first `cap` characters
// compared: it stops at the first block that spells `ceiling`, or after
// `blocks` blocks, the distinct ones its run compares.
closeness step_closeness(std::string_view folded, std::uint32_t cap, std::uint16_t seed,
                         std::uint32_t ceiling, std::uint64_t blocks);

// What the search and the walk give for every seed's closeness.
struct closeness_input {
    std::string_view folded; // the whole target, folded
    std::uint32_t cap;       // characters that can be typed
    std::uint32_t least;     // the fewest a kept window spells
    const std::vector<placed_seed>& seeds;
    const std::vector<std::uint64_t>& seed_r; // counted index of each placed seed
    const std::vector<near_window>& near;
    const std::vector<std::uint64_t>& near_first; // counted index of each near window
};

// Every seed's closeness, by seed: from the windows of its class that come
// closest, or stepped where its class kept none.
std::vector<closeness> place_closeness(const closeness_input& in, const machine& on);

// Every seed's closeness by stepping, each up to `ceiling` characters.
std::vector<closeness> step_every_closeness(std::string_view folded, std::uint32_t cap,
                                            std::uint32_t ceiling, const machine& on);

} // namespace pecksim::analysis

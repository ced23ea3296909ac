#pragma once

#include <cstdint>
#include <numeric>

#include "simulation/peckers.hpp"

namespace pecksim {

// A draw's code depends on the generator's state modulo 2^31 alone, and that
// part of the state comes back to where it started after this many draws.
inline constexpr std::uint64_t draws_per_cycle = std::uint64_t{1} << 31;

// The counted pecks among them: each draw value occurs equally often in a cycle.
inline constexpr std::uint64_t counted_per_cycle = [] {
    std::uint64_t counted_values = 0;
    for (int value = 0; value <= rand_max; ++value) {
        counted_values += is_counted(value % peck_codes) ? 1 : 0;
    }
    return counted_values * (draws_per_cycle / (rand_max + 1));
}();

// The draws after which a run for a target of `length` characters is back
// where it started: the codes at the start of their cycle and the scrap
// empty, which takes (L + 1) / gcd(L + 1, counted pecks per cycle) cycles.
// What it does after them it has done before: if it has not matched by then,
// it never will.
constexpr std::uint64_t draws_until_repeat(std::uint64_t length) {
    const std::uint64_t block = length + 1; // counted pecks per comparison
    return block / std::gcd(block, counted_per_cycle) * draws_per_cycle;
}

} // namespace pecksim

#pragma once

// The exact outcome of every run: for a target, what each of the 65536 seeds
// the clock can give leads to, worked out from one pass over the cycle of the
// codes instead of by pecking.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/parallel.hpp"

namespace pecksim::odds {

// A draw's code depends on the state modulo 2^31 alone, and that part of the
// state runs through all its values before it repeats: the codes repeat after
// this many draws.
inline constexpr std::uint64_t cycle_draws = std::uint64_t{1} << 31;
// Counted pecks in one cycle: 24510 of the 32768 draw values count, and each
// value occurs 2^16 times in a cycle.
inline constexpr std::uint64_t cycle_counted = 24510 * (std::uint64_t{1} << 16);
// Seeds are the low 16 bits of a clock reading.
inline constexpr std::size_t seed_count = std::size_t{1} << 16;

// Where the run of one seed ends; pecks == 0 for a run that never matches.
// Both count from the start of pecking up to and including the draw that
// completes the match, without wrapping.
struct outcome {
    std::uint64_t draws = 0;
    std::uint64_t pecks = 0;
    bool matches() const { return pecks != 0; }
};

// How a run of an L-letter target is held by the cycle: it compares only the
// windows at its own counted index modulo `classes` and repeats after
// `repeat_cycles` cycles of draws, having compared `blocks` distinct blocks.
struct period_facts {
    std::uint64_t classes;       // gcd(L + 1, cycle_counted)
    std::uint64_t blocks;        // cycle_counted / classes
    std::uint64_t repeat_cycles; // (L + 1) / classes
};

period_facts period_of(std::size_t length);

struct analysis {
    std::string target; // as pecksim keeps it: the first 499 characters
    period_facts period{};
    // The first byte of the target that no peck produces, or -1.
    int unproducible_at = -1;
    // Matching windows anywhere in the cycle, at any counted index; -1 when the
    // target is short enough that the runs were stepped instead.
    std::int64_t windows = -1;
    // The longest prefix of the target that occurs anywhere in the cycle.
    std::size_t longest_prefix = 0;
    std::vector<outcome> runs; // indexed by seed
};

// Works out every seed's run with `threads` threads (at least 1), the calling
// one among them; where `start` cannot give one, the others do its share. The
// answer is the same however many start. Throws std::bad_alloc when memory
// runs out.
analysis analyse(std::string_view target, unsigned threads,
                 const thread_starter& start = start_thread);

} // namespace pecksim::odds

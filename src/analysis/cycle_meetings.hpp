#pragma once

// The pieces of the analysis that turn places on the cycle into runs: where
// each seed stands, and at which block a run meets a window. Shared by the
// analysis of one target and the sweep of many.

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/odds.hpp"
#include "analysis/parallel.hpp"
#include "engine/kernel.hpp"

namespace pecksim::odds {

// Positions count the draws of the cycle from the state 0 (mod 2^31): the draw
// at position q leaves the state that 0 reaches in q steps. A seed at
// position p draws from p + 1 on.
struct placed_seed {
    std::uint32_t position;
    std::uint16_t seed;
};

// Every seed with its position, in the order of the positions.
std::vector<placed_seed> placed_seeds(unsigned threads, const thread_starter& start = start_thread);

// A block on the cycle that matches the target.
struct window {
    std::uint64_t first;   // counted index of the first letter
    std::uint32_t trigger; // position of the counted draw that sets off its comparison
};

// A run starting at counted index r compares, in its block j, the window at
// r + j (L + 1) (mod C). So it meets exactly the windows k = r (mod g), window
// k in block ((k - r) / g) * inv (mod M): keyed by k' * inv within each class,
// a run meets the windows of its class in the cyclic order of their keys,
// starting from its own.
struct meeting {
    std::uint64_t g;      // classes
    std::uint64_t blocks; // M, distinct blocks a run compares
    std::uint64_t inv;    // ((L + 1) / g)^-1 modulo M

    std::uint64_t key(std::uint64_t k) const { return (k % g) * blocks + (k / g) * inv % blocks; }
    // The block in which a run at counted index r (mod C) meets window k of its class.
    std::uint64_t block(std::uint64_t r, std::uint64_t k) const {
        return (key(k) + blocks - key(r)) % blocks;
    }
};

meeting meeting_of(std::size_t length);

// The run of an L-character target from counted index r (cycle_counted for a
// seed past the cycle's last counted draw) at `position`, matching in block
// `block` at the window whose comparison `trigger` sets off.
outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger);

// Calls fn(i) for every i below `tasks`, on up to `threads` threads, those
// that `start` can give.
void run_tasks(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& fn,
               const thread_starter& start = start_thread);

// Counted draws among the first `n` of a batch.
unsigned counted_below(const batch_masks& m, unsigned n);

} // namespace pecksim::odds

#pragma once

// The cycle of the codes as every sweep over it meets it: its facts, where
// each seed stands on it, and the block at which a run meets a window. The
// walk over its stretches is in cycle_walk.hpp.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/machine.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/period.hpp"

namespace pecksim::analysis {

// The cycle of the codes, as the generator's own rules give it.
inline constexpr std::uint64_t cycle_draws = draws_per_cycle;
inline constexpr std::uint64_t cycle_counted = counted_per_cycle;
// Seeds are the low 16 bits of a clock reading.
inline constexpr std::size_t seed_count = std::size_t{1} << 16;
inline constexpr std::uint64_t cycle_batches = cycle_draws / batch_draws;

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

// No index, no window, or not yet known.
inline constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// How far a sweep has come, for a progress line: parts done of `parts`.
struct sweep_progress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> parts{0};
};

// A position past the cycle's last draw, as the same place on the cycle: 1 to 2^31.
inline std::uint32_t on_cycle(std::uint64_t position) {
    return static_cast<std::uint32_t>((position - 1) % cycle_draws + 1);
}

// The run of the empty target, which matches at the first counted peck.
outcome first_peck(std::uint16_t seed);

// ---- Places on the cycle.

// Positions count the draws of the cycle from the state 0 (mod 2^31): the draw
// at position q leaves the state that 0 reaches in q steps. A seed at
// position p draws from p + 1 on.
struct placed_seed {
    std::uint32_t position;
    std::uint16_t seed;
};

// The positions of the states that share one low half. 2^16 draws leave a
// state's low half as it is and add to its bits 16 to 30 one odd number d,
// the same for every state of that low half: so the state whose bits 16 to 30
// are y stands y d^-1 (mod 2^15) times 2^16 draws after the one whose are 0.
struct low_half_places {
    std::uint32_t base;    // position of the low half itself, bits 16 to 30 clear
    std::uint32_t inverse; // d^-1 modulo 2^15

    std::uint32_t of(std::uint32_t state) const {
        const auto y = (state >> 16) & 0x7fffu;
        return (base + ((y * inverse) << 16)) & 0x7fffffffu;
    }
};

// The position of any state, from the steps of 2^i draws.
class cycle_places {
  public:
    cycle_places();
    // The state modulo 2^(i+1) has period 2^(i+1), so each step fixes one more bit.
    std::uint32_t of(std::uint32_t state) const;
    // Those of the states whose low half is `low`, each at the cost of a multiply.
    low_half_places of_low_half(std::uint32_t low) const;

  private:
    struct affine {
        std::uint32_t mul;
        std::uint32_t add;
    };
    std::array<affine, 31> steps{};
};

// Every seed with its position, in the order of the positions.
std::vector<placed_seed> placed_seeds(const machine& on);

// ---- Which window a run meets.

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

// Windows in the order of their keys: a run's first meeting is the cyclic
// successor of its own key within its class.
struct meeting_order {
    meeting m;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // (key, window)
};

meeting_order order_windows(std::size_t length, const std::vector<window>& windows);

// The block of the first meeting of a run at counted index r (mod C), and its
// window; none when its class has none.
std::pair<std::uint64_t, std::uint32_t> first_meeting(const meeting_order& o, std::uint64_t r);

// The run of an L-character target from counted index r (cycle_counted for a
// seed past the cycle's last counted draw) at `position`, meeting in block
// `block` the window whose comparison `trigger` sets off.
outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger);

} // namespace pecksim::analysis

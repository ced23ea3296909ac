#pragma once

#include <cstddef>
#include <cstdint>

#include "simulation/peckers.hpp"

namespace pecksim {

// Draws are classified in batches of this many; keys are tested between groups
// of batches (engine.hpp).
inline constexpr std::size_t batch_draws = 256;

// The generator advanced by k strides of one move (mul, add) each, for k up
// to N: state_k = mul[k] * state + add[k] (mod 2^32). Plain arrays, so that
// code built for a vector unit calls no library template.
template <std::size_t N> struct strides_table {
    std::uint32_t mul[N + 1];
    std::uint32_t add[N + 1];
};

template <std::size_t N>
constexpr strides_table<N> make_strides(std::uint32_t mul, std::uint32_t add) {
    strides_table<N> t{};
    t.mul[0] = 1;
    t.add[0] = 0;
    for (std::size_t k = 1; k <= N; ++k) {
        t.mul[k] = mul * t.mul[k - 1];
        t.add[k] = mul * t.add[k - 1] + add;
    }
    return t;
}

// One draw at a time, up to a batch.
using jump_table = strides_table<batch_draws>;
inline constexpr jump_table jumps = make_strides<batch_draws>(rand_multiplier, rand_increment);

namespace {
// The state after k more draws, for k up to one batch. Internal to each unit,
// so that a vector unit's copy never stands in for the portable one.
inline std::uint32_t jump(std::uint32_t state, std::size_t k) {
    return jumps.mul[k] * state + jumps.add[k];
}
} // namespace

// The state after n more draws, for any n.
std::uint32_t jump_ahead(std::uint32_t state, std::uint64_t n);

// The kernels work on the two 16-bit halves of the state. After k draws the
// low half is mul_k * lo + add_k (mod 2^16) and the high half is
// mul_k * hi + carry_k(lo) (mod 2^16), where carry_k depends on the low half
// alone. The low half runs through all 65536 values on one fixed cycle, so
// carry_k is a table indexed by the place on that cycle, which grows by k.
inline constexpr std::size_t lane_draws = 64; // draws held in lanes; the jump of the tables
inline constexpr std::size_t half_values = std::size_t{1} << 16;

struct half_tables {
    // Where each low half stands on its cycle, counted from 0.
    std::uint16_t place[half_values];
    // carry_64 at each place, doubled like the lanes; the first 64 entries are
    // repeated at the end so that 64 lanes read from any place without wrapping.
    std::uint16_t carry[half_values + lane_draws];
};

// Built at compile time: 256 KB of read-only data.
extern const half_tables halves;

namespace {
// Fills carry[p] with carry_k at place p, doubled like the lanes, for p below
// half_values, and repeats the first `repeat` entries after them. For tables
// built at compile time; internal to each unit, as jump() is.
constexpr void fill_carries(std::uint16_t* carry, std::size_t k, std::size_t repeat) {
    const std::uint32_t mul = jumps.mul[k];
    const std::uint32_t add = jumps.add[k];
    std::uint32_t lo = 0;
    for (std::size_t p = 0; p < half_values; ++p) {
        carry[p] = static_cast<std::uint16_t>(((mul * lo + add) >> 16) << 1);
        lo = next_state(lo) & 0xffffu;
    }
    for (std::size_t p = 0; p < repeat; ++p) {
        carry[half_values + p] = carry[p];
    }
}
} // namespace

// The next 64 draws: bits 16 to 30 of the state that gives each, shifted left
// by one so that bit 31 drops out of the products.
struct draw_lanes {
    alignas(64) std::uint16_t hi[lane_draws]; // a cache line, as wide as the widest loads
    std::uint16_t at;    // carry place of the first lane: its state's low half is cycle[at]
    std::uint32_t state; // the state the draws follow
};

// Sets the lanes for the draws that follow `state`.
void seed_lanes(draw_lanes& l, std::uint32_t state);

} // namespace pecksim

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "simulation/peckers.hpp"

namespace pecksim {

// Draws are classified in batches of this many; a key is tested between batches.
inline constexpr std::size_t batch_draws = 256;
inline constexpr std::size_t mask_bits = 64;
inline constexpr std::size_t batch_words = batch_draws / mask_bits;

// The generator advanced by k steps in one: state_k = mul[k] * state + add[k] (mod 2^32).
struct jump_table {
    std::array<std::uint32_t, batch_draws + 1> mul;
    std::array<std::uint32_t, batch_draws + 1> add;
};

inline constexpr jump_table make_jump_table() {
    jump_table t{};
    t.mul[0] = 1;
    t.add[0] = 0;
    for (std::size_t k = 1; k <= batch_draws; ++k) {
        t.mul[k] = t.mul[k - 1] * rand_multiplier;
        t.add[k] = t.add[k - 1] * rand_multiplier + rand_increment;
    }
    return t;
}

inline constexpr jump_table jumps = make_jump_table();

// The state after k more draws, for k up to one batch.
inline std::uint32_t jump(std::uint32_t state, std::size_t k) {
    return jumps.mul[k] * state + jumps.add[k];
}

// One batch: bit i of word w stands for draw 64 w + i after the given state.
struct batch_masks {
    std::uint64_t counted[batch_words]; // the draw's code is 32 or more
    std::uint64_t first[batch_words];   // the code counts and is one of the two wanted codes
};

// Codes are compared as 16-bit values; this one no draw produces. A kernel
// asked for it leaves the first-character masks empty without computing them.
inline constexpr std::uint16_t no_code = 0xffff;

// The kernels work on the two 16-bit halves of the state. After k draws the
// low half is mul_k * lo + add_k (mod 2^16) and the high half is
// mul_k * hi + carry_k(lo) (mod 2^16), where carry_k depends on the low half
// alone. The low half runs through all 65536 values on one fixed cycle, so
// carry_k is a table indexed by the place on that cycle, which grows by k.
inline constexpr std::size_t lane_draws = 64; // draws held in lanes; the jump of the tables
inline constexpr std::size_t half_values = std::size_t{1} << 16;

struct half_tables {
    // Where each low half stands on its cycle, counted from 0.
    std::array<std::uint16_t, half_values> place;
    // carry_64 at each place, doubled like the lanes; the first 64 entries are
    // repeated at the end so that 64 lanes read from any place without wrapping.
    std::array<std::uint16_t, half_values + lane_draws> carry;
};

// Built at compile time: 256 KB of read-only data.
extern const half_tables halves;

// The next 64 draws: bits 16 to 30 of the state that gives each, shifted left
// by one so that bit 31 drops out of the products.
struct draw_lanes {
    alignas(32) std::uint16_t hi[lane_draws];
    std::uint16_t at;    // carry place of the first lane: its state's low half is cycle[at]
    std::uint32_t state; // the state the draws follow
};

// Sets the lanes for the draws that follow `state`.
void seed_lanes(draw_lanes& l, std::uint32_t state);

// How the vector kernels find the wanted codes among doubled codes (even
// bytes): (y | set) == equal finds two codes that differ in bit 5 alone, or
// one code; a code no draw produces becomes the odd 0xff, which is never found.
struct byte_pattern {
    enum kind_t { none, one, two } kind;
    std::uint8_t set;
    std::uint8_t equal;
    std::uint8_t equal2; // the second code, when kind is two
};

inline byte_pattern first_pattern(std::uint16_t want, std::uint16_t alt) {
    auto doubled = [](std::uint16_t c) {
        return static_cast<std::uint8_t>(c >= first_counted && c < peck_codes ? 2 * c : 0xff);
    };
    auto w = doubled(want);
    auto a = doubled(alt);
    auto diff = static_cast<std::uint8_t>(w ^ a);
    if (w == 0xff && a == 0xff) {
        return {byte_pattern::none, 0, 0xff, 0xff};
    }
    if (diff == 0 || diff == 0x40) {
        return {byte_pattern::one, diff, static_cast<std::uint8_t>(w | diff), 0xff};
    }
    return {byte_pattern::two, 0, w, a};
}

// Classifies the batch that follows `state`.
using classify_fn = void (*)(std::uint32_t state, std::uint16_t want, std::uint16_t alt,
                             batch_masks& out);
// Classifies the batch the lanes hold and moves them on to the next one.
using lanes_fn = void (*)(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out);

enum class kernel_kind { plain, sse2, avx2 };

// Plain C++: runs on every processor.
void classify_plain(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out);
void lanes_plain(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out);

#if defined(__x86_64__) || defined(__i386__)
#define PECKSIM_HAVE_AVX2_KERNEL 1
// Sixteen 16-bit lanes of AVX2: call only where the processor has it.
void classify_avx2(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out);
void lanes_avx2(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out);
#endif

#if defined(__SSE2__)
#define PECKSIM_HAVE_SSE2_KERNEL 1
// Eight 16-bit lanes of SSE2, which every x86-64 processor has; the unit also
// counts bits with POPCNT. Call only where sse2_usable().
void classify_sse2(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out);
void lanes_sse2(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out);
#endif

// True when this processor can run the AVX2 kernel and its step.
bool avx2_usable();
// True when this processor can run the SSE2 kernel and its step.
bool sse2_usable();
// The fastest kernel this build and this processor have.
kernel_kind best_kernel();

} // namespace pecksim

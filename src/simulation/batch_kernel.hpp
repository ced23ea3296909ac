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
    std::uint64_t first[batch_words];   // the code is one of the two wanted codes
};

// Codes are compared as 16-bit values; this one no draw produces.
inline constexpr std::uint16_t no_code = 0xffff;

using classify_fn = void (*)(std::uint32_t state, std::uint16_t want, std::uint16_t alt,
                             batch_masks& out);

// Plain C++: runs on every processor.
void classify_portable(std::uint32_t state, std::uint16_t want, std::uint16_t alt,
                       batch_masks& out);

#if defined(__x86_64__) || defined(__i386__)
#define PECKSIM_HAVE_AVX2_KERNEL 1
// Eight lanes of AVX2: call only where the processor has it.
void classify_avx2(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out);
#endif

// True when this processor can run classify_avx2 and step_avx2.
bool avx2_usable();

} // namespace pecksim

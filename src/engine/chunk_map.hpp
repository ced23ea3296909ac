#pragma once

// The counted pecks before every chunk of the cycle of the codes, so that
// a stretch of draws far ahead knows the scrap position it starts in without
// the draws before it being counted: a constant of the generator, counted at
// build time.

#include <cstddef>
#include <cstdint>

#include "simulation/period.hpp"

namespace pecksim {

// A chunk starts at each state whose low half is 0: the low half comes back
// to it after this many draws, and the chunks follow one another round the
// cycle of the codes.
inline constexpr std::uint64_t chunk_draws = std::uint64_t{1} << 16;
inline constexpr std::size_t chunks_per_cycle = draws_per_cycle / chunk_draws;

// The draws from the start of the chunk that holds `state` up to it.
std::uint32_t draws_into_chunk(std::uint32_t state);

// Where a chunk stands among the chunks of the cycle, counted from the one
// that starts at state 0: the state that starts it is `start`, whose bits 31
// and 0 to 15 take no part.
std::uint32_t chunk_index(std::uint32_t start);

// The counted pecks in the `n` chunks from chunk `index` on.
std::uint64_t counted_in_chunks(std::uint32_t index, std::uint64_t n);

// The counted pecks of the chunk that starts at state h << 16, for h below
// chunks_per_cycle.
std::uint32_t chunk_counted(std::uint32_t h);

// The chunks in their order round the cycle, from the one at state 0: each
// one's place, by bits 16 to 30 of its start, and the counted pecks before
// each place. Counted at build time (count_chunks.cpp).
struct chunk_order {
    std::uint16_t index[chunks_per_cycle];
    std::uint32_t before[chunks_per_cycle + 1];
};
extern const chunk_order cycle_chunks;

} // namespace pecksim

#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.hpp"
#include "engine/kernel.hpp"

namespace pecksim {

// Stretches of the upcoming sequence stepped apart, each from its own jumped
// state, on other threads. The chunk map gives each the scrap position it
// starts in, so that each is stepped as the engine steps its own draws, and
// only taking the results in order needs the engine.

// What every segment of one split shares. Segment i starts i whole segments
// after `state`.
struct segment_plan {
    batch_engine engine; // its target, read only
    const kernel* kind;  // the kernel that steps and counts
    const bool* abandon; // read as an atomic: the segment is no longer wanted
    std::uint32_t state;
    std::uint32_t batches; // per segment
    // The chunk that holds the first segment's start, its place among the
    // chunks, the scrap position at its start, and the draws from it.
    std::uint32_t chunk;
    std::uint32_t chunk_phase;
    std::uint32_t offset;
};

// Splits segments off the engine at its place: each of `batches` batches.
segment_plan plan_segments(const batch_engine& e, const kernel& k, std::uint32_t batches,
                           const bool* abandon);

// The scrap position at the start of segment `index`, from the chunk map.
std::uint32_t segment_phase(const segment_plan& plan, std::uint64_t index);

// One segment stepped: its counted pecks, or where a match in it begins.
struct segment_result {
    std::uint32_t phase;   // the scrap position it was stepped from
    std::uint32_t counted; // the whole segment's counted pecks, when found is false
    bool found;            // a block that matches begins in it
    std::uint32_t batch;   // then a batch before the block's, to step from
    std::uint32_t before;  // and the segment's counted pecks before that batch
    std::uint32_t stepped; // batches stepped here, up to the match or the end
};

// Steps segment `index` of a plan, as far as the first match that begins in
// it; until the segment is no longer wanted.
void step_segment(const segment_plan& plan, std::uint64_t index, segment_result& out);

// The counted pecks among the `n` draws after `state`, by the kernel.
std::uint64_t counted_draws(const kernel& k, std::uint32_t state, std::uint64_t n);

} // namespace pecksim

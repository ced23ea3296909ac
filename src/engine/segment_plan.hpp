#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.hpp"
#include "engine/kernel.hpp"

namespace pecksim {

// Stretches of the upcoming sequence classified apart, each from its own
// jumped state, on other threads: what a segment holds does not depend on the
// phase it starts in, so only taking the results in order needs the engine.

// Starts of blocks a segment may hold are kept up to this many; a segment with
// more is stepped batch by batch, which only a target of one or two letters needs.
inline constexpr std::size_t segment_starts = 512;

// What every segment of one split shares. Segment i starts i whole segments
// after `state`.
struct segment_plan {
    batch_engine engine; // its target and first two characters, read only
    segment_fn segment;  // the kernel's own loop
    const bool* abandon; // read as an atomic: the segment is no longer wanted
    std::uint32_t state;
    std::uint32_t batches; // per segment
};

// One segment, whatever its phase: its counted pecks, and the first
// characters whose following pecks spell the rest of the target.
struct segment_result {
    std::uint32_t counted;
    std::uint32_t found;                  // may exceed segment_starts: then not all are kept
    std::uint32_t rank[segment_starts];   // among the segment's counted pecks, rising
    std::uint32_t batch[segment_starts];  // the batch to step each one from: the one before its own
    std::uint32_t before[segment_starts]; // the segment's counted pecks before that batch
};

// A segment's counted pecks before the batch at hand, and its starts found so far.
struct segment_tally {
    std::uint32_t counted;
    std::uint32_t found;
    std::uint32_t batch;   // the batch at hand
    std::uint32_t earlier; // counted pecks before the batch before it
};

// Keeps those of a batch's first characters that the pecks after them
// complete as the target: given the followers that the second character
// accepts, or (for a target of one letter) all of them. The kernels' segment
// loops call these for the batches that may hold one.
void look_at_starts(const segment_plan& plan, const batch_masks& m, const followers& next,
                    std::uint32_t batch_state, segment_tally& t, segment_result& out);
void look_at_each_start(const segment_plan& plan, const batch_masks& m, std::uint32_t batch_state,
                        segment_tally& t, segment_result& out);

} // namespace pecksim

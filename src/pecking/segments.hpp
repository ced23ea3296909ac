#pragma once

// The owner's side of the segments: the plan it splits off the engine, the
// results it passes over in order, and the places it goes back to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/segment_plan.hpp"

namespace pecksim {

// Where the engine stands between batches, with its replay marks: enough to
// go back and step a segment that was passed over whole.
struct engine_point {
    engine_position here;
    replay_mark latest;
    replay_mark earlier;
};

inline engine_point point_of(const batch_engine& e) {
    return {e, e.latest, e.earlier};
}
void go_back(batch_engine& e, const engine_point& p);

// Segments may be split off only while no match is known to be under way.
inline bool splittable(const batch_engine& e) {
    return e.match_at == 0;
}
// Segments are split off where the draws into a chunk are fewer than a
// batch, so that a segment of whole chunks finds its place in the chunk map
// by counting less than a batch: the batches to step first.
std::uint32_t batches_to_chunk_start(const batch_engine& e, std::uint32_t segment_batches);

// Counts the segment that follows the engine's draws, as one long batch, up to
// a batch before the block that matches in it: the batches passed over, all
// of them when none matches. None when the segment was stepped from another
// scrap position than the engine's.
std::uint32_t pass_over(batch_engine& e, const segment_plan& plan, const segment_result& r);

// The plan and the result slots a crew's workers write.
struct segment_ring {
    explicit segment_ring(std::size_t slots) : results(slots) {}
    segment_plan plan{};
    std::vector<segment_result> results;
    bool abandon = false; // set, as an atomic, when the results are no longer wanted
};

inline void step_into(void* ring, std::uint64_t task, std::size_t slot) {
    auto& r = *static_cast<segment_ring*>(ring);
    step_segment(r.plan, task, r.results[slot]);
}

} // namespace pecksim

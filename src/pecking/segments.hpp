#pragma once

// The owner's side of the segments: the plan it splits off the engine, the
// results it passes over in order, and the places it goes back to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/segment_plan.hpp"

namespace pecksim {

// Where the engine stands between batches: enough to go back and step a
// segment that was passed over whole.
struct engine_point {
    std::uint32_t state;
    std::uint32_t phase;
    std::uint64_t drawn;
    std::uint64_t counted;
    replay_mark latest;
    replay_mark earlier;
};

inline engine_point point_of(const batch_engine& e) {
    return {e.state, e.phase, e.drawn, e.counted, e.latest, e.earlier};
}
void go_back(batch_engine& e, const engine_point& p);

// Segments may be split off only while no match is known to be under way.
inline bool splittable(const batch_engine& e) {
    return e.match_at == 0;
}
segment_plan split(const batch_engine& e, const kernel& k, std::uint32_t batches,
                   const bool* abandon);

// Classifies segment `index` of the plan.
void classify_segment(const segment_plan& plan, std::uint64_t index, segment_result& out);

// Counts the segment that follows the engine's draws, as one long batch, up to
// the batch that holds the first of its block starts that may match: the
// batches passed over, all of them when none may. None when it has more
// starts than it kept.
std::uint32_t pass_over(batch_engine& e, const segment_plan& plan, const segment_result& r);

// The plan and the result slots a crew's workers write.
struct segment_ring {
    explicit segment_ring(std::size_t slots) : results(slots) {}
    segment_plan plan{};
    std::vector<segment_result> results;
    bool abandon = false; // set, as an atomic, when the results are no longer wanted
};

inline void classify_into(void* ring, std::uint64_t task, std::size_t slot) {
    auto& r = *static_cast<segment_ring*>(ring);
    classify_segment(r.plan, task, r.results[slot]);
}

} // namespace pecksim

#include "pecking/segments.hpp"

namespace pecksim {

void go_back(batch_engine& e, const engine_point& p) {
    e.state = p.state;
    e.phase = p.phase;
    e.drawn = p.drawn;
    e.counted = p.counted;
    e.latest = p.latest;
    e.earlier = p.earlier;
}

segment_plan split(const batch_engine& e, const kernel& k, std::uint32_t batches,
                   const bool* abandon) {
    return {e, k.segment, abandon, e.state, batches};
}

void classify_segment(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    plan.segment(plan, index, out);
}

namespace {

// Counts `batches` batches holding `counted` pecks as one long batch: a
// stretch that holds a comparison becomes a replay mark.
void pass(batch_engine& e, std::uint64_t batches, std::uint32_t counted) {
    std::uint64_t x = e.phase + std::uint64_t{counted};
    auto k = x / e.modulus;
    mark_comparisons(e, k);
    e.phase = static_cast<std::uint32_t>(x % e.modulus);
    e.counted += counted;
    e.state = jump_ahead(e.state, batches * batch_draws);
    e.drawn += batches * batch_draws;
}

} // namespace

std::uint32_t pass_over(batch_engine& e, const segment_plan& plan, const segment_result& r) {
    if (r.found > segment_starts) {
        return 0;
    }
    // Rank in the segment of its first block start.
    std::uint32_t start = e.phase == 0 ? 0 : e.modulus - e.phase;
    for (std::uint32_t i = 0; i < r.found; ++i) {
        if (r.rank[i] >= start && (r.rank[i] - start) % e.modulus == 0) {
            pass(e, r.batch[i], r.before[i]);
            return r.batch[i];
        }
    }
    pass(e, plan.batches, r.counted);
    return plan.batches;
}

} // namespace pecksim

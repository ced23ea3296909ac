#include "pecking/segments.hpp"

#include "engine/chunk_map.hpp"

namespace pecksim {

void go_back(batch_engine& e, const engine_point& p) {
    static_cast<engine_position&>(e) = p.here;
    e.latest = p.latest;
    e.earlier = p.earlier;
}

std::uint32_t batches_to_chunk_start(const batch_engine& e, std::uint32_t segment_batches) {
    constexpr std::uint32_t batches_per_chunk = chunk_draws / batch_draws;
    if (segment_batches % batches_per_chunk != 0) {
        // Each segment counts its own way into its chunk.
        return 0;
    }
    auto batches_in = draws_into_chunk(e.state) / batch_draws;
    return (batches_per_chunk - batches_in) % batches_per_chunk;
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
    if (r.phase != e.phase) {
        return 0;
    }
    if (r.found) {
        pass(e, r.batch, r.before);
        return r.batch;
    }
    pass(e, plan.batches, r.counted);
    return plan.batches;
}

} // namespace pecksim

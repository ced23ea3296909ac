#include "engine/segment_plan.hpp"

#include "engine/chunk_map.hpp"

namespace pecksim {

namespace {

// Batches stepped between looks at the abandon flag: about 16,000 draws.
constexpr std::uint32_t batches_per_look = 64;

// The state that starts the chunk `offset` draws before `state`.
std::uint32_t chunk_start(std::uint32_t state, std::uint32_t offset) {
    return jump_ahead(state, (std::uint64_t{1} << 32) - offset);
}

std::uint32_t popcount_below(const batch_masks& m, std::uint64_t n) {
    std::uint32_t c = 0;
    for (std::size_t w = 0; w < batch_words && n > w * mask_bits; ++w) {
        auto bits = m.counted[w];
        if (n < (w + 1) * mask_bits) {
            bits &= (std::uint64_t{1} << (n % mask_bits)) - 1;
        }
        c += static_cast<std::uint32_t>(__builtin_popcountll(bits));
    }
    return c;
}

} // namespace

std::uint64_t counted_draws(const kernel& k, std::uint32_t state, std::uint64_t n) {
    const auto none = make_first_char(no_code, no_code);
    draw_lanes l;
    seed_lanes(l, state);
    batch_masks m;
    std::uint64_t counted = 0;
    for (; n != 0; n -= n < batch_draws ? n : batch_draws) {
        k.classify(l, none, m);
        counted += popcount_below(m, n);
    }
    return counted;
}

segment_plan plan_segments(const batch_engine& e, const kernel& k, std::uint32_t batches,
                           const bool* abandon) {
    auto offset = draws_into_chunk(e.state);
    auto start = chunk_start(e.state, offset);
    auto before = static_cast<std::uint32_t>(counted_draws(k, start, offset) % e.modulus);
    auto phase = (e.phase + e.modulus - before) % e.modulus;
    return {e, &k, abandon, e.state, batches, chunk_index(start), phase, offset};
}

std::uint32_t segment_phase(const segment_plan& plan, std::uint64_t index) {
    const std::uint64_t from = index * plan.batches * batch_draws;
    auto state = jump_ahead(plan.state, from);
    auto offset = draws_into_chunk(state);
    // Whole chunks from the first segment's chunk to this one's, then the
    // draws into this one.
    auto chunks = (from + plan.offset - offset) / chunk_draws;
    auto counted = counted_in_chunks(plan.chunk, chunks) +
                   counted_draws(*plan.kind, chunk_start(state, offset), offset);
    return static_cast<std::uint32_t>((plan.chunk_phase + counted) % plan.engine.modulus);
}

void step_segment(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    batch_engine e = plan.engine;
    e.state = jump_ahead(plan.state, index * plan.batches * batch_draws);
    e.phase = segment_phase(plan, index);
    e.drawn = 0;
    e.counted = 0;
    e.match_at = 0;
    seed_lanes(e.lanes, e.state);
    // The result is written as the segment ends, not as it goes: the slots
    // of segments stepped at once on other threads share its cache lines.
    segment_result r{};
    r.phase = e.phase;
    // The batch a match found in a group is stepped from: the start of the
    // group before, so that the comparison before the block is stepped too.
    std::uint32_t from = 0;
    std::uint64_t before = 0;
    for (std::uint32_t b = 0; b < plan.batches;) {
        if (__atomic_load_n(plan.abandon, __ATOMIC_RELAXED)) {
            out = r;
            return;
        }
        auto group_start = b;
        auto group_before = e.counted;
        auto n = plan.batches - b < batches_per_look ? plan.batches - b : batches_per_look;
        plan.kind->step(e, n);
        r.stepped = b + n;
        if (e.match_at != 0) {
            r.found = true;
            r.batch = from;
            r.before = static_cast<std::uint32_t>(before);
            out = r;
            return;
        }
        b += n;
        from = group_start;
        before = group_before;
    }
    r.counted = static_cast<std::uint32_t>(e.counted);
    out = r;
}

} // namespace pecksim

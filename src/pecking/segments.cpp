#include "pecking/segments.hpp"

#include "engine/first_before.hpp"

namespace pecksim {

namespace {

// Counted pecks of the batch before draw `at`.
std::uint32_t rank_of(const batch_masks& m, std::size_t at) {
    std::uint32_t r = 0;
    for (std::size_t w = 0; w < at / mask_bits; ++w) {
        r += static_cast<std::uint32_t>(__builtin_popcountll(m.counted[w]));
    }
    auto low = m.counted[at / mask_bits] & ((std::uint64_t{1} << (at % mask_bits)) - 1);
    return r + static_cast<std::uint32_t>(__builtin_popcountll(low));
}

// Keeps the first character at draw `at` of the batch if the pecks after it
// spell the rest of the target.
void try_start(const segment_plan& plan, const batch_masks& m, std::uint32_t batch_state,
               std::size_t at, segment_tally& t, segment_result& out) {
    if (verify(plan.target, jump(batch_state, at + 1), 1) == 0) {
        return;
    }
    if (t.found < segment_starts) {
        out.rank[t.found] = t.counted + rank_of(m, at);
        // Stepping starts a batch early, so that the comparison just before
        // the block is stepped too and the replay marks lie close by.
        out.batch[t.found] = t.batch == 0 ? 0 : t.batch - 1;
        out.before[t.found] = t.batch == 0 ? 0 : t.earlier;
    }
    ++t.found;
}

} // namespace

// The followers come sifted: those the target's second character accepts.
void look_at_starts(const segment_plan& plan, const batch_masks& m, const followers& next,
                    std::uint32_t batch_state, segment_tally& t, segment_result& out) {
    for (std::size_t w = 0; w < batch_words; ++w) {
        for (auto r = next.next[w]; r != 0; r &= r - 1) {
            auto q = w * mask_bits + static_cast<unsigned>(__builtin_ctzll(r));
            try_start(plan, m, batch_state, first_before(m, q), t, out);
        }
    }
    if (next.past_end) {
        // Its follower lies in the next batch: verified from its state.
        try_start(plan, m, batch_state, first_before(m, batch_draws), t, out);
    }
}

void look_at_each_start(const segment_plan& plan, const batch_masks& m, std::uint32_t batch_state,
                        segment_tally& t, segment_result& out) {
    for (std::size_t w = 0; w < batch_words; ++w) {
        for (auto f = m.first[w] & m.counted[w]; f != 0; f &= f - 1) {
            try_start(plan, m, batch_state,
                      w * mask_bits + static_cast<unsigned>(__builtin_ctzll(f)), t, out);
        }
    }
}

std::uint32_t lead_for(const batch_engine& e) {
    // A block of L letters matches with odds (2/95)^L and takes L + 1 counted
    // pecks, about 4/3 draws each; eight times the mean leaves a tail of e^-8.
    double draws = 8.0 * (e.len + 1) * 4.0 / 3.0;
    for (std::uint32_t i = 0; i < e.len && draws <= 0x1p23; ++i) {
        draws *= 95.0 / 2.0;
    }
    if (draws > 0x1p23) {
        // A match is unlikely before the crew's first segments come back, and
        // every draw made alone is made at a fraction of the crew's rate.
        return 0;
    }
    constexpr double least = 0x1p20 / batch_draws;
    auto batches = draws / batch_draws;
    return static_cast<std::uint32_t>(batches < least ? least : batches);
}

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
    if (k != 0) {
        const replay_mark now{e.state, e.phase, e.drawn, e.counted};
        e.earlier = k == 1 ? e.latest : now;
        e.latest = now;
    }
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

#pragma once

// A segment classified on its own, for the pecking threads.

#include "engine/kernels/generic/adapters-inl.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"
#include "engine/kernels/generic/masks-inl.hpp"
#include "engine/segment_plan.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// The segment's batches, each classified into masks and looked at by
// look(masks, batch_state), then counted; until the segment is no longer wanted.
template <class Look>
[[gnu::always_inline]] inline void each_batch(const segment_plan& plan, draw_lanes& l,
                                              segment_tally& t, Look&& look) {
    batch_masks m;
    for (std::uint32_t b = 0; b < plan.batches; ++b) {
        if (__atomic_load_n(plan.abandon, __ATOMIC_RELAXED)) {
            return;
        }
        t.batch = b;
        look(m, l.state);
        t.earlier = t.counted;
        t.counted += count_all(m);
    }
}

// Most first characters are let down by the counted peck after them: the
// same draws classified for the second character find those few that are
// not, by masks alone. `both` classifies a batch for the two (with_kinds_fixed).
template <class Both>
[[gnu::always_inline]] inline void classify_pairs(const segment_plan& plan, Both&& both,
                                                  draw_lanes& l, segment_tally& t,
                                                  segment_result& out) {
    batch_masks second;
    followers next;
    each_batch(plan, l, t, [&](batch_masks& m, std::uint32_t batch_state) {
        both(l, &m, &second, 1);
        if (find_followers(m, second.first, next)) {
            look_at_starts(plan, m, next, batch_state, t, out);
        }
    });
}

// A target of one letter, or none to look for: every first character is tried.
template <class Classifier>
inline void classify_singly(const segment_plan& plan, draw_lanes& l, segment_tally& t,
                            segment_result& out) {
    const bool looking = plan.engine.first.pattern.kind != byte_pattern::none;
    each_batch(plan, l, t, [&](batch_masks& m, std::uint32_t batch_state) {
        Classifier::classify(l, plan.engine.first, m);
        if (looking) {
            look_at_each_start(plan, m, batch_state, t, out);
        }
    });
}

// Classifier is a type with a static classify(lanes, first, masks), inlined here.
template <class Classifier>
void classify_with(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    draw_lanes l;
    seed_lanes(l, jump_ahead(plan.state, index * plan.batches * batch_draws));
    segment_tally t{0, 0, 0, 0};
    const auto& e = plan.engine;
    if (e.first.pattern.kind != byte_pattern::none && e.len >= 2) {
        with_kinds_fixed<Classifier>(e.first, e.second,
                                     [&](auto&& both) { classify_pairs(plan, both, l, t, out); });
    } else {
        classify_singly<Classifier>(plan, l, t, out);
    }
    out.counted = t.counted;
    out.found = t.found;
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

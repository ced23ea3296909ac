#pragma once

// A segment classified on its own, for the pecking threads.

#include "engine/kernels/generic/adapters-inl.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"
#include "engine/kernels/generic/masks-inl.hpp"
#include "engine/segment_plan.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// Classifier is a type with a static classify(lanes, first, masks), inlined here.
// Most first characters are let down by the counted peck after them: the
// same draws classified for the second character find those few that are
// not, by masks alone.
template <class Classifier>
void classify_with(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    draw_lanes l;
    seed_lanes(l, jump_ahead(plan.state, index * plan.batches * batch_draws));
    batch_masks m;
    batch_masks second;
    followers next;
    segment_tally t{0, 0, 0, 0};
    const bool one_letter = plan.engine.len < 2;
    const bool looking = plan.engine.first.pattern.kind != byte_pattern::none;
    for (std::uint32_t b = 0; b < plan.batches; ++b) {
        if (__atomic_load_n(plan.abandon, __ATOMIC_RELAXED)) {
            return;
        }
        t.batch = b;
        auto batch_state = l.state;
        if (looking && !one_letter) {
            classify_both<Classifier>(l, plan.engine.first, plan.engine.second, m, second);
            if (find_followers(m, second.first, next)) {
                look_at_starts(plan, m, next, batch_state, t, out);
            }
        } else {
            Classifier::classify(l, plan.engine.first, m);
            if (looking) {
                look_at_each_start(plan, m, batch_state, t, out);
            }
        }
        t.earlier = t.counted;
        t.counted += count_all(m);
    }
    out.counted = t.counted;
    out.found = t.found;
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

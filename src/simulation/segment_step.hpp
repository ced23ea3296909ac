#pragma once

// A segment classified on its own, included by each kernel's translation unit
// inside its target region after the batch step, under the same rules: internal
// linkage, no library template, bits counted with the builtins.

#include "simulation/segments.hpp"

namespace pecksim {
namespace {

// Finds the counted peck that follows each first character of the batch, for
// all of them at once: a carry through the draws that do not count, from the
// draw after each one, stops at the next that does. `past_end` when the last
// first character has none in the batch.
inline void find_followers(const batch_masks& m, followers& out) {
    std::uint64_t shifted_out = 0;
    bool carry = false;
    for (std::size_t w = 0; w < batch_words; ++w) {
        auto c = m.counted[w];
        auto f = m.first[w] & c;
        auto x = (f << 1) | shifted_out;
        shifted_out = f >> (mask_bits - 1);
        auto gaps = ~c;
        auto sum = gaps + x;
        bool over = sum < gaps;
        auto total = sum + static_cast<std::uint64_t>(carry);
        carry = over || total < sum;
        out.next[w] = total & c;
    }
    out.past_end = carry || shifted_out != 0;
}

// Kernel is a type with a static classify(lanes, first, masks), inlined here.
// Most first characters are let down by the counted peck after them: the
// same draws classified for the second character find those few that are
// not, by masks alone.
template <class Kernel>
void classify_with(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    draw_lanes l;
    seed_lanes(l, jump_ahead(plan.state, index * plan.batches * batch_draws));
    batch_masks m;
    batch_masks second;
    followers next;
    segment_tally t{0, 0, 0, 0};
    const bool one_letter = plan.target.len < 2;
    for (std::uint32_t b = 0; b < plan.batches; ++b) {
        if (__atomic_load_n(plan.abandon, __ATOMIC_RELAXED)) {
            return;
        }
        t.batch = b;
        auto batch_state = l.state;
        auto again = l;
        Kernel::classify(l, plan.target.first, m);
        std::uint64_t any = 0;
        for (auto f : m.first) {
            any |= f;
        }
        if (any != 0 && one_letter) {
            look_at_each_start(plan, m, batch_state, t, out);
        } else if (any != 0) {
            Kernel::classify(again, plan.second, second);
            find_followers(m, next);
            std::uint64_t kept = 0;
            for (std::size_t w = 0; w < batch_words; ++w) {
                next.next[w] &= second.first[w];
                kept |= next.next[w];
            }
            if (kept != 0 || next.past_end) {
                look_at_starts(plan, m, next, batch_state, t, out);
            }
        }
        t.earlier = t.counted;
        for (auto c : m.counted) {
            t.counted += static_cast<std::uint32_t>(__builtin_popcountll(c));
        }
    }
    out.counted = t.counted;
    out.found = t.found;
}

} // namespace
} // namespace pecksim

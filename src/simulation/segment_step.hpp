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
// Only those whose peck the second character accepts (bits of `second`) are
// kept; true when any is, or the last has none in the batch. Words are read
// as the kernel wrote them, one at a time: a wide read of words just stored
// would wait for the stores.
inline bool find_followers(const batch_masks& m, const std::uint64_t (&second)[batch_words],
                           followers& out) {
    std::uint64_t shifted_out = 0;
    std::uint64_t kept = 0;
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
        out.next[w] = total & c & second[w];
        kept |= out.next[w];
    }
    out.past_end = carry || shifted_out != 0;
    return kept != 0 || out.past_end;
}

// The masks of both characters: in one pass where the kernel can, else in two.
template <class Kernel>
[[gnu::always_inline]] inline void classify_both(draw_lanes& l, const first_char& first,
                                                 const first_char& second, batch_masks& m,
                                                 batch_masks& also) {
    if constexpr (requires { Kernel::classify_both(l, first, second, m, also); }) {
        Kernel::classify_both(l, first, second, m, also);
    } else {
        auto again = l;
        Kernel::classify(l, first, m);
        Kernel::classify(again, second, also);
    }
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
    const bool looking = plan.target.first.pattern.kind != byte_pattern::none;
    for (std::uint32_t b = 0; b < plan.batches; ++b) {
        if (__atomic_load_n(plan.abandon, __ATOMIC_RELAXED)) {
            return;
        }
        t.batch = b;
        auto batch_state = l.state;
        if (looking && !one_letter) {
            classify_both<Kernel>(l, plan.target.first, plan.second, m, second);
            if (find_followers(m, second.first, next)) {
                look_at_starts(plan, m, next, batch_state, t, out);
            }
        } else {
            Kernel::classify(l, plan.target.first, m);
            if (looking) {
                look_at_each_start(plan, m, batch_state, t, out);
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

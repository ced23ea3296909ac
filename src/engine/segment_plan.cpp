#include "engine/segment_plan.hpp"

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
    if (verify(plan.engine, jump(batch_state, at + 1), 1) == 0) {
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

} // namespace pecksim

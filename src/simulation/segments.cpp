#include "simulation/segments.hpp"

namespace pecksim {

namespace {

// Whether the pecks after the first character at bit `bit` of mask word `w`
// spell the rest of the target. Most fail at the next counted peck, so that
// one is found in the masks and its code tested before a full verify.
bool completes(const batch_engine& t, const batch_masks& m, std::size_t w, unsigned bit,
               std::uint32_t batch_state) {
    auto after = w * mask_bits + bit + 1;
    if (t.len >= 2) {
        auto above = bit == mask_bits - 1 ? 0 : m.counted[w] & (~std::uint64_t{0} << (bit + 1));
        auto v = w;
        while (above == 0 && ++v < batch_words) {
            above = m.counted[v];
        }
        if (above != 0) {
            auto at = v * mask_bits + static_cast<unsigned>(__builtin_ctzll(above)) + 1;
            auto code = code_of(jump(batch_state, at));
            if (code != t.want[1] && code != t.alt[1]) {
                return false;
            }
        }
    }
    return verify(t, jump(batch_state, after), 1) != 0;
}

} // namespace

void go_back(batch_engine& e, const engine_point& p) {
    e.state = p.state;
    e.phase = p.phase;
    e.drawn = p.drawn;
    e.counted = p.counted;
    e.latest = p.latest;
    e.earlier = p.earlier;
}

segment_plan split(const batch_engine& e, const kernel& k, std::uint32_t batches) {
    return {e, k.lanes, e.state, batches};
}

void classify_segment(const segment_plan& plan, std::uint64_t index, segment_result& out) {
    draw_lanes l;
    seed_lanes(l, jump_ahead(plan.state, index * plan.batches * batch_draws));
    batch_masks m;
    std::uint32_t counted = 0;
    std::uint32_t found = 0;
    for (std::uint32_t b = 0; b < plan.batches; ++b) {
        auto batch_state = l.state;
        plan.lanes(l, plan.target.first, m);
        for (std::size_t w = 0; w < batch_words; ++w) {
            auto c = m.counted[w];
            for (auto f = m.first[w] & c; f != 0; f &= f - 1) {
                auto bit = static_cast<unsigned>(__builtin_ctzll(f));
                if (!completes(plan.target, m, w, bit, batch_state)) {
                    continue;
                }
                if (found < segment_starts) {
                    out.rank[found] = counted + static_cast<std::uint32_t>(__builtin_popcountll(
                                                    c & ((std::uint64_t{1} << bit) - 1)));
                }
                ++found;
            }
            counted += static_cast<std::uint32_t>(__builtin_popcountll(c));
        }
    }
    out.counted = counted;
    out.found = found;
}

bool pass_over(batch_engine& e, const segment_plan& plan, const segment_result& r) {
    if (r.found > segment_starts) {
        return false;
    }
    // Rank in the segment of its first block start.
    std::uint32_t start = e.phase == 0 ? 0 : e.modulus - e.phase;
    for (std::uint32_t i = 0; i < r.found; ++i) {
        if (r.rank[i] >= start && (r.rank[i] - start) % e.modulus == 0) {
            return false;
        }
    }
    // As a batch does: a segment that holds a comparison becomes a replay mark.
    std::uint64_t x = e.phase + std::uint64_t{r.counted};
    auto k = x / e.modulus;
    if (k != 0) {
        const replay_mark now{e.state, e.phase, e.drawn, e.counted};
        e.earlier = k == 1 ? e.latest : now;
        e.latest = now;
    }
    e.phase = static_cast<std::uint32_t>(x % e.modulus);
    e.counted += r.counted;
    std::uint64_t draws = std::uint64_t{plan.batches} * batch_draws;
    e.state = jump_ahead(e.state, draws);
    e.drawn += draws;
    return true;
}

} // namespace pecksim

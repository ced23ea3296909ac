#pragma once

// The batch step, included by each kernel's translation unit so that it is
// built with that unit's instruction set. Everything here has internal
// linkage, and counts bits with the builtins: an inline function built for
// AVX2 must not stand in for the portable one at link time.

#include "simulation/batch.hpp"

namespace pecksim {
namespace {

inline std::uint32_t advance(std::uint32_t state, std::size_t k) {
    return jumps.mul[k] * state + jumps.add[k];
}

inline std::uint32_t quotient(const batch_engine& e, std::uint32_t x) {
    return static_cast<std::uint32_t>((x * e.inverse) >> 32);
}

inline std::uint32_t code_of(std::uint32_t state) {
    return ((state >> 16) & 0x7fffu) % static_cast<std::uint32_t>(peck_codes);
}

inline bool accepts(const batch_engine& e, std::size_t pos, std::uint32_t code) {
    return code == e.want[pos] || code == e.alt[pos];
}

// Steps on from a block whose first `pos` characters match: the number of draws
// up to the comparison that finds the match, or 0 at the first wrong peck.
inline std::uint64_t verify(const batch_engine& e, std::uint32_t s, std::uint32_t pos) {
    for (std::uint64_t n = 1;; ++n) {
        s = s * rand_multiplier + rand_increment;
        auto code = code_of(s);
        if (code < first_counted) {
            continue;
        }
        if (pos == e.len) {
            return n;
        }
        if (!accepts(e, pos, code)) {
            return 0;
        }
        ++pos;
    }
}

// Candidates are pecks of the target's first character; one is a block start
// when its rank among the counted pecks brings the phase to a multiple of L + 1.
// `before` counts the batch's pecks ahead of this mask word. Returns the draws
// from the batch start to the end of a match, or 0.
inline std::uint64_t scan(const batch_engine& e, std::uint64_t counted_mask,
                          std::uint64_t first_mask, std::size_t offset, std::uint32_t before) {
    for (auto f = first_mask; f != 0; f &= f - 1) {
        auto bit = static_cast<unsigned>(__builtin_ctzll(f));
        auto rank = static_cast<std::uint32_t>(
            __builtin_popcountll(counted_mask & ((std::uint64_t{1} << bit) - 1)));
        auto x = e.phase + before + rank;
        if (x != quotient(e, x) * e.modulus) {
            continue;
        }
        auto after = offset + bit + 1;
        auto n = verify(e, advance(e.state, after), 1);
        if (n != 0) {
            return after + n;
        }
    }
    return 0;
}

// The first match in the batch: draws from its start to the match, or 0.
inline std::uint64_t look(const batch_engine& e, const batch_masks& m) {
    std::uint32_t before = 0;
    for (std::size_t w = 0; w < batch_words; ++w) {
        auto c = static_cast<std::uint32_t>(__builtin_popcountll(m.counted[w]));
        auto first = m.first[w] & m.counted[w];
        // Rank of the first block start in this word; for a long target most
        // words hold none and are passed over without looking at their candidates.
        auto x = e.phase + before;
        auto r = x - quotient(e, x) * e.modulus;
        auto start = r == 0 ? 0 : e.modulus - r;
        if (first != 0 && start < c) {
            auto hit = scan(e, m.counted[w], first, w * mask_bits, before);
            if (hit != 0) {
                return hit;
            }
        }
        before += c;
    }
    return 0;
}

// Counts a batch of `c` pecks; a batch that holds a comparison becomes a replay mark.
inline void account(batch_engine& e, std::uint32_t c) {
    auto x = e.phase + c;
    auto k = quotient(e, x);
    if (k != 0) {
        replay_mark m{e.state, e.phase, e.drawn, e.counted};
        e.earlier = k >= 2 ? m : e.latest;
        e.latest = m;
    }
    e.phase = x - k * e.modulus;
    e.counted += c;
}

template <classify_fn Classify> bool step_with(batch_engine& e) {
    batch_masks m;
    Classify(e.state, e.want0, e.alt0, m);
    if (e.match_at == 0) {
        auto hit = look(e, m);
        if (hit != 0) {
            e.match_at = e.drawn + hit;
        }
    }
    std::uint64_t n = batch_draws;
    if (e.match_at != 0 && e.match_at - e.drawn < n) {
        // The batch ends with the match.
        n = e.match_at - e.drawn;
        for (std::size_t w = 0; w < batch_words; ++w) {
            auto from = w * mask_bits;
            auto keep = n <= from ? 0 : n - from;
            if (keep < mask_bits) {
                m.counted[w] &= (std::uint64_t{1} << keep) - 1;
            }
        }
    }
    std::uint32_t c = 0;
    for (auto cnt : m.counted) {
        c += static_cast<std::uint32_t>(__builtin_popcountll(cnt));
    }
    account(e, c);
    e.state = advance(e.state, n);
    e.drawn += n;
    return e.drawn == e.match_at;
}

} // namespace
} // namespace pecksim

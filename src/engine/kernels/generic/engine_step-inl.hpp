#pragma once

// The batch step: the strategies that look for a match in a batch, and
// the counting of the batch that follows.

#include "engine/engine.hpp"
#include "engine/kernels/generic/adapters-inl.hpp"
#include "engine/kernels/generic/group_step-inl.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"
#include "engine/kernels/generic/masks-inl.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

inline std::uint32_t quotient(const batch_engine& e, std::uint32_t x) {
    return static_cast<std::uint32_t>((x * e.inverse) >> 32);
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
        auto n = verify(e, jump(e.state, after), 1);
        if (n != 0) {
            return after + n;
        }
    }
    return 0;
}

// The first match in the batch: draws from its start to the match, or 0 with
// the batch's pecks in `before`.
inline std::uint64_t look(const batch_engine& e, const batch_masks& m, std::uint32_t& before) {
    before = 0;
#pragma GCC unroll 4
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

// For a long target block starts are rarer than first characters: each one is
// found by its rank among the counted pecks. A batch of a 208-letter target
// holds one nearly always and two almost never, so the first is worked out
// without a branch and the others only when there are some.
// `before` holds the batch's pecks ahead of each mask word, and all of them last.
template <class Select>
[[gnu::always_inline]] inline std::uint64_t
look_by_rank(const batch_engine& e, const batch_masks& m,
             const std::uint32_t (&before)[batch_words + 1]) {
    // Rank in this batch of the first counted peck that begins a block.
    std::uint32_t rank = e.phase == 0 ? 0 : e.modulus - e.phase;
    std::uint64_t after = 0;
    for (bool hit = rank_is_first<Select>(m, before, rank, after);;) {
        if (hit) {
            auto n = verify(e, jump(e.state, after), 1);
            if (n != 0) {
                return after + n;
            }
        }
        rank += e.modulus;
        if (rank >= before[batch_words]) {
            return 0;
        }
        hit = rank_is_first<Select>(m, before, rank, after);
    }
}

// Targets whose blocks are longer than this are looked for by rank: their
// blocks are longer than a mask word.
inline constexpr std::uint32_t rank_modulus = 64;

// Counts a batch of `c` pecks.
inline void account(batch_engine& e, std::uint32_t c) {
    auto x = e.phase + c;
    auto k = quotient(e, x);
    mark_comparisons(e, k);
    e.phase = x - k * e.modulus;
    e.counted += c;
}

// Counts the batch the masks stand for, up to a match that ends it; true when it does.
inline bool finish(batch_engine& e, batch_masks& m) {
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
    account(e, count_all(m));
    e.state = jump(e.state, n);
    e.drawn += n;
    return e.drawn == e.match_at;
}

// Ends a batch looked at: at the match `hit` draws from its start, where it
// has one, or else whole with its `counted` pecks, the lanes already on the next.
[[gnu::always_inline]] inline bool end_batch(batch_engine& e, batch_masks& m, std::uint64_t hit,
                                             std::uint32_t counted) {
    if (hit != 0) {
        e.match_at = e.drawn + hit;
        return finish(e, m);
    }
    account(e, counted);
    e.state = e.lanes.state;
    e.drawn += batch_draws;
    return false;
}

// Counts a batch with no match as a whole, the lanes already past it.
inline void pass_batch(batch_engine& e, std::uint32_t counted) {
    account(e, counted);
    e.state = jump(e.state, batch_draws);
    e.drawn += batch_draws;
}

// Up to Group batches of a long target with no match known, taken from
// `batches`, fewer at a match; true at a match that ends one. `classify`
// fills the masks of several at once (with_kind_fixed), so that the lanes
// stay in registers and no call stands between them; after a match, the
// lanes have gone past it and are seeded again.
template <class Select, std::uint32_t Group, class Classify>
[[gnu::always_inline]] inline bool long_batches(batch_engine& e, std::uint32_t& batches,
                                                Classify& classify) {
    batch_masks m[Group];
    const std::uint32_t n = batches < Group ? batches : Group;
    classify(e.lanes, m, n);
    for (std::uint32_t b = 0; b < n; ++b) {
        --batches;
        std::uint32_t before[batch_words + 1];
        count_before(m[b], before);
        auto hit = look_by_rank<Select>(e, m[b], before);
        if (hit != 0) {
            e.match_at = e.drawn + hit;
            return finish(e, m[b]);
        }
        pass_batch(e, before[batch_words]);
    }
    return false;
}

// The first character at draw `at`: the draws from the batch start to the
// match it begins, or 0 when it begins no block or its block misses.
inline std::uint64_t try_block(const batch_engine& e, const batch_masks& m,
                               const std::uint32_t (&before)[batch_words + 1], std::size_t at) {
    auto x = e.phase + rank_at(m, before, at);
    if (x != quotient(e, x) * e.modulus) {
        return 0;
    }
    auto n = verify(e, jump(e.state, at + 1), 1);
    return n == 0 ? 0 : at + 1 + n;
}

// Only the first characters whose next peck is the second are tried, in draw
// order; the last may have its next peck in the next batch.
inline std::uint64_t look_at_followers(const batch_engine& e, const batch_masks& m,
                                       const followers& next,
                                       const std::uint32_t (&before)[batch_words + 1]) {
    for (std::size_t w = 0; w < batch_words; ++w) {
        for (auto r = next.next[w]; r != 0; r &= r - 1) {
            auto q = w * mask_bits + static_cast<unsigned>(__builtin_ctzll(r));
            auto hit = try_block(e, m, before, first_before(m, q));
            if (hit != 0) {
                return hit;
            }
        }
    }
    return next.past_end ? try_block(e, m, before, first_before(m, batch_draws)) : 0;
}

// The first match in a batch of a short target, or 0, from the masks of
// both characters. A first character is let down by the peck after it far
// more often than it misses its block: testing that peck by masks alone
// leaves almost no candidate, and no branch taken at random.
inline std::uint64_t paired_hit(const batch_engine& e, const batch_masks& m,
                                const batch_masks& second) {
    followers next;
    if (!find_followers(m, second.first, next)) {
        return 0;
    }
    // Seldom: the pecks ahead of each word are counted only for a candidate.
    std::uint32_t before[batch_words + 1];
    count_before(m, before);
    return look_at_followers(e, m, next, before);
}

// A batch of a short target with no match known, for a kernel that classifies
// both characters in one pass (`both`, as classify_both).
template <class Both> [[gnu::always_inline]] inline bool paired_batch(batch_engine& e, Both& both) {
    batch_masks m;
    batch_masks second;
    both(e.lanes, m, second);
    auto counted = count_all(m);
    return end_batch(e, m, paired_hit(e, m, second), counted);
}

// A paired batch in a function of its own: measured, a loop of them with
// the classifier's loop picked once runs no faster, though it takes fewer
// instructions, where the classifier takes a batch at a time.
template <class Classifier> [[gnu::noinline]] bool paired_one(batch_engine& e) {
    auto both = [&e](draw_lanes& l, batch_masks& m, batch_masks& also) {
        Classifier::classify_both(l, e.first, e.second, m, also);
    };
    return paired_batch(e, both);
}

// Up to Group paired batches with no match known, as long_batches steps
// those of a long target; `both` classifies several (with_kinds_fixed).
template <std::uint32_t Group, class Both>
[[gnu::always_inline]] inline bool paired_batches(batch_engine& e, std::uint32_t& batches,
                                                  Both& both) {
    batch_masks m[Group];
    batch_masks second[Group];
    const std::uint32_t n = batches < Group ? batches : Group;
    both(e.lanes, m, second, n);
    for (std::uint32_t b = 0; b < n; ++b) {
        --batches;
        auto hit = paired_hit(e, m[b], second[b]);
        if (hit != 0) {
            e.match_at = e.drawn + hit;
            return finish(e, m[b]);
        }
        pass_batch(e, count_all(m[b]));
    }
    return false;
}

// Groups of batches, each stepped by `group(batches)`, while no match is
// known; true at a match that ends one.
template <class Group>
[[gnu::always_inline]] inline bool groups_while_unknown(batch_engine& e, std::uint32_t& batches,
                                                        Group&& group) {
    do {
        if (group(batches)) {
            return true;
        }
    } while (batches != 0 && e.match_at == 0);
    return false;
}

// A batch on the way to a known match, or one of a short target for a kernel
// that does not pair characters.
template <class Classifier> bool any_batch(batch_engine& e) {
    batch_masks m;
    if (e.match_at != 0) {
        Classifier::classify(e.lanes, e.none, m);
        return finish(e, m);
    }
    Classifier::classify(e.lanes, e.first, m);
    std::uint32_t c = 0;
    auto hit = look(e, m, c);
    return end_batch(e, m, hit, c);
}

// Up to `batches` batches, fewer at a match, each looked into. A long
// target's batches follow one another in one loop, with the classifier's loop
// picked once for them all.
template <class Classifier, class Select>
[[gnu::always_inline]] inline bool look_into_batches(batch_engine& e, std::uint32_t batches) {
    while (batches != 0) {
        if (e.lanes.state != e.state) {
            // A batch cut short by a match.
            seed_lanes(e.lanes, e.state);
        }
        constexpr std::uint32_t group = group_of<Classifier>();
        if (e.match_at == 0 && e.modulus > rank_modulus) {
            if (with_kind_fixed<Classifier>(e.first, [&](auto&& classify) {
                    return groups_while_unknown(e, batches, [&](std::uint32_t& left) {
                        return long_batches<Select, group>(e, left, classify);
                    });
                })) {
                return true;
            }
            continue;
        }
        if constexpr (pairs_characters<Classifier> && group > 1) {
            if (e.match_at == 0 && e.len >= 2) {
                if (with_kinds_fixed<Classifier>(e.first, e.second, [&](auto&& both) {
                        return groups_while_unknown(e, batches, [&](std::uint32_t& left) {
                            return paired_batches<group>(e, left, both);
                        });
                    })) {
                    return true;
                }
                continue;
            }
        } else if constexpr (pairs_characters<Classifier>) {
            if (e.match_at == 0 && e.len >= 2) {
                --batches;
                if (paired_one<Classifier>(e)) {
                    return true;
                }
                continue;
            }
        }
        --batches;
        if (any_batch<Classifier>(e)) {
            return true;
        }
    }
    return false;
}

// Up to `batches` batches, fewer at a match: in groups passed whole where the
// classifier's lanes and Select serve them, each batch that may hold a match
// looked into alone.
template <class Classifier, class Select>
[[gnu::always_inline]] inline bool step_batches(batch_engine& e, std::uint32_t batches) {
    if constexpr (steps_groups<Classifier, Select>) {
        while (batches != 0) {
            if (e.lanes.state != e.state) {
                seed_lanes(e.lanes, e.state);
            }
            if (groups_serve(e)) {
                batches -= pass_groups<typename Classifier::lanes, Select>(e, batches);
                if (batches == 0) {
                    return false;
                }
            }
            --batches;
            if (look_into_batches<Classifier, Select>(e, 1)) {
                return true;
            }
        }
        return false;
    } else {
        return look_into_batches<Classifier, Select>(e, batches);
    }
}

// One batch, in a function of its own: what a loop of batches would carry
// from one to the next does not fit in the registers of some kernels.
template <class Classifier, class Select> [[gnu::noinline]] bool step_one(batch_engine& e) {
    return step_batches<Classifier, Select>(e, 1);
}

// Up to `batches` batches, fewer at a match. Classifier is a type with a
// static classify(lanes, first, masks), inlined here; Select finds a set bit
// by its rank, as table_select does. A classifier whose lanes fill the
// registers (Classifier::fills_registers) is called a batch at a time.
template <class Classifier, class Select = table_select>
bool step_with(batch_engine& e, std::uint32_t batches) {
    if constexpr (requires { requires Classifier::fills_registers; }) {
        for (; batches != 0; --batches) {
            if (step_one<Classifier, Select>(e)) {
                return true;
            }
        }
        return false;
    } else {
        return step_batches<Classifier, Select>(e, batches);
    }
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

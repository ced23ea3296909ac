#pragma once

// The step over a group of batches with no match known: the masks are read
// word by word as the lanes make them, in registers, nothing called per
// batch; the rare hits are verified after the group, and only the batch of
// a match, or one whose last candidate's next peck lies past the group, is
// left to the batch step that looks into a batch.

#include "engine/engine.hpp"
#include "engine/kernels/generic/adapters-inl.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"
#include "engine/kernels/generic/masks-inl.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// Most batches in a group: what it keeps of each is on the stack.
inline constexpr std::uint32_t most_group_batches = 64;

// The generator moved on by whole batches: k batches after state s, it is
// mul[k] s + add[k].
inline constexpr auto group_jumps =
    make_strides<most_group_batches>(jumps.mul[batch_draws], jumps.add[batch_draws]);

// What a group keeps of each batch it passes, for its replay marks: the
// least the loop can store, the rest worked out for the few batches that
// need it.
struct group_books {
    std::uint32_t start;                           // the state the group follows
    std::uint32_t phase[most_group_batches];       // at the batch's start
    std::uint32_t counted[most_group_batches + 1]; // pecks of the group before it
};

// The state at the start of batch `b`.
inline std::uint32_t state_of(const group_books& books, std::uint32_t b) {
    return group_jumps.mul[b] * books.start + group_jumps.add[b];
}

// The comparisons in batch `b`, of those the group passed.
inline std::uint32_t blocks_in(const batch_engine& e, const group_books& books, std::uint32_t b) {
    return e.blocks_at[books.phase[b] + books.counted[b + 1] - books.counted[b]];
}

// Batches of a group with hits to verify; a group ends when they fill.
inline constexpr std::uint32_t most_hit_batches = 8;

// A batch's hits: block starts on the first character (with a second
// character, the pecks after them that are the second), to be verified.
struct hit_batch {
    std::uint32_t batch;
    std::uint64_t bits[batch_words];
};

// The replay mark at the start of batch `b` of a group that began at `from`.
inline replay_mark mark_of_batch(const engine_position& from, const group_books& books,
                                 std::uint32_t b) {
    return {state_of(books, b), books.phase[b], from.drawn + std::uint64_t{b} * batch_draws,
            from.counted + books.counted[b]};
}

// The replay marks after `passed` batches of a group, as mark_comparisons
// leaves them batch by batch: found from the last batch back, once a group.
inline void mark_group(batch_engine& e, const group_books& books, std::uint32_t passed) {
    std::uint32_t b = passed;
    while (b != 0 && blocks_in(e, books, b - 1) == 0) {
        --b;
    }
    if (b == 0) {
        return;
    }
    const std::uint32_t latest = b - 1;
    if (blocks_in(e, books, latest) >= 2) {
        const replay_mark m = mark_of_batch(e, books, latest);
        copy_mark(e.earlier, m);
        copy_mark(e.latest, m);
        return;
    }
    b = latest;
    while (b != 0 && blocks_in(e, books, b - 1) == 0) {
        --b;
    }
    const replay_mark r = b == 0 ? e.latest : mark_of_batch(e, books, b - 1);
    copy_mark(e.earlier, r);
    const replay_mark l = mark_of_batch(e, books, latest);
    copy_mark(e.latest, l);
}

// The engine moved on past `passed` batches of a group.
inline void pass_group(batch_engine& e, const group_books& books, std::uint32_t passed,
                       std::uint32_t state, std::uint32_t phase, std::uint32_t counted) {
    mark_group(e, books, passed);
    e.state = state;
    e.phase = phase;
    e.drawn += std::uint64_t{passed} * batch_draws;
    e.counted += counted;
}

// The first of a group's hits that completes a match, each verified as a
// block whose first `from` characters match: the engine is moved to the start of its
// batch, the match known; the batches passed before it are returned, or
// `passed` when none matches.
[[gnu::noinline]] inline std::uint32_t verify_hits(batch_engine& e, const group_books& books,
                                                   const hit_batch* hits, std::uint32_t count,
                                                   std::uint32_t passed, std::uint32_t from) {
    for (std::uint32_t i = 0; i < count && hits[i].batch < passed; ++i) {
        const auto b = hits[i].batch;
        for (std::size_t w = 0; w < batch_words; ++w) {
            for (auto h = hits[i].bits[w]; h != 0; h &= h - 1) {
                const auto after = w * mask_bits + static_cast<unsigned>(__builtin_ctzll(h)) + 1;
                const auto n = verify(e, jump(state_of(books, b), after), from);
                if (n != 0) {
                    pass_group(e, books, b, state_of(books, b), books.phase[b], books.counted[b]);
                    e.match_at = e.drawn + after + n;
                    return b;
                }
            }
        }
    }
    return passed;
}

// Up to `batches` batches of the engine, with no match known, passed whole
// up to the batch where one is found to end or begin, which is left to the
// batch step: the batches passed are returned. Block starts are placed by
// depositing the pattern of starts from the phase on the counted pecks; only
// those on the target's first character (Short: followed by its second) are
// kept, and verified after the group.
template <class Lanes, class Select, byte_pattern::kind_t Kind, byte_pattern::kind_t Kind2,
          bool Short>
[[gnu::always_inline]] inline std::uint32_t group_pass(batch_engine& e, std::uint32_t batches) {
    const std::uint32_t n = batches < most_group_batches ? batches : most_group_batches;
    const std::uint64_t* const starts_at = e.starts_at;
    group_books books;
    hit_batch hits[most_hit_batches];
    std::uint32_t hit_count = 0;
    books.start = e.state;
    std::uint32_t phase = e.phase; // at the batch's start
    std::uint32_t before = 0;      // the batch's pecks ahead of the word
    std::uint32_t counted = 0;     // the group's pecks ahead of the batch
    std::uint64_t any = 0;
    std::uint64_t bits[batch_words]; // the batch's hits, kept only when it has some
    std::uint64_t shifted_out = 0;
    unsigned char carry = 0;
    std::uint32_t b = 0;
    auto word = [&](std::size_t w, std::uint64_t c, std::uint64_t f, std::uint64_t f2) {
        const std::uint64_t candidates = Select::deposit(starts_at[phase + before], c) & f;
        std::uint64_t hit = candidates;
        if constexpr (Short) {
            // The counted peck after each: a carry through the draws that
            // do not count, as find_followers finds them.
            const std::uint64_t next = (candidates << 1) | shifted_out;
            shifted_out = candidates >> (mask_bits - 1);
            hit = add_with_carry(~c, next, carry) & c & f2;
        }
        bits[w] = hit;
        any |= hit;
        before += static_cast<std::uint32_t>(__builtin_popcountll(c));
    };
    // A batch left to the batch step is not counted in `b`: the lanes, gone
    // past it, are seeded again there.
    std::uint32_t left = 0;
    auto end = [&] {
        if (any != 0) {
            hit_batch& h = hits[hit_count++];
            h.batch = b;
            for (std::size_t w = 0; w < batch_words; ++w) {
                h.bits[w] = bits[w];
            }
        }
        const bool last = b + 1 == n || hit_count == most_hit_batches;
        if constexpr (Short) {
            // A candidate whose next peck is past the group.
            if (last && (carry | shifted_out) != 0) {
                left = 1;
                return true;
            }
        }
        books.phase[b] = phase;
        books.counted[b] = counted;
        phase = e.phase_at[phase + before];
        counted += before;
        before = 0;
        any = 0;
        ++b;
        return last;
    };
    const auto& p2 = Short ? e.second.pattern : e.first.pattern;
    Lanes::template run_group<Kind, Short, Kind2>(e.lanes, e.first.pattern, p2, n, word, end);
    books.counted[b] = counted;
    e.lanes.state = state_of(books, b + left);
    if (hit_count != 0) {
        const auto passed = verify_hits(e, books, hits, hit_count, b, Short ? 2 : 1);
        if (passed != b) {
            return passed;
        }
    }
    if (b != 0) {
        pass_group(e, books, b, state_of(books, b), phase, counted);
    }
    return b;
}

// A classifier whose lanes step groups, with a Select that deposits bits by rank.
template <class Classifier, class Select>
concept steps_groups = requires {
    requires Classifier::lanes::steps_groups;
}
&&requires(std::uint64_t m) {
    { Select::deposit(m, m) } -> std::same_as<std::uint64_t>;
};

// Whether the group step serves the engine's target: one whose blocks are
// longer than a mask word, or one of two letters or more.
inline bool groups_serve(const batch_engine& e) {
    return e.match_at == 0 && (e.modulus > mask_bits || e.len >= 2);
}

// group_pass with the kinds of the patterns fixed.
template <class Lanes, class Select>
[[gnu::always_inline]] inline std::uint32_t pass_groups(batch_engine& e, std::uint32_t batches) {
    return by_kind(e.first.pattern, [&]<byte_pattern::kind_t Kind>() {
        if (e.modulus > mask_bits) {
            return group_pass<Lanes, Select, Kind, byte_pattern::one, false>(e, batches);
        }
        if (e.second.pattern.kind == byte_pattern::two) {
            return group_pass<Lanes, Select, Kind, byte_pattern::two, true>(e, batches);
        }
        return group_pass<Lanes, Select, Kind, byte_pattern::one, true>(e, batches);
    });
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

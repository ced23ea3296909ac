#pragma once

// The batch step, included by each kernel's translation unit inside its target
// region so that it is built with that unit's instruction set. Everything here
// has internal linkage, calls no library template and counts bits with the
// builtins: nothing built for a vector unit may stand in for portable code at
// link time.

#include "engine/engine.hpp"
#include "engine/first_before.hpp"

// Each unit's copy is in the namespace it names for its instruction set,
// so that a profiler, a debugger or nm tells one kernel's step from another's.
#if !defined(PECKSIM_KERNEL_ISA)
#error "a kernel unit names its instruction set in PECKSIM_KERNEL_ISA first"
#endif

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

// Bit positions of the set bits of each byte value, in order; 0 past the last.
struct byte_select {
    std::uint8_t at[256][8];
};

constexpr byte_select make_byte_select() {
    byte_select t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned k = 0;
        for (unsigned b = 0; b < 8; ++b) {
            if ((v >> b & 1u) != 0) {
                t.at[v][k++] = static_cast<std::uint8_t>(b);
            }
        }
    }
    return t;
}

inline constexpr byte_select byte_bits = make_byte_select(); // 2 KB

// Passes over the low `width` bits of m when they hold k set bits or fewer,
// by masks rather than a branch, which would be taken at random.
inline void select_step(std::uint64_t& m, unsigned& k, unsigned& base, unsigned width) {
    auto low = static_cast<unsigned>(__builtin_popcountll(m & ((std::uint64_t{1} << width) - 1)));
    unsigned up = 0u - static_cast<unsigned>(k >= low);
    k -= low & up;
    m >>= width & up;
    base += width & up;
}

// The k-th (from 0) set bit of m, narrowed to one byte by halves and then read
// from a table (pdep is slow on some processors). Any k gives some bit
// position; only k below the count of m gives the right one.
inline unsigned select_bit(std::uint64_t m, unsigned k) {
    unsigned base = 0;
    select_step(m, k, base, 32);
    select_step(m, k, base, 16);
    select_step(m, k, base, 8);
    return base + byte_bits.at[m & 0xffu][k & 7u];
}

// For a long target block starts are rarer than first characters: each one is
// found by its rank among the counted pecks. A batch of a 208-letter target
// holds one nearly always and two almost never, so the first is worked out
// without a branch and the others only when there are some.
// `before` holds the batch's pecks ahead of each mask word, and all of them last.
// Where the counted peck of rank `rank` in the batch stands: the draws from the
// batch start to it, in `after`; true when it is a first character.
inline bool rank_is_first(const batch_masks& m, const std::uint32_t (&before)[batch_words + 1],
                          std::uint32_t rank, std::uint64_t& after) {
    auto w =
        static_cast<std::size_t>(rank >= before[1]) + (rank >= before[2]) + (rank >= before[3]);
    auto bit = select_bit(m.counted[w], rank - before[w]);
    after = w * mask_bits + bit + 1;
    return (rank < before[batch_words]) & ((m.first[w] >> bit & 1u) != 0);
}

inline std::uint64_t look_by_rank(const batch_engine& e, const batch_masks& m,
                                  const std::uint32_t (&before)[batch_words + 1]) {
    // Rank in this batch of the first counted peck that begins a block.
    std::uint32_t rank = e.phase == 0 ? 0 : e.modulus - e.phase;
    std::uint64_t after = 0;
    for (bool hit = rank_is_first(m, before, rank, after);;) {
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
        hit = rank_is_first(m, before, rank, after);
    }
}

// Targets whose blocks are longer than this are looked for by rank: their
// blocks are longer than a mask word.
inline constexpr std::uint32_t rank_modulus = 64;

// The engine's place as a replay mark, field by field: a mark put together
// elsewhere and copied whole would be read wide from narrow stores just
// made, which waits for them to leave the store queue.
inline void mark_here(replay_mark& m, const batch_engine& e) {
    m.state = e.state;
    m.phase = e.phase;
    m.drawn = e.drawn;
    m.counted = e.counted;
}

// Counts a batch of `c` pecks; a batch that holds a comparison becomes a replay
// mark. A branch costs less here than moving every field by a select.
inline void account(batch_engine& e, std::uint32_t c) {
    auto x = e.phase + c;
    auto k = quotient(e, x);
    if (k != 0) {
        if (k == 1) {
            e.earlier = e.latest;
        } else {
            mark_here(e.earlier, e);
        }
        mark_here(e.latest, e);
    }
    e.phase = x - k * e.modulus;
    e.counted += c;
}

// The batch's pecks ahead of each mask word, and all of them last.
inline void count_before(const batch_masks& m, std::uint32_t (&before)[batch_words + 1]) {
    before[0] = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < batch_words; ++w) {
        before[w + 1] = before[w] + static_cast<std::uint32_t>(__builtin_popcountll(m.counted[w]));
    }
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
    std::uint32_t c = 0;
    for (auto cnt : m.counted) {
        c += static_cast<std::uint32_t>(__builtin_popcountll(cnt));
    }
    account(e, c);
    e.state = jump(e.state, n);
    e.drawn += n;
    return e.drawn == e.match_at;
}

// Ends a batch looked at: at the match `hit` draws from its start, where it
// has one, or else whole with its `counted` pecks, the lanes already on the next.
inline bool end_batch(batch_engine& e, batch_masks& m, std::uint64_t hit, std::uint32_t counted) {
    if (hit != 0) {
        e.match_at = e.drawn + hit;
        return finish(e, m);
    }
    account(e, counted);
    e.state = e.lanes.state;
    e.drawn += batch_draws;
    return false;
}

// A batch of a long target with no match known: its peck count is at hand, and
// the lanes have moved on to the state after it.
template <class Kernel> bool step_long(batch_engine& e) {
    batch_masks m;
    Kernel::classify(e.lanes, e.first, m);
    std::uint32_t before[batch_words + 1];
    count_before(m, before);
    return end_batch(e, m, look_by_rank(e, m, before), before[batch_words]);
}

// A vector kernel has one loop per pattern of the first character (Kind):
// Lanes::run_lanes<Kind, Both, Kind2>(lanes, pattern, masks, pattern2, also)
// fills the masks of the batch the lanes hold and moves the lanes on to the
// next one; with `Both`, the same code bytes are also held against a second
// pattern, of kind `Kind2`, into `also.first`. This picks the loop, so that
// the loop itself tests nothing, and then moves the lanes' state on.
template <class Lanes> struct pattern_kernel {
    [[gnu::always_inline]] static void classify(draw_lanes& l, const first_char& f,
                                                batch_masks& out) {
        switch (f.pattern.kind) {
        case byte_pattern::none:
            Lanes::template run_lanes<byte_pattern::none>(l, f.pattern, out);
            break;
        case byte_pattern::one:
            Lanes::template run_lanes<byte_pattern::one>(l, f.pattern, out);
            break;
        default: // byte_pattern::two, so that every path fills the masks
            Lanes::template run_lanes<byte_pattern::two>(l, f.pattern, out);
            break;
        }
        l.state = jump(l.state, batch_draws);
    }
};

// A kernel whose lanes can also look for a second character in the same pass
// (Lanes::run_lanes<Kind, true, Kind2>): `also.first` gets its masks. The second
// pattern is of kind one or two: nothing to look for is one whose byte no
// draw gives.
template <class Lanes> struct paired_pattern_kernel : pattern_kernel<Lanes> {
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static void with_second(draw_lanes& l, const byte_pattern& p,
                                                   const byte_pattern& p2, batch_masks& out,
                                                   batch_masks& also) {
        if (p2.kind == byte_pattern::two) {
            Lanes::template run_lanes<Kind, true, byte_pattern::two>(l, p, out, &p2, &also);
        } else {
            Lanes::template run_lanes<Kind, true, byte_pattern::one>(l, p, out, &p2, &also);
        }
    }
    [[gnu::always_inline]] static void classify_both(draw_lanes& l, const first_char& f,
                                                     const first_char& second, batch_masks& out,
                                                     batch_masks& also) {
        switch (f.pattern.kind) {
        case byte_pattern::none:
            with_second<byte_pattern::none>(l, f.pattern, second.pattern, out, also);
            break;
        case byte_pattern::one:
            with_second<byte_pattern::one>(l, f.pattern, second.pattern, out, also);
            break;
        default:
            with_second<byte_pattern::two>(l, f.pattern, second.pattern, out, also);
            break;
        }
        l.state = jump(l.state, batch_draws);
    }
};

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
#pragma GCC unroll 4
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

// Where the counted peck at draw `at` of the batch ranks among its pecks.
inline std::uint32_t rank_at(const batch_masks& m, const std::uint32_t (&before)[batch_words + 1],
                             std::size_t at) {
    auto w = at / mask_bits;
    auto low = m.counted[w] & ((std::uint64_t{1} << (at % mask_bits)) - 1);
    return before[w] + static_cast<std::uint32_t>(__builtin_popcountll(low));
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

// A batch of a short target with no match known, for a kernel that classifies
// both characters in one pass. A first character is let down by the peck after
// it far more often than it misses its block: testing that peck by masks alone
// leaves almost no candidate, and no branch taken at random.
template <class Kernel> bool step_paired(batch_engine& e) {
    batch_masks m;
    batch_masks second;
    Kernel::classify_both(e.lanes, e.first, e.second, m, second);
    std::uint32_t counted = 0;
    for (auto c : m.counted) {
        counted += static_cast<std::uint32_t>(__builtin_popcountll(c));
    }
    followers next;
    std::uint64_t hit = 0;
    if (find_followers(m, second.first, next)) {
        // Seldom: the pecks ahead of each word are counted only for a candidate.
        std::uint32_t before[batch_words + 1];
        count_before(m, before);
        hit = look_at_followers(e, m, next, before);
    }
    return end_batch(e, m, hit, counted);
}

template <class Kernel>
concept pairs_characters = requires(draw_lanes& l, const first_char& f, batch_masks& m) {
    Kernel::classify_both(l, f, f, m, m);
};

// Kernel is a type with a static classify(lanes, first, masks), inlined here.
template <class Kernel> bool step_with(batch_engine& e) {
    if (e.lanes.state != e.state) {
        // A batch cut short by a match.
        seed_lanes(e.lanes, e.state);
    }
    if (e.match_at == 0 && e.modulus > rank_modulus) {
        return step_long<Kernel>(e);
    }
    if constexpr (pairs_characters<Kernel>) {
        if (e.match_at == 0 && e.len >= 2) {
            return step_paired<Kernel>(e);
        }
    }
    batch_masks m;
    if (e.match_at != 0) {
        Kernel::classify(e.lanes, e.none, m);
        return finish(e, m);
    }
    Kernel::classify(e.lanes, e.first, m);
    std::uint32_t c = 0;
    auto hit = look(e, m, c);
    return end_batch(e, m, hit, c);
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

#pragma once

// Reading a batch's masks: counts, ranks and the pecks that follow first
// characters.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/kernel.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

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
// from a table, for processors whose pdep is slow or missing. Any k gives
// some bit position; only k below the count of m gives the right one.
struct table_select {
    static unsigned bit(std::uint64_t m, unsigned k) {
        unsigned base = 0;
        select_step(m, k, base, 32);
        select_step(m, k, base, 16);
        select_step(m, k, base, 8);
        return base + byte_bits.at[m & 0xffu][k & 7u];
    }
};

#if defined(__x86_64__)
// A set bit found by its rank with one pdep, for the units built with BMI2,
// on processors where it takes a cycle or so (on some it takes hundreds: the
// table picks the step).
struct pdep_select {
    static unsigned bit(std::uint64_t m, unsigned k) {
        auto one = _pdep_u64(std::uint64_t{1} << (k & 63u), m);
        return static_cast<unsigned>(_tzcnt_u64(one)) & 63u;
    }
    // The set bits of m whose ranks are the set bits of `ranks`.
    static std::uint64_t deposit(std::uint64_t ranks, std::uint64_t m) {
        return _pdep_u64(ranks, m);
    }
};
#endif

// Where the counted peck of rank `rank` in the batch stands: the draws from the
// batch start to it, in `after`; true when it is a first character. Select
// finds a set bit by its rank, as table_select does.
template <class Select>
inline bool rank_is_first(const batch_masks& m, const std::uint32_t (&before)[batch_words + 1],
                          std::uint32_t rank, std::uint64_t& after) {
    auto w =
        static_cast<std::size_t>(rank >= before[1]) + (rank >= before[2]) + (rank >= before[3]);
    auto bit = Select::bit(m.counted[w], rank - before[w]);
    after = w * mask_bits + bit + 1;
    return (rank < before[batch_words]) & ((m.first[w] >> bit & 1u) != 0);
}

// The batch's pecks ahead of each mask word, and all of them last.
inline void count_before(const batch_masks& m, std::uint32_t (&before)[batch_words + 1]) {
    before[0] = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < batch_words; ++w) {
        before[w + 1] = before[w] + static_cast<std::uint32_t>(__builtin_popcountll(m.counted[w]));
    }
}

// The batch's pecks.
inline std::uint32_t count_all(const batch_masks& m) {
    std::uint32_t c = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < batch_words; ++w) {
        c += static_cast<std::uint32_t>(__builtin_popcountll(m.counted[w]));
    }
    return c;
}

// Where the counted peck at draw `at` of the batch ranks among its pecks.
inline std::uint32_t rank_at(const batch_masks& m, const std::uint32_t (&before)[batch_words + 1],
                             std::size_t at) {
    auto w = at / mask_bits;
    auto low = m.counted[w] & ((std::uint64_t{1} << (at % mask_bits)) - 1);
    return before[w] + static_cast<std::uint32_t>(__builtin_popcountll(low));
}

// The counted peck that follows each first character of a batch, kept where
// the target's second character is wanted there; and whether the last first
// character has none in the batch.
struct followers {
    std::uint64_t next[batch_words];
    bool past_end;
};

// The last first character before draw `q` of the batch (a bit number, up
// to the batch's end).
inline std::size_t first_before(const batch_masks& m, std::size_t q) {
    for (std::size_t w = batch_words; w-- > 0;) {
        if (w * mask_bits >= q) {
            continue;
        }
        auto f = m.first[w] & m.counted[w];
        if (q < (w + 1) * mask_bits) {
            f &= (std::uint64_t{1} << (q % mask_bits)) - 1;
        }
        if (f != 0) {
            return w * mask_bits + mask_bits - 1 - static_cast<unsigned>(__builtin_clzll(f));
        }
    }
    return 0; // not reached: every follower has a first character before it
}

// a + b + carry, the carry out left in `carry`: one add-with-carry where the
// processor has it, since the compiler does not see one in the portable form.
inline std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, unsigned char& carry) {
#if defined(__x86_64__)
    unsigned long long sum = 0;
    carry = _addcarry_u64(carry, a, b, &sum);
    return sum;
#else
    auto sum = a + b;
    bool over = sum < a;
    auto total = sum + carry;
    carry = static_cast<unsigned char>(over || total < sum);
    return total;
#endif
}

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
    unsigned char carry = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < batch_words; ++w) {
        auto c = m.counted[w];
        auto f = m.first[w] & c;
        auto x = (f << 1) | shifted_out;
        shifted_out = f >> (mask_bits - 1);
        auto total = add_with_carry(~c, x, carry);
        out.next[w] = total & c & second[w];
        kept |= out.next[w];
    }
    out.past_end = (carry | shifted_out) != 0;
    return kept != 0 || out.past_end;
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA

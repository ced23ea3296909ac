// Thirty-two 16-bit lanes of AVX-512 a register. Only this unit's functions
// are built for AVX-512 F and BW (and AVX2, POPCNT, BMI1 and BMI2, which
// every processor with them has); the kernel table calls them only where the
// processor has them.
//
// Four registers hold 128 lanes, two words' draws, each jumped 128 draws at
// a time: four chains of multiply-adds that do not wait on each other. The
// lanes kept between calls are the first word's; the second word's are made
// from them in one jump of 64 draws.
#if defined(PECKSIM_KERNEL_AVX512)

#include <immintrin.h>

#define PECKSIM_KERNEL_ISA avx512

#include "engine/engine.hpp"
#include "engine/kernels/descriptors.hpp"
#include "engine/target_region.hpp"

namespace pecksim::avx512 {
namespace {

constexpr std::size_t lanes = 32;

// carry_128 at each place of the low half's cycle, doubled like the lanes, as
// halves.carry holds carry_64; the first 128 entries repeated at the end.
struct step_carries {
    std::uint16_t at[half_values + 2 * lane_draws];
};

constexpr step_carries make_step_carries() {
    step_carries t{};
    fill_carries(t.at, 2 * lane_draws, 2 * lane_draws);
    return t;
}

// Built at compile time: 128 KB of read-only data.
constexpr step_carries step_carry = make_step_carries();

} // namespace
} // namespace pecksim::avx512

PECKSIM_TARGET_REGION(PECKSIM_ISA_TARGET(avx512))

// Inside the region: the batch step is built for this unit's instructions.
#define PECKSIM_KERNEL_LEAVE() _mm256_zeroupper()
#include "engine/kernels/generic/entry_points-inl.hpp"
#include "engine/kernels/generic/lane_loop-inl.hpp"

namespace pecksim::avx512 {
namespace {

inline __m512i set16(std::uint32_t v) {
    return _mm512_set1_epi16(static_cast<short>(v));
}

inline __m512i set8(std::uint8_t v) {
    return _mm512_set1_epi8(static_cast<char>(v));
}

inline __m512i loadu(const std::uint16_t* p) {
    return _mm512_loadu_si512(p);
}

// Digit sums of the doubled draw g = 2x, as multiply-adds of its two bytes:
// 128 = 1 (mod 127), so two passes of (low byte + 2 high byte) leave twice a
// number of x's residue class, at most 256.
inline __m512i digit_sums(__m512i g, __m512i one_two) {
    return _mm512_maddubs_epi16(_mm512_maddubs_epi16(g, one_two), one_two);
}

// This unit's primitives, for the generic lane loop.
struct isa {
    // Batches the batch step classifies at a time, where the group step does
    // not serve: from one to the next, the lanes stay in registers.
    static constexpr std::uint32_t group = 4;
    static constexpr bool steps_groups = true;
    static constexpr std::size_t lanes = avx512::lanes;
    static constexpr std::size_t step_words = 2;
    static constexpr std::size_t chain_count = 4;
    struct chains {
        __m512i g[chain_count]; // two words' lanes, 32 draws a register
        __m512i mul;
        __m512i one_two;
        __m512i order;
    };
    struct codes {
        __m512i y;
        __mmask64 counted;
    };
    struct pattern {
        __m512i set;
        __m512i equal;
        __m512i equal2;
    };

    // One chain jumps: a multiply and an add of the table entry.
    [[gnu::always_inline]] static __m512i next(__m512i g, __m512i mul, const std::uint16_t* carry) {
        return _mm512_add_epi16(_mm512_mullo_epi16(g, mul), loadu(carry));
    }
    [[gnu::always_inline]] static chains load(const draw_lanes& l) {
        chains c{};
        c.g[0] = _mm512_load_si512(l.hi);
        c.g[1] = _mm512_load_si512(l.hi + lanes);
        const __m512i mul64 = set16(jumps.mul[lane_draws]);
        c.g[2] = next(c.g[0], mul64, halves.carry + l.at);
        c.g[3] = next(c.g[1], mul64, halves.carry + ((l.at + lanes) & 0xffffu));
        c.mul = set16(jumps.mul[2 * lane_draws]);
        c.one_two = set16(0x0201);
        // The pack works within 128-bit quarters, a word's 8-byte quarters of
        // the first half and of the second taking turns.
        c.order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
        return c;
    }
    [[gnu::always_inline]] static void store(draw_lanes& l, const chains& c) {
        _mm512_store_si512(l.hi, c.g[0]);
        _mm512_store_si512(l.hi + lanes, c.g[1]);
    }
    // Two words on, from the place of the first.
    [[gnu::always_inline]] static void advance(chains& c, unsigned at) {
        jump_each<isa>(c, step_carry.at + at);
    }
    [[gnu::always_inline]] static void next_batch(chains& /*c*/, unsigned /*start*/) {}
    // Twice the codes of a word's 64 draws as bytes in draw order, and which
    // count: from 32 to 126, doubled from 64 to 252, found by one compare of
    // y - 64, unsigned. The pack turns 256 into 255, so codes 0 and 1 may be
    // 0, 2, 254 or 255.
    template <std::size_t S> [[gnu::always_inline]] static codes code_bytes_at(const chains& c) {
        const __m512i low = digit_sums(c.g[2 * S], c.one_two);
        const __m512i high = digit_sums(c.g[2 * S + 1], c.one_two);
        // Zero-masked under a full mask: the same instruction, without the
        // undefined vector some compilers warn of in the plain form.
        const __m512i y =
            _mm512_maskz_permutexvar_epi64(0xff, c.order, _mm512_packus_epi16(low, high));
        return {y, _mm512_cmple_epu8_mask(_mm512_sub_epi8(y, set8(64)), set8(252 - 64))};
    }
    [[gnu::always_inline]] static pattern prepare(const byte_pattern& p) {
        return {set8(p.set), set8(p.equal), set8(p.equal2)};
    }
    [[gnu::always_inline]] static std::uint64_t counted_bits(const codes& y) {
        return _cvtmask64_u64(y.counted);
    }
    // Compared under the counted mask: a pattern's 0xff, for a code no draw
    // produces, is a byte code 1 may give here.
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static std::uint64_t first_bits(const codes& y, const pattern& p,
                                                           std::uint64_t /*counted*/) {
        __mmask64 f = _mm512_mask_cmpeq_epi8_mask(y.counted, _mm512_or_si512(y.y, p.set), p.equal);
        if constexpr (Kind == byte_pattern::two) {
            f = _kor_mask64(f, _mm512_mask_cmpeq_epi8_mask(y.counted, y.y, p.equal2));
        }
        return _cvtmask64_u64(f);
    }
};

using vector_classifier = paired_pattern_classifier<lane_loop<isa>>;

} // namespace
} // namespace pecksim::avx512

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(vector_classifier)

PECKSIM_END_TARGET_REGION

#endif

// Sixteen 16-bit lanes of AVX2. Only this unit's functions are built for
// AVX2 (and POPCNT, BMI1 and BMI2, which every processor with AVX2 has); the
// kernel table calls them only where the processor has them.
#if defined(PECKSIM_KERNEL_AVX2)

#include <immintrin.h>

#define PECKSIM_KERNEL_ISA avx2

#include "engine/engine.hpp"
#include "engine/kernels/descriptors.hpp"
#include "engine/target_region.hpp"

PECKSIM_TARGET_REGION(PECKSIM_ISA_TARGET(avx2))

// Inside the region: the batch step is built for this unit's instructions.
#define PECKSIM_KERNEL_LEAVE() _mm256_zeroupper()
#include "engine/kernels/generic/entry_points-inl.hpp"
#include "engine/kernels/generic/lane_loop-inl.hpp"

namespace pecksim::avx2 {

namespace {

constexpr std::size_t lanes = 16;

inline __m256i set16(std::uint32_t v) {
    return _mm256_set1_epi16(static_cast<short>(v));
}

inline __m256i set8(std::uint8_t v) {
    return _mm256_set1_epi8(static_cast<char>(v));
}

// Digit sums of the doubled draw g = 2x, as multiply-adds of its two bytes:
// 128 = 1 (mod 127), so two passes of (low byte + 2 high byte) leave twice a
// number of x's residue class, at most 256.
inline __m256i digit_sums(__m256i g) {
    const __m256i one_two = set16(0x0201);
    return _mm256_maddubs_epi16(_mm256_maddubs_epi16(g, one_two), one_two);
}

// Twice the codes of 32 draws as bytes in draw order. The pack works within
// 128-bit halves, so the middle quarters trade places; it turns 256 into 255.
// Then 254 (code 0) becomes 0 and 255 (code 1) becomes 1; every other byte is
// twice its code already.
inline __m256i code_bytes(__m256i a, __m256i b) {
    __m256i y = _mm256_permute4x64_epi64(_mm256_packus_epi16(digit_sums(a), digit_sums(b)), 0xd8);
    return _mm256_min_epu8(y, _mm256_sub_epi8(y, set8(254)));
}

inline std::uint64_t movemask(__m256i y) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(y));
}

inline __m256i loadu(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// This unit's primitives, for the generic lane loop.
struct isa {
    static constexpr bool steps_groups = true;
    static constexpr std::size_t lanes = avx2::lanes;
    // Four chains in registers, so that the multiplications overlap.
    static constexpr std::size_t chain_count = 4;
    struct chains {
        __m256i g[chain_count];
        __m256i mul;
    };
    struct codes {
        __m256i y[2];
    };
    struct pattern {
        __m256i set;
        __m256i equal;
        __m256i equal2;
    };

    // One chain jumps 64 draws: a multiply and an add of the table entry.
    [[gnu::always_inline]] static __m256i next(__m256i g, __m256i mul, const std::uint16_t* carry) {
        return _mm256_add_epi16(_mm256_mullo_epi16(g, mul), loadu(carry));
    }
    [[gnu::always_inline]] static chains load(const draw_lanes& l) {
        chains c{};
#pragma GCC unroll 4
        for (std::size_t v = 0; v < chain_count; ++v) {
            c.g[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.hi + v * lanes));
        }
        c.mul = set16(jumps.mul[lane_draws]);
        return c;
    }
    [[gnu::always_inline]] static void store(draw_lanes& l, const chains& c) {
#pragma GCC unroll 4
        for (std::size_t v = 0; v < chain_count; ++v) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(l.hi + v * lanes), c.g[v]);
        }
    }
    [[gnu::always_inline]] static void advance(chains& c, unsigned at) {
        jump_each<isa>(c, halves.carry + at);
    }
    // Four words on, the chains hold the next batch's first.
    [[gnu::always_inline]] static void next_batch(chains& /*c*/, unsigned /*start*/) {}
    [[gnu::always_inline]] static codes code_bytes(const chains& c) {
        return {{avx2::code_bytes(c.g[0], c.g[1]), avx2::code_bytes(c.g[2], c.g[3])}};
    }
    [[gnu::always_inline]] static pattern prepare(const byte_pattern& p) {
        return {set8(p.set), set8(p.equal), set8(p.equal2)};
    }
    // A code counts from 32, so its double from 64: adding 64 unsigned,
    // saturated, sets bit 7 exactly then.
    [[gnu::always_inline]] static std::uint64_t counted_bits(const codes& y) {
        const __m256i top = set8(64);
        return movemask(_mm256_adds_epu8(y.y[0], top)) | movemask(_mm256_adds_epu8(y.y[1], top))
                                                             << 32;
    }
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static std::uint64_t first_bits(const codes& y, const pattern& p,
                                                           std::uint64_t /*counted*/) {
        return first_half<Kind>(y.y[0], p) | first_half<Kind>(y.y[1], p) << 32;
    }
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static std::uint64_t first_half(__m256i y, const pattern& p) {
        __m256i f = _mm256_cmpeq_epi8(_mm256_or_si256(y, p.set), p.equal);
        if constexpr (Kind == byte_pattern::two) {
            f = _mm256_or_si256(f, _mm256_cmpeq_epi8(y, p.equal2));
        }
        return movemask(f);
    }
};

using vector_classifier = paired_pattern_classifier<lane_loop<isa>>;

} // namespace

} // namespace pecksim::avx2

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(vector_classifier)

PECKSIM_END_TARGET_REGION

#endif

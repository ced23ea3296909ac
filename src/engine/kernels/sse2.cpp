// Eight 16-bit lanes of SSE2, which every x86-64 processor has; the unit
// also counts bits with POPCNT, so only its functions are built for that, and
// the kernel table calls them only where the processor has it.
#if defined(PECKSIM_KERNEL_SSE2)

#include <emmintrin.h>

#define PECKSIM_KERNEL_ISA sse2

#include "engine/engine.hpp"
#include "engine/kernels/descriptors.hpp"
#include "engine/target_region.hpp"

PECKSIM_TARGET_REGION(PECKSIM_ISA_TARGET(sse2))

// Inside the region: the batch step is built for this unit's instructions.
#include "engine/kernels/generic/entry_points-inl.hpp"
#include "engine/kernels/generic/lane_loop-inl.hpp"

namespace pecksim::sse2 {

namespace {

constexpr std::size_t lanes = 8;
constexpr std::size_t vectors = lane_draws / lanes;

inline __m128i set16(std::uint32_t v) {
    return _mm_set1_epi16(static_cast<short>(v));
}

inline __m128i set8(std::uint8_t v) {
    return _mm_set1_epi8(static_cast<char>(v));
}

// Twice the code of doubled draws g = 2x: q = x / 127 by a multiply-high
// (exact for x below 2^15), then 2x - 254 q.
inline __m128i doubled_codes(__m128i g) {
    __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(g, set16(33027)), 7);
    return _mm_sub_epi16(g, _mm_mullo_epi16(q, set16(254)));
}

inline std::uint64_t movemask(__m128i y) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(y));
}

inline __m128i loadu(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// This unit's primitives, for the generic lane loop.
struct isa {
    // Eight vectors of lanes and the loop's constants fill the sixteen registers.
    static constexpr bool fills_registers = true;
    static constexpr std::size_t lanes = sse2::lanes;
    static constexpr std::size_t chain_count = vectors;
    static constexpr std::size_t parts = vectors / 2; // byte vectors a word
    struct chains {
        __m128i g[vectors];
        __m128i mul;
    };
    struct codes {
        __m128i y[parts];
    };
    struct pattern {
        __m128i set;
        __m128i equal;
        __m128i equal2;
    };

    // One chain jumps 64 draws: a multiply and an add of the table entry.
    [[gnu::always_inline]] static __m128i next(__m128i g, __m128i mul, const std::uint16_t* carry) {
        return _mm_add_epi16(_mm_mullo_epi16(g, mul), loadu(carry));
    }
    [[gnu::always_inline]] static chains load(const draw_lanes& l) {
        chains c{};
#pragma GCC unroll 8
        for (std::size_t v = 0; v < vectors; ++v) {
            c.g[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(l.hi + v * lanes));
        }
        c.mul = set16(jumps.mul[lane_draws]);
        return c;
    }
    [[gnu::always_inline]] static void store(draw_lanes& l, const chains& c) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < vectors; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(l.hi + v * lanes), c.g[v]);
        }
    }
    [[gnu::always_inline]] static void advance(chains& c, unsigned at) {
        jump_each<isa>(c, halves.carry + at);
    }
    // Four words on, the chains hold the next batch's first.
    [[gnu::always_inline]] static void next_batch(chains& /*c*/, unsigned /*start*/) {}
    [[gnu::always_inline]] static codes code_bytes(const chains& c) {
        codes y{};
#pragma GCC unroll 4
        for (std::size_t i = 0; i < parts; ++i) {
            y.y[i] = _mm_packus_epi16(doubled_codes(c.g[2 * i]), doubled_codes(c.g[2 * i + 1]));
        }
        return y;
    }
    [[gnu::always_inline]] static pattern prepare(const byte_pattern& p) {
        return {set8(p.set), set8(p.equal), set8(p.equal2)};
    }
    // A code counts from 32, so its double from 64: adding 64 unsigned,
    // saturated, sets bit 7 exactly then.
    [[gnu::always_inline]] static std::uint64_t counted_bits(const codes& y) {
        std::uint64_t m = 0;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < parts; ++i) {
            m |= movemask(_mm_adds_epu8(y.y[i], set8(64))) << (2 * lanes * i);
        }
        return m;
    }
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static std::uint64_t first_bits(const codes& y, const pattern& p,
                                                           std::uint64_t /*counted*/) {
        std::uint64_t m = 0;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < parts; ++i) {
            __m128i f = _mm_cmpeq_epi8(_mm_or_si128(y.y[i], p.set), p.equal);
            if constexpr (Kind == byte_pattern::two) {
                f = _mm_or_si128(f, _mm_cmpeq_epi8(y.y[i], p.equal2));
            }
            m |= movemask(f) << (2 * lanes * i);
        }
        return m;
    }
};

using vector_classifier = paired_pattern_classifier<lane_loop<isa>>;

} // namespace

} // namespace pecksim::sse2

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(vector_classifier)

PECKSIM_END_TARGET_REGION

#endif

// Eight 16-bit lanes of SSE2, which every x86-64 processor has; the unit
// also counts bits with POPCNT, so only its functions are built for that, and
// the kernel table calls them only where the processor has it.
#if defined(PECKSIM_KERNEL_SSE2)

#include <emmintrin.h>

#define PECKSIM_KERNEL_ISA sse2

#include "engine/engine.hpp"
#include "engine/first_before.hpp"
#include "engine/segment_plan.hpp"
#include "engine/target_region.hpp"

PECKSIM_TARGET_REGION("sse2,popcnt")

// Inside the region: the batch step is built for this unit's instructions.
#include "engine/kernels/generic/entry_points-inl.hpp"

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

// 16 draws as bytes in draw order.
inline __m128i code_bytes(__m128i a, __m128i b) {
    return _mm_packus_epi16(doubled_codes(a), doubled_codes(b));
}

inline std::uint64_t movemask(__m128i y) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(y));
}

// A code counts from 32, so its double from 64: adding 64 unsigned, saturated,
// sets bit 7 exactly then.
inline std::uint64_t counted_bits(__m128i y) {
    return movemask(_mm_adds_epu8(y, set8(64)));
}

template <byte_pattern::kind_t Kind>
inline std::uint64_t first_bits(__m128i y, const byte_pattern& p) {
    __m128i f = _mm_cmpeq_epi8(_mm_or_si128(y, set8(p.set)), set8(p.equal));
    if constexpr (Kind == byte_pattern::two) {
        f = _mm_or_si128(f, _mm_cmpeq_epi8(y, set8(p.equal2)));
    }
    return movemask(f);
}

inline __m128i load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// This unit's loops (run_lanes, as pattern_classifier calls it).
struct lane_loops {
    // Eight vectors of lanes and the loop's constants fill the sixteen registers.
    static constexpr bool fills_registers = true;

    template <byte_pattern::kind_t Kind, bool Both = false,
              byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void run_lanes(draw_lanes& l, const byte_pattern& p,
                                                 batch_masks& out, const byte_pattern* p2 = nullptr,
                                                 batch_masks* also = nullptr) {
        const __m128i mul = set16(jumps.mul[lane_draws]);
        const std::uint16_t* carry = halves.carry;
        unsigned at = l.at;
        __m128i g[vectors];
        for (std::size_t v = 0; v < vectors; ++v) {
            g[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(l.hi + v * lanes));
        }
        // Unrolled, so that the words' table places and mask slots are constants.
#pragma GCC unroll 4
        for (std::size_t w = 0; w < batch_words; ++w) {
            std::uint64_t counted = 0;
            std::uint64_t first = 0;
            std::uint64_t first2 = 0;
#pragma GCC unroll 4
            for (std::size_t v = 0; v < vectors; v += 2) {
                __m128i y = code_bytes(g[v], g[v + 1]);
                counted |= counted_bits(y) << (v * lanes);
                if constexpr (Kind != byte_pattern::none) {
                    first |= first_bits<Kind>(y, p) << (v * lanes);
                }
                if constexpr (Both) {
                    first2 |= first_bits<Kind2>(y, *p2) << (v * lanes);
                }
            }
            out.counted[w] = counted;
            out.first[w] = first;
            if constexpr (Both) {
                also->first[w] = first2;
            }
            // Each chain jumps 64 draws: a multiply and an add of the table entry.
#pragma GCC unroll 8
            for (std::size_t v = 0; v < vectors; ++v) {
                g[v] = _mm_add_epi16(_mm_mullo_epi16(g[v], mul), load(carry + at + v * lanes));
            }
            at = (at + lane_draws) & 0xffffu;
        }
        for (std::size_t v = 0; v < vectors; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(l.hi + v * lanes), g[v]);
        }
        l.at = static_cast<std::uint16_t>(at);
        l.state = jump(l.state, batch_draws);
    }
};

using vector_classifier = paired_pattern_classifier<lane_loops>;

} // namespace

} // namespace pecksim::sse2

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(vector_classifier)

PECKSIM_END_TARGET_REGION

#endif

// Eight 16-bit lanes of NEON, which every aarch64 processor has, so the unit
// is built with the build's own instructions and needs no check at run time.
//
// NEON has no byte movemask; a few shift-inserts gather the top bits of four
// byte vectors when byte j of vector i holds draw 4 j + i. So the lanes are
// kept deinterleaved by four: the structure loads and stores put lane 4 k + i
// of the batch in lane k of vector i.
#if defined(PECKSIM_KERNEL_NEON)

#include <arm_neon.h>

#include "simulation/engine.hpp"
#include "simulation/engine_step.hpp"

namespace pecksim {

namespace {

// 64 lanes as two deinterleaved halves: draws 0 to 31 and 32 to 63.
struct lane_pair {
    uint16x8x4_t low;
    uint16x8x4_t high;
};

inline lane_pair load_pair(const std::uint16_t* p) {
    return {vld4q_u16(p), vld4q_u16(p + 32)};
}

// Twice the code of each doubled draw g = 2x, with x = 128 h + l: 128 is 1
// (mod 127), so g - 254 h = 2 (h + l) is twice a number of x's residue class,
// at most 764; the second pass, on its bytes, leaves at most 256.
inline uint16x8_t first_pass(uint16x8_t g) {
    return vmlsq_n_u16(g, vshrq_n_u16(g, 8), 254);
}

// The bytes of 16 draws (byte j of vector i holds draw 4 j + i of its word):
// low byte plus twice the high byte. 256 wraps to 0, and 254 stands for code
// 0: neither counts, and neither is any counted code doubled.
inline uint8x16_t code_bytes(uint16x8_t a, uint16x8_t b) {
    uint8x16_t x = vreinterpretq_u8_u16(first_pass(a));
    uint8x16_t z = vreinterpretq_u8_u16(first_pass(b));
    return vmlaq_u8(vuzp1q_u8(x, z), vuzp2q_u8(x, z), vdupq_n_u8(2));
}

// The top bits of four byte vectors as 64 bits, bit 4 j + i from byte j of vector i.
inline std::uint64_t movemask(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
    uint8x16_t t = vsriq_n_u8(vsriq_n_u8(m3, m2, 1), vsriq_n_u8(m1, m0, 1), 2);
    t = vsriq_n_u8(t, t, 4);
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(t), 4)), 0);
}

// A code counts from 32, so its double from 64, up to 252 (254 is code 0).
inline uint8x16_t counted_flags(uint8x16_t y) {
    return vcltq_u8(vsubq_u8(y, vdupq_n_u8(64)), vdupq_n_u8(190));
}

template <byte_pattern::kind_t Kind>
inline uint8x16_t first_flags(uint8x16_t y, const byte_pattern& p) {
    uint8x16_t f = vceqq_u8(vorrq_u8(y, vdupq_n_u8(p.set)), vdupq_n_u8(p.equal));
    if constexpr (Kind == byte_pattern::two) {
        f = vorrq_u8(f, vceqq_u8(y, vdupq_n_u8(p.equal2)));
    }
    return f;
}

template <byte_pattern::kind_t Kind>
[[gnu::always_inline]] inline void run_lanes(draw_lanes& l, const byte_pattern& p,
                                             batch_masks& out) {
    const auto mul = static_cast<std::uint16_t>(jumps.mul[lane_draws]);
    const std::uint16_t* carry = halves.carry;
    unsigned at = l.at;
    lane_pair g = load_pair(l.hi);
    // Unrolled, so that the mask slots are constants.
#pragma GCC unroll 4
    for (std::size_t w = 0; w < batch_words; ++w) {
        uint8x16_t y[4];
        for (int i = 0; i < 4; ++i) {
            y[i] = code_bytes(g.low.val[i], g.high.val[i]);
        }
        std::uint64_t counted = movemask(counted_flags(y[0]), counted_flags(y[1]),
                                         counted_flags(y[2]), counted_flags(y[3]));
        out.counted[w] = counted;
        if constexpr (Kind == byte_pattern::none) {
            out.first[w] = 0;
        } else {
            // Only counted codes are looked for; the mask says so whatever
            // the bytes of uncounted codes are.
            out.first[w] =
                counted & movemask(first_flags<Kind>(y[0], p), first_flags<Kind>(y[1], p),
                                   first_flags<Kind>(y[2], p), first_flags<Kind>(y[3], p));
        }
        // Each chain jumps 64 draws: a multiply-add of the table entry.
        lane_pair c = load_pair(carry + at);
        for (int i = 0; i < 4; ++i) {
            g.low.val[i] = vmlaq_n_u16(c.low.val[i], g.low.val[i], mul);
            g.high.val[i] = vmlaq_n_u16(c.high.val[i], g.high.val[i], mul);
        }
        at = (at + lane_draws) & 0xffffu;
    }
    vst4q_u16(l.hi, g.low);
    vst4q_u16(l.hi + 32, g.high);
    l.at = static_cast<std::uint16_t>(at);
    l.state = jump(l.state, batch_draws);
}

struct lane_loops {
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static void run(draw_lanes& l, const byte_pattern& p, batch_masks& out) {
        run_lanes<Kind>(l, p, out);
    }
};

using vector_kernel = pattern_kernel<lane_loops>;

} // namespace

void lanes_neon(draw_lanes& l, const first_char& f, batch_masks& out) {
    vector_kernel::classify(l, f, out);
}

bool step_neon(batch_engine& e) {
    return step_with<vector_kernel>(e);
}

} // namespace pecksim

#endif

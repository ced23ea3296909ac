// Eight 16-bit lanes of NEON, which every aarch64 processor has, so the unit
// is built with the build's own instructions and needs no check at run time.
//
// NEON has no byte movemask; a few shift-inserts gather the top bits of four
// byte vectors when byte j of vector i holds draw 4 j + i. So the lanes are
// kept deinterleaved by four: the structure loads and stores put lane 4 k + i
// of the batch in lane k of vector i.
#if defined(PECKSIM_KERNEL_NEON)

#include <arm_neon.h>

#define PECKSIM_KERNEL_ISA neon

#include "engine/engine.hpp"
#include "engine/kernels/generic/entry_points-inl.hpp"
#include "engine/kernels/generic/lane_loop-inl.hpp"

namespace pecksim::neon {

namespace {

// One step towards the residue mod 127 of a byte: 127 off where that leaves
// less, so 0 to 128 remain (127 and 128 stand for 0 and 1).
inline uint8x16_t reduce(uint8x16_t v) {
    return vminq_u8(v, vsubq_u8(v, vdupq_n_u8(127)));
}

// The codes of 16 draws from the bytes of their lanes, doubled draws g = 2 x
// with x = 128 h + l: the high byte is h and the low one 2 l. 128 is 1 (mod
// 127), so l plus h reduced is x's residue class, in a byte, and one more
// step leaves 0 to 128, where 127 stands for code 0 and 128 for code 1.
// Byte j of vector i holds draw 4 j + i of the word.
inline uint8x16_t code_bytes(uint16x8_t a, uint16x8_t b) {
    uint8x16_t low = vuzp1q_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b));
    uint8x16_t high = vuzp2q_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b));
    return reduce(vsraq_n_u8(reduce(high), low, 1));
}

// The top bits of four byte vectors as 64 bits, bit 4 j + i from byte j of vector i.
inline std::uint64_t movemask(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
    uint8x16_t t = vsriq_n_u8(vsriq_n_u8(m3, m2, 1), vsriq_n_u8(m1, m0, 1), 2);
    t = vsriq_n_u8(t, t, 4);
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(t), 4)), 0);
}

// A code counts from 32 to 126; 127 stands for code 0.
inline uint8x16_t counted_flags(uint8x16_t y) {
    return vcltq_u8(vsubq_u8(y, vdupq_n_u8(32)), vdupq_n_u8(95));
}

// The pattern is made for doubled codes; these bytes are codes themselves.
// Halved, a code no draw produces becomes 127, which only code 0 gives: the
// counted mask takes it out.
struct code_pattern {
    uint8x16_t set;
    uint8x16_t equal;
    uint8x16_t equal2;
};

inline code_pattern halved(const byte_pattern& p) {
    return {vdupq_n_u8(p.set >> 1), vdupq_n_u8(p.equal >> 1), vdupq_n_u8(p.equal2 >> 1)};
}

template <byte_pattern::kind_t Kind>
inline uint8x16_t first_flags(uint8x16_t y, const code_pattern& p) {
    uint8x16_t f = vceqq_u8(vorrq_u8(y, p.set), p.equal);
    if constexpr (Kind == byte_pattern::two) {
        f = vorrq_u8(f, vceqq_u8(y, p.equal2));
    }
    return f;
}

// The flags of 64 draws as mask bits in draw order.
template <class Flags> inline std::uint64_t mask_of(const uint8x16_t (&y)[4], Flags flags) {
    return movemask(flags(y[0]), flags(y[1]), flags(y[2]), flags(y[3]));
}

// One chain jumps 64 draws: a multiply-add of the table entry.
inline uint16x8_t next(uint16x8_t g, std::uint16_t mul, uint16x8_t carry) {
    return vmlaq_n_u16(carry, g, mul);
}

// This unit's primitives, for the generic lane loop.
struct isa {
    // Vector i of each half holds lanes 4 k + i: a the draws 0 to 31, b 32
    // to 63. Eight chains in registers: the structure types only load and store.
    struct chains {
        uint16x8_t a[4];
        uint16x8_t b[4];
        std::uint16_t mul;
    };
    struct codes {
        uint8x16_t y[4];
    };
    using pattern = code_pattern;

    [[gnu::always_inline]] static chains load(const draw_lanes& l) {
        const uint16x8x4_t low = vld4q_u16(l.hi);
        const uint16x8x4_t high = vld4q_u16(l.hi + 32);
        return {{low.val[0], low.val[1], low.val[2], low.val[3]},
                {high.val[0], high.val[1], high.val[2], high.val[3]},
                static_cast<std::uint16_t>(jumps.mul[lane_draws])};
    }
    [[gnu::always_inline]] static void store(draw_lanes& l, const chains& c) {
        // Named first: some compilers' intrinsics are macros.
        const uint16x8x4_t low = {{c.a[0], c.a[1], c.a[2], c.a[3]}};
        const uint16x8x4_t high = {{c.b[0], c.b[1], c.b[2], c.b[3]}};
        vst4q_u16(l.hi, low);
        vst4q_u16(l.hi + 32, high);
    }
    [[gnu::always_inline]] static void advance(chains& c, unsigned at) {
        const uint16x8x4_t cl = vld4q_u16(halves.carry + at);
        const uint16x8x4_t ch = vld4q_u16(halves.carry + at + 32);
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            c.a[i] = next(c.a[i], c.mul, cl.val[i]);
            c.b[i] = next(c.b[i], c.mul, ch.val[i]);
        }
    }
    // Four words on, the chains hold the next batch's first.
    [[gnu::always_inline]] static void next_batch(chains& /*c*/, unsigned /*start*/) {}
    [[gnu::always_inline]] static codes code_bytes(const chains& c) {
        return {{neon::code_bytes(c.a[0], c.b[0]), neon::code_bytes(c.a[1], c.b[1]),
                 neon::code_bytes(c.a[2], c.b[2]), neon::code_bytes(c.a[3], c.b[3])}};
    }
    [[gnu::always_inline]] static pattern prepare(const byte_pattern& p) {
        return halved(p);
    }
    [[gnu::always_inline]] static std::uint64_t counted_bits(const codes& y) {
        return mask_of(y.y, counted_flags);
    }
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static std::uint64_t first_bits(const codes& y, const pattern& p,
                                                           std::uint64_t counted) {
        return counted & mask_of(y.y, [&p](uint8x16_t v) { return first_flags<Kind>(v, p); });
    }
};

using vector_classifier = paired_pattern_classifier<lane_loop<isa>>;

} // namespace

} // namespace pecksim::neon

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(vector_classifier)

#endif

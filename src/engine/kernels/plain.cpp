// The portable kernel: plain arithmetic that any processor runs and a
// compiler may vectorise for the build's own instruction set.
#define PECKSIM_KERNEL_ISA plain

#include "engine/engine.hpp"
#include "engine/kernels/generic/entry_points-inl.hpp"

namespace pecksim::plain {

namespace {

// The mask bit of each byte flag (0 or 1) of 64 draws, eight at a time.
inline std::uint64_t gather_bits(const std::uint8_t (&flag)[lane_draws]) {
    std::uint64_t bits = 0;
    for (std::size_t d = 0; d < lane_draws; d += 8) {
        std::uint64_t eight = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            eight |= std::uint64_t{flag[d + j]} << (8 * j);
        }
        // Bit 8 j of `eight` goes to bit j of the top byte.
        bits |= ((eight * 0x0102040810204080u) >> 56) << d;
    }
    return bits;
}

void run(draw_lanes& l, const first_char& f, batch_masks& out) {
    const std::uint32_t mul = jumps.mul[lane_draws] & 0xffffu;
    for (std::size_t w = 0; w < batch_words; ++w) {
        const std::uint16_t* carry = halves.carry + l.at;
        std::uint8_t counts[lane_draws];
        std::uint8_t firsts[lane_draws];
        for (std::size_t d = 0; d < lane_draws; ++d) {
            // The lanes hold the state's bits 16 to 30 doubled.
            std::uint32_t code = (l.hi[d] >> 1u) % static_cast<std::uint32_t>(peck_codes);
            bool counted = is_counted(static_cast<int>(code));
            counts[d] = counted;
            firsts[d] = counted & ((code == f.want) | (code == f.alt));
            l.hi[d] = static_cast<std::uint16_t>(mul * l.hi[d] + carry[d]);
        }
        l.at = static_cast<std::uint16_t>(l.at + lane_draws);
        out.counted[w] = gather_bits(counts);
        out.first[w] = gather_bits(firsts);
    }
    l.state = jump(l.state, batch_draws);
}

struct plain_classifier {
    static void classify(draw_lanes& l, const first_char& f, batch_masks& out) { run(l, f, out); }
};

} // namespace

} // namespace pecksim::plain

PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(plain_classifier)

#include "simulation/batch_kernel.hpp"

#include "simulation/batch_step.hpp"

namespace pecksim {

namespace {

constexpr half_tables make_half_tables() {
    half_tables t{};
    const std::uint32_t mul = jumps.mul[lane_draws];
    const std::uint32_t add = jumps.add[lane_draws];
    std::uint32_t lo = 0;
    for (std::size_t p = 0; p < half_values; ++p) {
        t.place[lo] = static_cast<std::uint16_t>(p);
        t.carry[p] = static_cast<std::uint16_t>(((mul * lo + add) >> 16) << 1);
        lo = (lo * rand_multiplier + rand_increment) & 0xffffu;
    }
    for (std::size_t p = 0; p < lane_draws; ++p) {
        t.carry[half_values + p] = t.carry[p];
    }
    return t;
}

} // namespace

constexpr half_tables halves = make_half_tables();

void seed_lanes(draw_lanes& l, std::uint32_t state) {
    l.state = state;
    l.at = static_cast<std::uint16_t>(halves.place[state & 0xffffu] + 1u);
    for (std::size_t d = 0; d < lane_draws; ++d) {
        l.hi[d] = static_cast<std::uint16_t>((jump(state, d + 1) >> 15) & 0xfffeu);
    }
}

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

// Loops of plain arithmetic over the 64 lanes, which a compiler can vectorise.
void run(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
    const std::uint32_t mul = jumps.mul[lane_draws] & 0xffffu;
    for (std::size_t w = 0; w < batch_words; ++w) {
        const std::uint16_t* carry = halves.carry.data() + l.at;
        std::uint8_t counts[lane_draws];
        std::uint8_t firsts[lane_draws];
        for (std::size_t d = 0; d < lane_draws; ++d) {
            std::uint32_t code = (l.hi[d] >> 1u) % static_cast<std::uint32_t>(peck_codes);
            bool counted = code >= first_counted;
            counts[d] = counted;
            firsts[d] = counted & ((code == want) | (code == alt));
            l.hi[d] = static_cast<std::uint16_t>(mul * l.hi[d] + carry[d]);
        }
        l.at = static_cast<std::uint16_t>(l.at + lane_draws);
        out.counted[w] = gather_bits(counts);
        out.first[w] = gather_bits(firsts);
    }
    l.state = jump(l.state, batch_draws);
}

struct kernel {
    static void classify(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
        run(l, want, alt, out);
    }
};

} // namespace

void lanes_plain(draw_lanes& l, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
    run(l, want, alt, out);
}

void classify_plain(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
    classify_from<kernel>(state, want, alt, out);
}

bool step_plain(batch_engine& e) {
    return step_with<kernel>(e);
}

// The AVX2 unit is also built to count bits with POPCNT and BMI1, which every
// processor with AVX2 has.
bool avx2_usable() {
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
           __builtin_cpu_supports("bmi") != 0;
#else
    return false;
#endif
}

// The SSE2 unit counts bits with POPCNT, which x86-64 processors from 2008 on have.
bool sse2_usable() {
#if defined(PECKSIM_HAVE_SSE2_KERNEL)
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
#else
    return false;
#endif
}

kernel_kind best_kernel() {
    if (avx2_usable()) {
        return kernel_kind::avx2;
    }
    if (sse2_usable()) {
        return kernel_kind::sse2;
    }
    return kernel_kind::plain;
}

} // namespace pecksim

#include "simulation/batch_kernel.hpp"

#include "simulation/batch_step.hpp"

namespace pecksim {

namespace {
// Eight chains side by side, each a jump of eight draws ahead, so that the
// multiplications do not wait on one another.
constexpr std::size_t lanes = 8;
} // namespace

void classify_portable(std::uint32_t state, std::uint16_t want, std::uint16_t alt,
                       batch_masks& out) {
    std::uint32_t lane[lanes];
    for (std::size_t j = 0; j < lanes; ++j) {
        lane[j] = jump(state, j + 1);
    }
    const std::uint32_t mul = jumps.mul[lanes];
    const std::uint32_t add = jumps.add[lanes];
    for (std::size_t w = 0; w < batch_words; ++w) {
        std::uint64_t counted = 0;
        std::uint64_t first = 0;
        for (std::size_t bit = 0; bit < mask_bits; bit += lanes) {
            for (std::size_t j = 0; j < lanes; ++j) {
                auto code = ((lane[j] >> 16) & 0x7fffu) % static_cast<std::uint32_t>(peck_codes);
                counted |= static_cast<std::uint64_t>(code >= first_counted) << (bit + j);
                first |= static_cast<std::uint64_t>(code == want || code == alt) << (bit + j);
                lane[j] = lane[j] * mul + add;
            }
        }
        out.counted[w] = counted;
        out.first[w] = first;
    }
}

bool step_portable(batch_engine& e) {
    return step_with<classify_portable>(e);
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

} // namespace pecksim

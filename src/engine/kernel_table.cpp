#include <array>
#include <cstddef>

#include "engine/kernel.hpp"

namespace pecksim {

// Each kernel's entry points, defined in its own unit. Only the units the
// build has are named: the build defines one macro for each.
void lanes_plain(draw_lanes& l, const first_char& f, batch_masks& out);
bool step_plain(batch_engine& e);
void segment_plain(const segment_plan& plan, std::uint64_t index, segment_result& out);
#if defined(PECKSIM_KERNEL_SSE2)
void lanes_sse2(draw_lanes& l, const first_char& f, batch_masks& out);
bool step_sse2(batch_engine& e);
void segment_sse2(const segment_plan& plan, std::uint64_t index, segment_result& out);
#endif
#if defined(PECKSIM_KERNEL_AVX2)
void lanes_avx2(draw_lanes& l, const first_char& f, batch_masks& out);
bool step_avx2(batch_engine& e);
void segment_avx2(const segment_plan& plan, std::uint64_t index, segment_result& out);
#endif
#if defined(PECKSIM_KERNEL_NEON)
void lanes_neon(draw_lanes& l, const first_char& f, batch_masks& out);
bool step_neon(batch_engine& e);
void segment_neon(const segment_plan& plan, std::uint64_t index, segment_result& out);
#endif

namespace {

#if defined(PECKSIM_KERNEL_SSE2) || defined(PECKSIM_KERNEL_AVX2)
// What each x86 unit is built for, beyond the build's own instruction set.
bool sse2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}

bool avx2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
           __builtin_cpu_supports("bmi") != 0;
}
#endif

struct kernel_table {
    std::array<kernel, 4> entries{};
    std::size_t count = 0;

    void add(const kernel& k) { entries[count++] = k; }
};

kernel_table make_table() {
    kernel_table t;
    t.add({"plain", true, lanes_plain, step_plain, segment_plain});
#if defined(PECKSIM_KERNEL_SSE2)
    t.add({"sse2", sse2_usable(), lanes_sse2, step_sse2, segment_sse2});
#endif
#if defined(PECKSIM_KERNEL_AVX2)
    t.add({"avx2", avx2_usable(), lanes_avx2, step_avx2, segment_avx2});
#endif
#if defined(PECKSIM_KERNEL_NEON)
    // Every aarch64 processor has NEON.
    t.add({"neon", true, lanes_neon, step_neon, segment_neon});
#endif
    return t;
}

const kernel_table& table() {
    static const kernel_table t = make_table();
    return t;
}

} // namespace

std::span<const kernel> kernels() {
    const auto& t = table();
    return {t.entries.data(), t.count};
}

// The table lists the kernels from the slowest to the fastest.
const kernel& best_kernel() {
    static const kernel& best = []() -> const kernel& {
        // The plain kernel comes first and runs everywhere.
        const kernel* b = &kernels().front();
        for (const auto& k : kernels()) {
            if (k.usable) {
                b = &k;
            }
        }
        return *b;
    }();
    return best;
}

first_char make_first_char(std::uint16_t want, std::uint16_t alt) {
    auto doubled = [](std::uint16_t c) {
        return static_cast<std::uint8_t>(is_counted(c) ? 2 * c : 0xff);
    };
    auto w = doubled(want);
    auto a = doubled(alt);
    auto diff = static_cast<std::uint8_t>(w ^ a);
    first_char f{want, alt, {byte_pattern::two, 0, w, a}};
    if (w == 0xff && a == 0xff) {
        f.pattern = {byte_pattern::none, 0, 0xff, 0xff};
    } else if (diff == 0 || diff == 0x40) {
        f.pattern = {byte_pattern::one, diff, static_cast<std::uint8_t>(w | diff), 0xff};
    }
    return f;
}

} // namespace pecksim

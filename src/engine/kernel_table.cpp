#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(PECKSIM_KERNEL_SSE2) || defined(PECKSIM_KERNEL_AVX2) || defined(PECKSIM_KERNEL_AVX512)
#include <cpuid.h>
#endif

#include "engine/kernel.hpp"
#include "engine/kernel_entry_points.hpp"
#include "simulation/visible.hpp"

namespace pecksim {

// Each kernel's entry points, defined in its own unit. Only the units the
// build has are named: the build defines one macro for each.
PECKSIM_KERNEL_ENTRY_POINTS(plain);
#if defined(PECKSIM_KERNEL_SSE2)
PECKSIM_KERNEL_ENTRY_POINTS(sse2);
#endif
#if defined(PECKSIM_KERNEL_AVX2)
PECKSIM_KERNEL_ENTRY_POINTS(avx2);
#endif
#if defined(PECKSIM_KERNEL_AVX512)
PECKSIM_KERNEL_ENTRY_POINTS(avx512);
#endif
#if defined(PECKSIM_KERNEL_NEON)
PECKSIM_KERNEL_ENTRY_POINTS(neon);
#endif

namespace {

#if defined(PECKSIM_KERNEL_SSE2) || defined(PECKSIM_KERNEL_AVX2) || defined(PECKSIM_KERNEL_AVX512)
// What each x86 unit is built for, beyond the build's own instruction set.
bool sse2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}

bool avx2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
           __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0;
}

// The builtins count AVX-512 only where the system saves its registers too.
bool avx512_usable() {
    __builtin_cpu_init();
    return avx2_usable() && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0;
}

// AMD's pdep is microcoded before Zen 3 (family 19h), hundreds of cycles for
// a full mask; Intel's has taken three since it came. Others are not known.
bool pdep_fast() {
    __builtin_cpu_init();
    if (__builtin_cpu_is("intel") != 0) {
        return true;
    }
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__builtin_cpu_is("amd") == 0 || __get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    auto family = (a >> 8) & 0xfu;
    if (family == 0xfu) {
        family += (a >> 20) & 0xffu;
    }
    return family >= 0x19u;
}
#endif

struct kernel_table {
    std::array<kernel, 5> entries{};
    std::size_t count = 0;

    void add(const kernel& k) { entries[count++] = k; }
};

kernel_table make_table() {
    kernel_table t;
    t.add({"plain", true, classify_plain, step_plain});
#if defined(PECKSIM_KERNEL_SSE2)
    t.add({"sse2", sse2_usable(), classify_sse2, step_sse2});
#endif
#if defined(PECKSIM_KERNEL_AVX2)
    t.add({"avx2", avx2_usable(), classify_avx2, pdep_fast() ? step_avx2_pdep : step_avx2});
#endif
#if defined(PECKSIM_KERNEL_AVX512)
    t.add({"avx512", avx512_usable(), classify_avx512, step_avx512});
#endif
#if defined(PECKSIM_KERNEL_NEON)
    // Every aarch64 processor has NEON.
    t.add({"neon", true, classify_neon, step_neon});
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

// The table lists the kernels from the slowest to the fastest; the plain
// kernel comes first and runs everywhere.
kernel_choice choose_kernel(const char* setting) {
    const kernel* best = &kernels().front();
    for (const auto& k : kernels()) {
        best = k.usable ? &k : best;
    }
    if (setting == nullptr || *setting == '\0') {
        return {best, {}};
    }
    std::string names;
    for (const auto& k : kernels()) {
        if (std::strcmp(setting, k.name) == 0) {
            if (k.usable) {
                return {&k, {}};
            }
            return {nullptr, std::string("PECKSIM_KERNEL=") + k.name +
                                 ": this processor cannot run that kernel"};
        }
        names += (names.empty() ? "" : ", ") + std::string(k.name);
    }
    // The setting may hold anything: shown, never obeyed, and cut short.
    return {nullptr, "PECKSIM_KERNEL='" + visible_start(setting, 16) +
                         "' names no kernel of this build (" + names + ")"};
}

namespace {
// Read once: a process runs one kernel throughout.
const kernel_choice& environment_choice() {
    static const kernel_choice c = choose_kernel(std::getenv("PECKSIM_KERNEL"));
    return c;
}
} // namespace

const std::string& kernel_refusal() {
    return environment_choice().refusal;
}

const kernel& best_kernel() {
    static const kernel& k = environment_choice().chosen != nullptr
                                 ? *environment_choice().chosen
                                 : *choose_kernel(nullptr).chosen;
    return k;
}

} // namespace pecksim

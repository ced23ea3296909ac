#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "engine/kernel.hpp"
#include "engine/kernels/descriptors.hpp"
#include "engine/kernels/entry_points.hpp"
#include "simulation/visible.hpp"
// The build writes it: PECKSIM_BUILT_KERNELS(X), from the descriptors.
#include <pecksim_kernel_list.hpp>

namespace pecksim {

// Each kernel's entry points, defined in its own unit.
#define PECKSIM_DECLARE_ENTRY_POINTS(isa) PECKSIM_KERNEL_ENTRY_POINTS(isa);
PECKSIM_BUILT_KERNELS(PECKSIM_DECLARE_ENTRY_POINTS)
#undef PECKSIM_DECLARE_ENTRY_POINTS

namespace {

// What a unit's target string asks of the processor, one bit a feature.
enum feature : unsigned {
    sse2 = 1u << 0,
    popcnt = 1u << 1,
    avx2 = 1u << 2,
    bmi = 1u << 3,
    bmi2 = 1u << 4,
    avx512f = 1u << 5,
    avx512bw = 1u << 6,
    unknown = 1u << 31,
};

constexpr unsigned feature_named(std::string_view name) {
    constexpr std::pair<std::string_view, feature> names[] = {
        {"sse2", sse2}, {"popcnt", popcnt},   {"avx2", avx2},        {"bmi", bmi},
        {"bmi2", bmi2}, {"avx512f", avx512f}, {"avx512bw", avx512bw}};
    for (const auto& [n, f] : names) {
        if (n == name) {
            return f;
        }
    }
    return unknown;
}

// The features of a target string, "a,b,c"; none for the empty one.
constexpr unsigned features_of(std::string_view target) {
    unsigned bits = 0;
    while (!target.empty()) {
        auto comma = target.find(',');
        bits |= feature_named(target.substr(0, comma));
        target = comma == std::string_view::npos ? std::string_view{} : target.substr(comma + 1);
    }
    return bits;
}

// Every feature a descriptor names is one this table can ask the processor about.
#define PECKSIM_CHECK_FEATURES(isa)                                                                \
    static_assert((features_of(PECKSIM_ISA_TARGET(isa)) & unknown) == 0,                           \
                  "a descriptor's target names a feature the kernel table cannot test");
PECKSIM_BUILT_KERNELS(PECKSIM_CHECK_FEATURES)
#undef PECKSIM_CHECK_FEATURES

#if defined(__x86_64__) || defined(__i386__)
// The builtins count AVX-512 only where the system saves its registers too.
bool supports(feature f) {
    __builtin_cpu_init();
    switch (f) {
    case sse2:
        return __builtin_cpu_supports("sse2") != 0;
    case popcnt:
        return __builtin_cpu_supports("popcnt") != 0;
    case avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case bmi:
        return __builtin_cpu_supports("bmi") != 0;
    case bmi2:
        return __builtin_cpu_supports("bmi2") != 0;
    case avx512f:
        return __builtin_cpu_supports("avx512f") != 0;
    case avx512bw:
        return __builtin_cpu_supports("avx512bw") != 0;
    default:
        return false;
    }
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
#else
// No feature is asked of other processors: every aarch64 one has NEON.
bool supports(feature /*f*/) {
    return false;
}
bool pdep_fast() {
    return false;
}
#endif

bool usable(unsigned features) {
    for (unsigned bit = 1; bit != 0 && bit <= features; bit <<= 1) {
        if ((features & bit) != 0 && !supports(static_cast<feature>(bit))) {
            return false;
        }
    }
    return true;
}

// Every kernel of the build, slowest first.
auto make_table() {
    const bool fast = pdep_fast();
    static_cast<void>(fast); // unread where no unit picks its step by it
#define PECKSIM_TABLE_ENTRY(isa)                                                                   \
    kernel{#isa, usable(features_of(PECKSIM_ISA_TARGET(isa))), classify_##isa,                     \
           PECKSIM_KERNEL_STEP(isa, fast)},
    return std::array{PECKSIM_BUILT_KERNELS(PECKSIM_TABLE_ENTRY)};
#undef PECKSIM_TABLE_ENTRY
}

using kernel_table = decltype(make_table());

const kernel_table& table() {
    static const kernel_table t = make_table();
    return t;
}

} // namespace

std::span<const kernel> kernels() {
    return table();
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

const kernel& chosen_kernel() {
    static const kernel& k = environment_choice().chosen != nullptr
                                 ? *environment_choice().chosen
                                 : *choose_kernel(nullptr).chosen;
    return k;
}

} // namespace pecksim

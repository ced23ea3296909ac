// A kernel built for 256- or 512-bit registers must leave their upper halves
// clean as it returns: left dirty, every instruction the caller's SSE code
// runs afterwards on that thread pays for them, several times over.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "simulation/words.hpp"
#include "support/exact_fixtures.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using namespace pecksim;
using namespace pecksim::testing;

#if defined(__x86_64__)
// The state components in use (XGETBV with ECX 1), where the processor tells.
std::optional<std::uint64_t> components_in_use() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    constexpr unsigned osxsave = 1u << 27;
    constexpr unsigned xgetbv1 = 1u << 2;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & osxsave) == 0 ||
        __get_cpuid_count(0xd, 1, &a, &b, &c, &d) == 0 || (a & xgetbv1) == 0) {
        return std::nullopt;
    }
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (std::uint64_t{high} << 32) | low;
}
#else
std::optional<std::uint64_t> components_in_use() {
    return std::nullopt;
}
#endif

// The upper halves of ymm0-15 and of zmm0-15; zmm16-31 cost SSE code nothing.
constexpr std::uint64_t dirty_upper = (1u << 2) | (1u << 6);

TEST(VectorState, EveryKernelReturnsWithTheUpperHalvesClean) {
    if (!components_in_use()) {
        GTEST_SKIP() << "this processor does not tell which register state is in use";
    }
    // Targets whose groups end at a match, at a full buffer of hits, or at
    // the group's end, in calls of each size: each a way out of the step.
    const std::string targets[] = {"aa", "aab", "hello", std::string(prayer_text)};
    for (const auto& k : kernels()) {
        if (!k.usable) {
            continue;
        }
        for (const auto& target : targets) {
            for (std::uint32_t group : {1u, 4u, batches_per_key_test, 100u}) {
                SCOPED_TRACE(std::string(k.name) + " target " + target.substr(0, 8) + " group " +
                             std::to_string(group));
                twin fast{4242u, target};
                set_rand_state(fast.state);
                batch_stepper t{fast.w, k};
                for (int call = 0; call < 64; ++call) {
                    const bool matched = t.next_batches(group);
                    ASSERT_EQ(components_in_use().value_or(0) & dirty_upper, 0u)
                        << "after call " << call;
                    if (matched) {
                        break;
                    }
                }
                t.settle();
            }
        }
        batch_masks out;
        draw_lanes l;
        seed_lanes(l, 21581u);
        k.classify(l, make_first_char('a', 'A'), out);
        EXPECT_EQ(components_in_use().value_or(0) & dirty_upper, 0u) << k.name << " classify";
    }
}

} // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "simulation/words.hpp"
#include "support/exact_fixtures.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::testing;

// The kernels of the table that this processor runs.
std::vector<const kernel*> runnable_kernels() {
    std::vector<const kernel*> k;
    for (const auto& entry : kernels()) {
        if (entry.usable) {
            k.push_back(&entry);
        }
    }
    return k;
}

// The masks of the batch that starts at `state`.
void classify(const kernel& k, std::uint32_t state, std::uint16_t want, std::uint16_t alt,
              batch_masks& out) {
    draw_lanes l;
    seed_lanes(l, state);
    k.classify(l, make_first_char(want, alt), out);
}

// A kernel for instructions that a processor of the build's target may lack.
bool needs_avx512(const kernel& k) {
    return std::string(k.name) == "avx512";
}

bool processor_has_avx512() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
    return false;
#endif
}

TEST(KernelTable, HoldsEveryKernelOfTheBuildAndThisProcessorRunsThem) {
    std::string names;
    std::string missing;
    for (const auto& k : kernels()) {
        names.append(names.empty() ? "" : ",").append(k.name);
        if (!k.usable) {
            missing.append(" ").append(k.name);
        }
    }
    EXPECT_EQ(names, PECKSIM_BUILT_KERNELS);
    EXPECT_STREQ(kernels()[0].name, "plain");
    EXPECT_TRUE(kernels()[0].usable);
    if (!missing.empty()) {
        GTEST_SKIP() << "this processor cannot run these kernels of the build:" << missing;
    }
}

// The names of PECKSIM_KERNEL, and what each gives.
TEST(KernelTable, ASettingPicksAKernelByItsName) {
    const auto fastest = choose_kernel(nullptr);
    EXPECT_EQ(fastest.chosen, runnable_kernels().back());
    EXPECT_EQ(fastest.refusal, "");
    EXPECT_EQ(choose_kernel("").chosen, fastest.chosen);
    std::string names;
    for (const auto& k : kernels()) {
        SCOPED_TRACE(k.name);
        names += (names.empty() ? "" : ", ") + std::string(k.name);
        const auto c = choose_kernel(k.name);
        EXPECT_EQ(c.chosen, k.usable ? &k : nullptr);
        EXPECT_EQ(c.refusal, k.usable ? ""
                                      : "PECKSIM_KERNEL=" + std::string(k.name) +
                                            ": this processor cannot run that kernel");
    }
    // The value refused, as shown: escaped, and cut short past 16 bytes.
    const std::pair<const char*, const char*> unknowns[] = {
        {"PLAIN", "PLAIN"},
        {"avx", "avx"},
        {"plain ", "plain "},
        {"best", "best"},
        {"\x1b[2J", "\\e[2J"},
        {"avx512avx512avx5", "avx512avx512avx5"},
        {"avx512avx512avx51", "avx512avx512avx5..."},
    };
    for (const auto& [unknown, shown] : unknowns) {
        SCOPED_TRACE(unknown);
        const auto c = choose_kernel(unknown);
        EXPECT_EQ(c.chosen, nullptr);
        EXPECT_EQ(c.refusal, "PECKSIM_KERNEL='" + std::string(shown) +
                                 "' names no kernel of this build (" + names + ")");
    }
}

TEST(KernelTable, RunsTheAvx512KernelWhereTheProcessorHasIt) {
    const kernel* avx512 = nullptr;
    for (const auto& k : kernels()) {
        avx512 = needs_avx512(k) ? &k : avx512;
    }
    if (avx512 == nullptr) {
        GTEST_SKIP() << "this build has no AVX-512 kernel (not an x86-64 target)";
    }
    if (!processor_has_avx512()) {
        EXPECT_FALSE(avx512->usable);
        GTEST_SKIP() << "this processor has no AVX-512 F and BW: the avx512 kernel is not run";
    }
    EXPECT_TRUE(avx512->usable);
    EXPECT_EQ(&chosen_kernel(), avx512);
}

TEST(KernelTable, IsBuiltOnceForTheWholeProcess) {
    auto first = kernels();
    EXPECT_EQ(kernels().data(), first.data());
    EXPECT_EQ(&chosen_kernel(), &chosen_kernel());
}

TEST(BatchExact, KeyWaitingBeforeTheFirstBatchDrawsNothing) {
    twin t{77, "abc"};
    auto before = t.snap();
    set_rand_state(t.state);
    EXPECT_FALSE(peck_batched(t.w, [] { return true; }));
    t.state = rand_state();
    EXPECT_EQ(t.snap(), before);
}

TEST(BatchExact, DriverLoopTestsTheKeyBetweenGroupsOfBatches) {
    // The same loop the program runs, with a key that arrives after some tests.
    for (const kernel* k : runnable_kernels()) {
        for (int tests : {1, 2, 5, 33}) {
            SCOPED_TRACE(std::string(k->name) + " key after " + std::to_string(tests) + " tests");
            twin fast{4242, prayer_text};
            twin slow{4242, prayer_text};
            int calls = 0;
            set_rand_state(fast.state);
            bool matched = peck_batched(
                fast.w, [&] { return ++calls > tests; }, *k);
            fast.state = rand_state();
            EXPECT_FALSE(matched);
            EXPECT_EQ(calls, tests + 1);
            // Every batch but a last one cut short by a match is a full one.
            reference_draws(slow,
                            static_cast<std::uint64_t>(tests) * batches_per_key_test * batch_draws);
            EXPECT_EQ(fast.snap(), slow.snap());
        }
    }
}

// Steps a stepper in calls of `group` batches up to `batches` batches or a
// match; true on a match.
bool step_in_groups(batch_stepper& t, std::uint32_t group, std::uint32_t batches) {
    for (std::uint32_t b = 0; b < batches; b += group) {
        if (t.next_batches(group)) {
            return true;
        }
    }
    return false;
}

TEST(BatchExact, CallsOfEveryGroupSizeMatchWhereTheReferenceDoes) {
    // Groups of one batch, a few, a key test's, and more than the group step
    // takes in one loop; targets whose hits come every few dozen batches and
    // match ("aa"), seldom match ("aab"), never match ("aa" then a byte no
    // peck gives) or whose blocks are longer than a mask word (the prayer, 8
    // letters of either case).
    struct target_case {
        std::string text;
        std::uint32_t batches;
    };
    const target_case targets[] = {{"aa", 256}, {"aab", 512},   {std::string("aa\x01"), 1024},
                                   {"Zz", 256}, {"hello", 256}, {std::string(prayer_text), 1024}};
    for (const kernel* k : runnable_kernels()) {
        for (const auto& target : targets) {
            for (std::uint32_t group : {1u, 3u, 4u, batches_per_key_test, 100u}) {
                for (std::uint32_t seed : {1u, 77u, 4242u, 65535u}) {
                    SCOPED_TRACE(std::string(k->name) + " target " + target.text.substr(0, 8) +
                                 " group " + std::to_string(group) + " seed " +
                                 std::to_string(seed));
                    twin fast{seed, target.text};
                    twin slow{seed, target.text};
                    set_rand_state(fast.state);
                    batch_stepper t{fast.w, *k};
                    const bool matched = step_in_groups(t, group, target.batches);
                    t.settle();
                    fast.state = rand_state();
                    const auto draws = t.draws();
                    EXPECT_EQ(reference_draws(slow, draws), matched);
                    ASSERT_EQ(fast.snap(), slow.snap());
                }
            }
        }
    }
}

// The `len` letters of the first block from `seed` whose first letter is the
// last counted peck before a multiple of `draws` and whose second is the
// first after it: as a target, it matches there first.
std::string block_across(std::uint32_t seed, std::uint64_t draws, std::size_t len) {
    words w{0};
    set_rand_state(seed);
    std::uint64_t pecks = 0;
    std::uint64_t last_draw = 0; // of the last counted peck
    for (std::uint64_t d = 1;; ++d) {
        if (w.GetPeck() == 0) {
            continue;
        }
        // Draw d (from 1) is in group (d - 1) / draws.
        const bool across = pecks != 0 && (last_draw - 1) / draws != (d - 1) / draws;
        if (across && (pecks - 1) % (len + 1) == 0) {
            return block_from(seed, len, (pecks - 1) / (len + 1));
        }
        last_draw = d;
        ++pecks;
    }
}

TEST(BatchExact, ABlockAcrossTheEndOfAGroupMatchesThere) {
    // The first letter ends one group and the second begins the next, for
    // groups of every size here: their ends are multiples of 64 batches.
    constexpr std::uint64_t every_end = std::uint64_t{64} * batch_draws;
    for (const kernel* k : runnable_kernels()) {
        for (std::uint32_t seed : {5u, 606u, 31337u}) {
            for (std::size_t len : {2u, 5u}) {
                const auto target = block_across(seed, every_end, len);
                for (std::uint32_t group : {1u, 4u, batches_per_key_test}) {
                    SCOPED_TRACE(std::string(k->name) + " target " + target + " group " +
                                 std::to_string(group) + " seed " + std::to_string(seed));
                    twin fast{seed, target};
                    twin slow{seed, target};
                    set_rand_state(fast.state);
                    batch_stepper t{fast.w, *k};
                    EXPECT_TRUE(step_in_groups(t, group, std::uint32_t{1} << 16));
                    t.settle();
                    fast.state = rand_state();
                    EXPECT_TRUE(reference_draws(slow, t.draws()));
                    ASSERT_EQ(fast.snap(), slow.snap());
                }
            }
        }
    }
}

// The low half of the state after `steps` draws from 0: the kernels read their
// tables by this place, so states whose low half sits just before the end of
// the cycle make them read across its wrap.
std::uint16_t low_half_at(std::uint32_t steps) {
    std::uint32_t lo = 0;
    for (std::uint32_t i = 0; i < steps; ++i) {
        lo = (lo * rand_multiplier + rand_increment) & 0xffffu;
    }
    return static_cast<std::uint16_t>(lo);
}

std::vector<std::uint32_t> test_states() {
    std::mt19937 rng(7);
    std::vector<std::uint32_t> states = {0u, 1u, 0xffffffffu, 0x80000000u, 0x7fff0000u};
    for (int i = 0; i < 200; ++i) {
        states.push_back(static_cast<std::uint32_t>(rng()));
    }
    for (std::uint32_t back : {1u, 2u, 15u, 16u, 17u, 48u, 63u, 64u, 65u, 200u, 255u, 256u, 257u}) {
        auto hi = static_cast<std::uint32_t>(rng()) & 0xffff0000u;
        states.push_back(hi | low_half_at((std::uint32_t{1} << 16) - back));
    }
    return states;
}

struct wanted {
    std::uint16_t want, alt;
};
// Case pairs, one code, two unrelated codes, codes no peck has, and a code 32 apart
// from another that is not its case.
const wanted wanted_pairs[] = {{'a', 'A'}, {'Z', 'z'},         {'7', '7'},
                               {' ', '~'}, {no_code, no_code}, {'~', no_code},
                               {1, 1},     {'!', 'A'},         {'@', '`'}};

// Checks one batch of masks against the codes the generator gives from `state`.
void expect_masks(const batch_masks& m, std::uint32_t state, wanted p) {
    set_rand_state(state);
    for (std::size_t d = 0; d < batch_draws; ++d) {
        auto code = static_cast<std::uint16_t>(pecksim::rand() % peck_codes);
        auto bit = [&](const std::uint64_t* w) { return (w[d / 64] >> (d % 64)) & 1u; };
        bool counts = code >= first_counted;
        ASSERT_EQ(bit(m.counted), counts ? 1u : 0u) << "draw " << d;
        // Only a counted peck can begin a block: other codes are never looked for.
        ASSERT_EQ(bit(m.first), counts && (code == p.want || code == p.alt) ? 1u : 0u)
            << "draw " << d;
    }
}

TEST(BatchKernel, MasksMatchTheCodesOneByOne) {
    for (const kernel* k : runnable_kernels()) {
        for (auto s0 : test_states()) {
            for (auto p : wanted_pairs) {
                SCOPED_TRACE(std::string(k->name) + " state " + std::to_string(s0) + " want " +
                             std::to_string(p.want) + " alt " + std::to_string(p.alt));
                batch_masks m{};
                classify(*k, s0, p.want, p.alt, m);
                expect_masks(m, s0, p);
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(BatchKernel, LanesCarriedFromBatchToBatchStayExact) {
    // 300 batches pass the low half once round its cycle, so the table reads
    // wrap at every offset a batch start can have.
    for (const kernel* k : runnable_kernels()) {
        for (std::uint32_t back : {1u, 40u, 64u, 65u, 1000u}) {
            for (auto p : {wanted_pairs[0], wanted_pairs[3], wanted_pairs[4]}) {
                auto s = 0x5a5a0000u | low_half_at((std::uint32_t{1} << 16) - back);
                SCOPED_TRACE(std::string(k->name) + " start " + std::to_string(s) + " want " +
                             std::to_string(p.want));
                draw_lanes l;
                seed_lanes(l, s);
                for (int b = 0; b < 300 && !::testing::Test::HasFailure(); ++b) {
                    SCOPED_TRACE("batch " + std::to_string(b));
                    batch_masks m{};
                    k->classify(l, make_first_char(p.want, p.alt), m);
                    expect_masks(m, s, p);
                    s = jump(s, batch_draws);
                    ASSERT_EQ(l.state, s);
                }
            }
        }
    }
}

} // namespace

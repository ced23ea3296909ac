#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "simulation/words.hpp"
#include "support/exact_fixtures.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::testing;

// The kernels of the table that this processor runs; the table test below
// fails for any the build has but this processor cannot run.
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

TEST(KernelTable, HoldsEveryKernelOfTheBuildAndThisProcessorRunsThem) {
    std::string names;
    for (const auto& k : kernels()) {
        if (!names.empty()) {
            names += ',';
        }
        names += k.name;
        EXPECT_TRUE(k.usable) << k.name << " is built but this processor cannot run it";
    }
    EXPECT_EQ(names, PECKSIM_BUILT_KERNELS);
    EXPECT_STREQ(kernels()[0].name, "plain");
    EXPECT_STREQ(best_kernel().name, kernels().back().name);
}

TEST(KernelTable, IsBuiltOnceForTheWholeProcess) {
    auto first = kernels();
    EXPECT_EQ(kernels().data(), first.data());
    EXPECT_EQ(&best_kernel(), &best_kernel());
}

struct fast_result {
    std::uint64_t drawn;
    bool matched;
};

// The batched path with a key waiting after `batches` batches.
fast_result fast_batches(twin& t, int batches, const kernel& kind) {
    set_rand_state(t.state);
    batch_stepper typ{t.w, kind};
    bool matched = false;
    for (int b = 0; b < batches && !matched; ++b) {
        matched = typ.Step();
    }
    typ.Settle();
    t.state = rand_state();
    return {typ.Drawn(), matched};
}

// Runs both for the same number of draws and compares all they leave behind.
bool run_side_by_side(twin& fast, twin& slow, int batches, const kernel& kind) {
    auto r = fast_batches(fast, batches, kind);
    bool slow_matched = reference_draws(slow, r.drawn);
    EXPECT_EQ(r.matched, slow_matched) << "after " << r.drawn << " draws";
    EXPECT_EQ(fast.snap(), slow.snap()) << "after " << r.drawn << " draws";
    if (r.matched) {
        // The reference stops at the very draw of the match.
        EXPECT_EQ(slow.w.pecks, fast.w.pecks);
    }
    return r.matched;
}

TEST(BatchExact, EveryMatchHasTheReferenceCountAndState) {
    // After a match both scraps are restarted by hand, so that one stream holds
    // many matches; each one must come at the same draw.
    for (const kernel* k : runnable_kernels()) {
        for (const auto& target : short_targets) {
            for (std::uint32_t seed : {0u, 1u, 1995u, 0x89abcdefu}) {
                SCOPED_TRACE(std::string(k->name) + " target '" + target + "' seed " +
                             std::to_string(seed));
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                int matches = 0;
                // A three-letter match takes about 570,000 draws, a shorter one far fewer.
                bool longer = target.size() >= 3;
                int batches = longer ? 1 << 12 : 1 << 7;
                int rounds = longer ? 2 : 12;
                for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
                    if (run_side_by_side(fast, slow, batches, *k)) {
                        ++matches;
                        fast.w.wrdlngth = 0;
                        slow.w.wrdlngth = 0;
                    }
                }
                if (target.size() <= 2 && target.find_first_of("\x01\x7f") == std::string::npos) {
                    EXPECT_GT(matches, 0);
                }
            }
        }
    }
}

TEST(BatchExact, LongTargetsMatchWhereTheReferenceDoes) {
    // No long target matches by chance, so each is made from a block the
    // generator will type: block starts found by rank must meet it at the
    // reference's draw, whichever batch and word it starts in.
    for (const kernel* k : runnable_kernels()) {
        for (std::uint32_t seed : {3u, 1995u, 0xdeadbeefu}) {
            for (std::size_t len : {65u, 100u, 208u}) {
                for (std::size_t block : {0u, 1u, 37u, 400u}) {
                    SCOPED_TRACE(std::string(k->name) + " seed " + std::to_string(seed) +
                                 " length " + std::to_string(len) + " block " +
                                 std::to_string(block));
                    auto target = block_from(seed, len, block);
                    twin fast{seed, target.c_str()};
                    twin slow{seed, target.c_str()};
                    bool matched = false;
                    for (int round = 0; round < 8 && !matched; ++round) {
                        matched = run_side_by_side(fast, slow, 1 << 8, *k);
                    }
                    EXPECT_TRUE(matched);
                    if (::testing::Test::HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(BatchExact, StopsAtArbitraryBatchesLeaveTheReferenceScrap) {
    std::mt19937 rng(20240917);
    for (const kernel* k : runnable_kernels()) {
        for (const auto& target : long_targets) {
            for (int trial = 0; trial < 6; ++trial) {
                auto seed = static_cast<std::uint32_t>(rng());
                SCOPED_TRACE(std::string(k->name) + " target '" + target + "' seed " +
                             std::to_string(seed));
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                for (int stop = 0; stop < 30 && !::testing::Test::HasFailure(); ++stop) {
                    // Mostly short runs, so that stops fall in every part of a block.
                    int batches = static_cast<int>(rng() % 4 == 0 ? rng() % 40 : rng() % 3);
                    if (run_side_by_side(fast, slow, batches, *k)) {
                        fast.w.wrdlngth = 0;
                        slow.w.wrdlngth = 0;
                    }
                }
            }
        }
    }
}

TEST(BatchExact, KeyWaitingBeforeTheFirstBatchDrawsNothing) {
    twin t{77, "abc"};
    auto before = t.snap();
    set_rand_state(t.state);
    EXPECT_FALSE(peck_batched(t.w, [] { return true; }));
    t.state = rand_state();
    EXPECT_EQ(t.snap(), before);
}

TEST(BatchExact, DriverLoopTestsTheKeyBetweenBatches) {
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
            reference_draws(slow, static_cast<std::uint64_t>(tests) * batch_draws);
            EXPECT_EQ(fast.snap(), slow.snap());
        }
    }
}

TEST(BatchExact, ThePeckCounterWrapsAsTheReferenceOnesDoes) {
    // The wrap falls in a batch passed long ago, or in the draws the
    // replay steps again: it is counted once either way.
    for (const kernel* k : runnable_kernels()) {
        for (std::uint32_t short_of_wrap : {1000u, 100u, 2u}) {
            SCOPED_TRACE(std::string(k->name) + ", " + std::to_string(short_of_wrap) +
                         " pecks short of the wrap");
            twin fast{9, "pecksim"};
            twin slow{9, "pecksim"};
            fast.w.pecks = slow.w.pecks = 0xffffffffu - short_of_wrap;
            auto r = fast_batches(fast, 10, *k);
            reference_draws(slow, r.drawn);
            auto f = fast.snap();
            EXPECT_LT(f.pecks, 2000u);
            EXPECT_EQ(f.wraps, 1u);
            EXPECT_EQ(fast.w.AllPecks(), (std::uint64_t{1} << 32) + f.pecks);
            EXPECT_EQ(f, slow.snap());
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

TEST(BatchExact, WholePeriodReturnsToTheSeed) {
    // 2^32 draws: the state comes back to the seed and 3,212,574,720 pecks count.
    // A target no peck produces never matches, so every draw is counted alone;
    // an 8-letter target has its first-character masks made all the way, and
    // the long one has its block starts found by rank. The plain kernel, far
    // slower, goes round with the first alone.
    constexpr std::uint64_t period = std::uint64_t{1} << 32;
    constexpr std::uint64_t counted_per_period = 3212574720u;
    for (const kernel* k : runnable_kernels()) {
        std::vector<const char*> targets = {"\x01"};
        if (std::string(k->name) != "plain") {
            targets.push_back("zzzzzzzz");
            targets.push_back(prayer_text);
        }
        for (const char* target : targets) {
            SCOPED_TRACE(std::string(k->name) + " target '" + std::string(target).substr(0, 8) +
                         "'");
            twin t{12345, target};
            t.w.pecks = 0x80000000u; // passes 2^32 - 1 on the way
            set_rand_state(t.state);
            batch_stepper typ{t.w, *k};
            for (std::uint64_t b = 0; b < period / batch_draws; ++b) {
                ASSERT_FALSE(typ.Step());
            }
            typ.Settle();
            EXPECT_EQ(typ.Drawn(), period);
            EXPECT_EQ(rand_state(), 12345u);
            EXPECT_EQ(t.w.AllPecks(), 0x80000000u + counted_per_period);
            EXPECT_EQ(t.w.pecks, static_cast<std::uint32_t>(0x80000000u + counted_per_period));
            EXPECT_EQ(t.w.wraps, 1u);
        }
    }
}

} // namespace

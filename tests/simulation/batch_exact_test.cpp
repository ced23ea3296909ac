#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "simulation/batch.hpp"
#include "simulation/words.hpp"

namespace {

using namespace pecksim;

struct kernel_case {
    const char* name;
    classify_fn fn;
    bool avx2;
};

std::vector<kernel_case> kernels() {
    std::vector<kernel_case> k{{"portable", classify_portable, false}};
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
    if (avx2_usable()) {
        k.push_back({"avx2", classify_avx2, true});
    }
#endif
    return k;
}

// Everything of a `words` object that pecking changes, and the generator state.
struct snapshot {
    std::uint32_t state;
    std::uint32_t pecks;
    std::uint32_t wraps;
    int ch;
    int wrdlngth;
    int match;
    std::string scrap; // positions 0 to L, terminator included
    bool operator==(const snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const snapshot& s) {
    os << "state " << s.state << " pecks " << s.pecks << " wraps " << s.wraps << " ch " << s.ch
       << " wrdlngth " << s.wrdlngth << " match " << s.match << " scrap [";
    for (unsigned char c : s.scrap) {
        os << (c >= 32 && c < 127 ? static_cast<char>(c) : '.');
    }
    return os << "]";
}

// A typist with its own generator state, so that two can peck side by side.
struct twin {
    words w{0};
    std::uint32_t state;

    twin(std::uint32_t seed, const char* target) : state(seed) {
        w.SetTarget(target);
        w.match = 0;
    }
    snapshot snap() const {
        return {state,
                w.pecks,
                w.wraps,
                w.ch,
                w.wrdlngth,
                w.match,
                std::string(w.word, static_cast<std::size_t>(w.Length()) + 1)};
    }
};

// The loop as the reference runs it: one key test, one GetPeck and, when
// counted, one Chk4Wrd; the key is taken to wait after `draws` tests.
bool reference_draws(twin& t, std::uint64_t draws) {
    set_rand_state(t.state);
    bool matched = false;
    for (std::uint64_t i = 0; i < draws; ++i) {
        if (t.w.GetPeck() != 0 && t.w.Chk4Wrd() > 0) {
            matched = true;
            break;
        }
    }
    t.state = rand_state();
    return matched;
}

struct fast_result {
    std::uint64_t drawn;
    bool matched;
};

// The batched path with a key waiting after `batches` batches.
fast_result fast_batches(twin& t, int batches, bool avx2) {
    set_rand_state(t.state);
    typist typ{t.w, avx2};
    bool matched = false;
    for (int b = 0; b < batches && !matched; ++b) {
        matched = typ.Step();
    }
    typ.Settle();
    t.state = rand_state();
    return {typ.Drawn(), matched};
}

// Runs both for the same number of draws and compares all they leave behind.
bool run_side_by_side(twin& fast, twin& slow, int batches, bool avx2) {
    auto r = fast_batches(fast, batches, avx2);
    bool slow_matched = reference_draws(slow, r.drawn);
    EXPECT_EQ(r.matched, slow_matched) << "after " << r.drawn << " draws";
    EXPECT_EQ(fast.snap(), slow.snap()) << "after " << r.drawn << " draws";
    if (r.matched) {
        // The reference stops at the very draw of the match.
        EXPECT_EQ(slow.w.pecks, fast.w.pecks);
    }
    return r.matched;
}

const char* const prayer_text = default_target;

// Targets of every kind: the empty one, letters of either case, digits,
// punctuation, and bytes no counted peck produces.
const std::vector<std::string> short_targets = {"",
                                                "a",
                                                "Q",
                                                "7",
                                                "~",
                                                " ",
                                                "ab",
                                                "Zz",
                                                "42",
                                                "!?",
                                                "[",
                                                "a\x01",
                                                "\x01",
                                                "\x7f",
                                                "x\x7f"
                                                "y",
                                                "abc",
                                                "A1b"};
const std::vector<std::string> long_targets = {"",
                                               "a",
                                               "ab",
                                               "abc",
                                               "abcd",
                                               "Hello",
                                               "x9!Yz.",
                                               "pecksim",
                                               "AbCdEfGh",
                                               "\x01"
                                               "bc",
                                               prayer_text};

TEST(BatchExact, EveryMatchHasTheReferenceCountAndState) {
    // After a match both scraps are restarted by hand, so that one stream holds
    // many matches; each one must come at the same draw.
    for (const auto& k : kernels()) {
        for (const auto& target : short_targets) {
            for (std::uint32_t seed : {0u, 1u, 1995u, 0x89abcdefu}) {
                SCOPED_TRACE(std::string(k.name) + " target '" + target + "' seed " +
                             std::to_string(seed));
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                int matches = 0;
                // A three-letter match takes about 570,000 draws, a shorter one far fewer.
                bool longer = target.size() >= 3;
                int batches = longer ? 1 << 12 : 1 << 7;
                int rounds = longer ? 2 : 12;
                for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
                    if (run_side_by_side(fast, slow, batches, k.avx2)) {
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

TEST(BatchExact, StopsAtArbitraryBatchesLeaveTheReferenceScrap) {
    std::mt19937 rng(20240917);
    for (const auto& k : kernels()) {
        for (const auto& target : long_targets) {
            for (int trial = 0; trial < 6; ++trial) {
                auto seed = static_cast<std::uint32_t>(rng());
                SCOPED_TRACE(std::string(k.name) + " target '" + target + "' seed " +
                             std::to_string(seed));
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                for (int stop = 0; stop < 30 && !::testing::Test::HasFailure(); ++stop) {
                    // Mostly short runs, so that stops fall in every part of a block.
                    int batches = static_cast<int>(rng() % 4 == 0 ? rng() % 40 : rng() % 3);
                    if (run_side_by_side(fast, slow, batches, k.avx2)) {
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
    for (const auto& k : kernels()) {
        for (int tests : {1, 2, 5, 33}) {
            SCOPED_TRACE(std::string(k.name) + " key after " + std::to_string(tests) + " tests");
            twin fast{4242, prayer_text};
            twin slow{4242, prayer_text};
            int calls = 0;
            set_rand_state(fast.state);
            bool matched = peck_batched(
                fast.w, [&] { return ++calls > tests; }, k.avx2);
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
    for (const auto& k : kernels()) {
        SCOPED_TRACE(k.name);
        twin fast{9, "pecksim"};
        twin slow{9, "pecksim"};
        fast.w.pecks = slow.w.pecks = 0xffffffffu - 1000u;
        // Both pass 2^32 - 1 within the first few batches.
        auto r = fast_batches(fast, 10, k.avx2);
        reference_draws(slow, r.drawn);
        auto f = fast.snap();
        auto s = slow.snap();
        EXPECT_EQ(f.pecks, s.pecks);
        EXPECT_LT(f.pecks, 2000u);
        // Only the batched path keeps count of the wraps, for the rate.
        EXPECT_EQ(fast.w.wraps, 1u);
        EXPECT_EQ(fast.w.AllPecks(), (std::uint64_t{1} << 32) + f.pecks);
        s.wraps = f.wraps;
        EXPECT_EQ(f, s);
    }
}

TEST(BatchKernel, MasksMatchTheCodesOneByOne) {
    std::mt19937 rng(7);
    std::vector<std::uint32_t> states = {0u, 1u, 0xffffffffu, 0x80000000u, 0x7fff0000u};
    for (int i = 0; i < 200; ++i) {
        states.push_back(static_cast<std::uint32_t>(rng()));
    }
    struct wanted {
        std::uint16_t want, alt;
    };
    const wanted pairs[] = {{'a', 'A'}, {'7', '7'}, {' ', '~'}, {no_code, no_code}};
    for (const auto& k : kernels()) {
        for (auto s0 : states) {
            for (auto p : pairs) {
                SCOPED_TRACE(std::string(k.name) + " state " + std::to_string(s0) + " want " +
                             std::to_string(p.want));
                batch_masks m{};
                k.fn(s0, p.want, p.alt, m);
                set_rand_state(s0);
                for (std::size_t d = 0; d < batch_draws; ++d) {
                    auto code = static_cast<std::uint16_t>(pecksim::rand() % peck_codes);
                    auto bit = [&](const std::uint64_t* w) { return (w[d / 64] >> (d % 64)) & 1u; };
                    ASSERT_EQ(bit(m.counted), code >= first_counted ? 1u : 0u) << "draw " << d;
                    ASSERT_EQ(bit(m.first), code == p.want || code == p.alt ? 1u : 0u)
                        << "draw " << d;
                }
            }
        }
    }
}

TEST(BatchExact, WholePeriodReturnsToTheSeed) {
    // 2^32 draws: the state comes back to the seed and 3,212,574,720 pecks count.
    // A target no peck produces never matches, so every draw is counted alone.
    constexpr std::uint64_t period = std::uint64_t{1} << 32;
    constexpr std::uint64_t counted_per_period = 3212574720u;
    twin t{12345, "\x01"};
    t.w.pecks = 0x80000000u; // passes 2^32 - 1 on the way
    set_rand_state(t.state);
    typist typ{t.w};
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

} // namespace

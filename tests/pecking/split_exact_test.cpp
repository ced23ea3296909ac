// Pecking with a crew of threads classifying the draws ahead: every figure
// stays exactly what pecking one draw at a time gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "pecking/split_typist.hpp"
#include "platform/crew.hpp"
#include "support/exact_fixtures.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::testing;

// Crews of several sizes. Short segments and leads put matches, stops and
// the counter's wrap in every part of a segment and on their edges.
struct setup {
    unsigned threads;
    std::uint32_t lead;
    std::uint32_t batches;
};
const setup setups[] = {
    {0, 4096, 4096}, // no pecking threads, as on one core
    {1, 0, 1},       {2, 0, 3},   {3, 1, 7},
    {8, 0, 2},       {8, 2, 256}, // a one-letter target's segment holds more block starts than are
                                  // kept
};

std::string describe(const setup& s) {
    return std::to_string(s.threads) + " threads, lead " + std::to_string(s.lead) +
           ", segments of " + std::to_string(s.batches) + " batches";
}

struct stop_at {
    std::uint64_t limit = ~std::uint64_t{0}; // draws
    int key_after = -1;                      // key tests before a key waits; -1 for none
};

// Pecks `fast` with the crew and `slow` one draw at a time as far; both must
// leave the same figures. True on a match.
template <class Crew>
bool side_by_side(Crew& crew, const setup& s, twin& fast, twin& slow, stop_at stop,
                  const kernel& k = best_kernel()) {
    split_typist<Crew> typist{crew, {s.lead, s.batches, stop.limit}};
    int tests = 0;
    set_rand_state(fast.state);
    bool matched = typist.Peck(
        fast.w, [&] { return stop.key_after >= 0 && tests++ >= stop.key_after; }, k);
    fast.state = rand_state();
    bool slow_matched = reference_draws(slow, typist.Drawn());
    EXPECT_EQ(matched, slow_matched) << "after " << typist.Drawn() << " draws";
    EXPECT_EQ(fast.snap(), slow.snap()) << "after " << typist.Drawn() << " draws";
    if (stop.key_after < 0 && !matched) {
        EXPECT_EQ(typist.Drawn(), stop.limit / batch_draws * batch_draws);
    }
    return matched;
}

TEST(SplitExact, EveryMatchComesAtTheReferenceDraw) {
    for (const auto& s : setups) {
        platform::crew crew{s.threads};
        for (const auto& target : short_targets) {
            for (std::uint32_t seed : {0u, 1u, 1995u, 0x89abcdefu}) {
                SCOPED_TRACE(describe(s) + ", target '" + target + "' seed " +
                             std::to_string(seed));
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                // A three-letter match takes about 570,000 draws, a shorter one far fewer.
                bool longer = target.size() >= 3;
                stop_at stop{longer ? std::uint64_t{1} << 21 : std::uint64_t{1} << 15};
                int matches = 0;
                for (int round = 0; round < (longer ? 2 : 6) && !HasFailure(); ++round) {
                    if (side_by_side(crew, s, fast, slow, stop)) {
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

TEST(SplitExact, LongTargetsMatchWhereTheReferenceDoes) {
    // Each target is a block the generator will type, so it must match, in
    // whichever segment and batch its block starts.
    for (const auto& s : setups) {
        platform::crew crew{s.threads};
        for (std::uint32_t seed : {3u, 1995u, 0xdeadbeefu}) {
            for (std::size_t len : {65u, 100u, 208u}) {
                for (std::size_t block : {0u, 1u, 37u, 400u}) {
                    SCOPED_TRACE(describe(s) + ", seed " + std::to_string(seed) + " length " +
                                 std::to_string(len) + " block " + std::to_string(block));
                    auto target = block_from(seed, len, block);
                    twin fast{seed, target.c_str()};
                    twin slow{seed, target.c_str()};
                    EXPECT_TRUE(side_by_side(crew, s, fast, slow, {std::uint64_t{1} << 18}));
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(SplitExact, EveryKernelsSegmentLoopMatchesWhereTheReferenceDoes) {
    // Each kernel classifies segments with a loop of its own instructions.
    const setup s{3, 0, 5};
    platform::crew crew{s.threads};
    for (const auto& k : kernels()) {
        if (!k.usable) {
            continue;
        }
        for (const auto& target : {block_from(1995, 100, 300), block_from(7, 8, 20000),
                                   block_from(7, 3, 20000), std::string("ab"), std::string("a")}) {
            SCOPED_TRACE(std::string(k.name) + ", target '" + target + "'");
            twin fast{7, target.c_str()};
            twin slow{7, target.c_str()};
            for (int round = 0; round < 3 && !HasFailure(); ++round) {
                if (side_by_side(crew, s, fast, slow, {std::uint64_t{1} << 19}, k)) {
                    fast.w.wrdlngth = 0;
                    slow.w.wrdlngth = 0;
                }
            }
        }
    }
}

TEST(SplitExact, StopsAtArbitraryPointsLeaveTheReferenceScrap) {
    // Stops by a draw limit fall anywhere; stops by a key fall wherever the
    // crew has got to when the key is seen, and must be as exact.
    std::mt19937 rng(20261222);
    for (const auto& s : setups) {
        platform::crew crew{s.threads};
        for (const auto& target : long_targets) {
            auto seed = static_cast<std::uint32_t>(rng());
            SCOPED_TRACE(describe(s) + ", target '" + target + "' seed " + std::to_string(seed));
            twin fast{seed, target.c_str()};
            twin slow{seed, target.c_str()};
            for (int stop = 0; stop < 12 && !HasFailure(); ++stop) {
                stop_at at;
                if (stop % 2 == 0) {
                    at.limit = rng() % (64 * batch_draws);
                } else {
                    at.key_after = static_cast<int>(rng() % 40);
                }
                if (side_by_side(crew, s, fast, slow, at)) {
                    fast.w.wrdlngth = 0;
                    slow.w.wrdlngth = 0;
                }
            }
        }
    }
}

TEST(SplitExact, StopsAfterSegmentsWithoutAComparisonReplayFarEnough) {
    // A one-batch segment holds fewer pecks than a block of the prayer, so
    // many hold no comparison: the replay must still start before the block
    // the scrap ends with.
    std::mt19937 rng(7);
    for (unsigned threads : {1u, 2u}) {
        platform::crew crew{threads};
        const setup s{threads, 0, 1};
        twin fast{4242, prayer_text};
        twin slow{4242, prayer_text};
        for (int stop = 0; stop < 60 && !HasFailure(); ++stop) {
            SCOPED_TRACE(describe(s) + ", stop " + std::to_string(stop));
            side_by_side(crew, s, fast, slow, {(2 + rng() % 8) * batch_draws});
        }
    }
}

TEST(SplitExact, ThePeckCounterWrapsAsTheReferenceOnesDoes) {
    for (const auto& s : setups) {
        SCOPED_TRACE(describe(s));
        platform::crew crew{s.threads};
        twin fast{9, "pecksim"};
        twin slow{9, "pecksim"};
        // Past the lead, so that the wrap falls in a segment passed over whole.
        fast.w.pecks = slow.w.pecks = 0xffffffffu - 100000u;
        split_typist<platform::crew> typist{crew, {s.lead, s.batches, std::uint64_t{1} << 18}};
        set_rand_state(fast.state);
        EXPECT_FALSE(typist.Peck(fast.w, [] { return false; }));
        fast.state = rand_state();
        reference_draws(slow, typist.Drawn());
        auto f = fast.snap();
        auto r = slow.snap();
        EXPECT_LT(f.pecks, 200000u);
        EXPECT_EQ(f.wraps, 1u);
        EXPECT_EQ(fast.w.AllPecks(), (std::uint64_t{1} << 32) + f.pecks);
        EXPECT_EQ(f, r);
    }
}

TEST(SplitExact, WholePeriodWithSeveralThreadsReturnsToTheSeed) {
    // 2^32 draws: the state comes back to the seed and 3,212,574,720 pecks
    // count, with first characters looked for, by rank, and not at all.
    constexpr std::uint64_t period = std::uint64_t{1} << 32;
    constexpr std::uint64_t counted_per_period = 3212574720u;
    struct round {
        unsigned threads;
        const char* target;
    };
    for (auto r : {round{2, "\x01"}, round{3, prayer_text}, round{8, "zzzzzzzz"}}) {
        SCOPED_TRACE(std::to_string(r.threads) + " threads, target '" +
                     std::string(r.target).substr(0, 8) + "'");
        platform::crew crew{r.threads};
        split_typist<platform::crew> typist{crew, {4096, 4096, period}};
        twin t{12345, r.target};
        t.w.pecks = 0x80000000u; // passes 2^32 - 1 on the way
        set_rand_state(t.state);
        EXPECT_FALSE(typist.Peck(t.w, [] { return false; }));
        EXPECT_EQ(typist.Drawn(), period);
        EXPECT_EQ(rand_state(), 12345u);
        EXPECT_EQ(t.w.AllPecks(), 0x80000000u + counted_per_period);
        EXPECT_EQ(t.w.wraps, 1u);
    }
}

// A crew whose segments come back only after the owner has looked for them
// `hold` times in a run, as on a slow or loaded machine; never, for `never`.
struct held_back_crew {
    static constexpr std::uint64_t never = ~std::uint64_t{0};
    platform::crew& crew;
    std::uint64_t hold;
    std::uint64_t looks = 0;

    unsigned size() const { return crew.size(); }
    std::size_t slots() const { return crew.slots(); }
    void start(platform::crew::work_fn fn, void* ctx) {
        looks = 0;
        crew.start(fn, ctx);
    }
    bool wait_done(std::uint64_t task, std::chrono::microseconds limit) {
        if (looks < hold) {
            ++looks;
            return false;
        }
        return crew.wait_done(task, limit);
    }
    void release(std::uint64_t task) { crew.release(task); }
    void stop() { crew.stop(); }
};

TEST(SplitExact, KeysBeforeTheFirstSegmentComesBackStillFindDrawsMade) {
    // Keys one after another, each before the crew has anything to give: the
    // draws go on between every two of them, exactly.
    platform::crew crew{2};
    held_back_crew held{crew, held_back_crew::never};
    const setup s{2, 0, 4096};
    twin fast{1797936205u & 0xffffu, prayer_text};
    twin slow{1797936205u & 0xffffu, prayer_text};
    for (int key_after : {1, 1, 2, 5, 40, 1}) {
        SCOPED_TRACE("a key after " + std::to_string(key_after) + " tests");
        auto before = fast.w.AllPecks();
        side_by_side(held, s, fast, slow, {.key_after = key_after});
        EXPECT_GT(fast.w.AllPecks(), before);
    }
}

TEST(SplitExact, SegmentsThatComeBackLateTakeOverFromTheOwnersPecks) {
    // The owner pecks the first segment while it waits: whether the crew's
    // result comes before, within or after that, every figure stays exact.
    std::mt19937 rng(15);
    for (unsigned threads : {1u, 3u}) {
        platform::crew crew{threads};
        for (std::uint32_t batches : {1u, 16u, 100u}) {
            const setup s{threads, 0, batches};
            for (const auto& target :
                 {std::string(prayer_text), block_from(5, 8, 3000), block_from(11, 4, 700)}) {
                twin fast{99, target.c_str()};
                twin slow{99, target.c_str()};
                for (int round = 0; round < 8 && !HasFailure(); ++round) {
                    held_back_crew held{crew, rng() % (3 * batches / looks_every + 3)};
                    SCOPED_TRACE(describe(s) + ", target '" + target.substr(0, 8) + "', held " +
                                 std::to_string(held.hold));
                    stop_at at;
                    if (round % 2 == 0) {
                        at.limit = (1 + rng() % (4 * batches)) * batch_draws;
                    } else {
                        at.key_after = static_cast<int>(rng() % (2 * batches + 4));
                    }
                    if (side_by_side(held, s, fast, slow, at)) {
                        fast.w.wrdlngth = 0;
                        slow.w.wrdlngth = 0;
                    }
                }
            }
        }
    }
}

} // namespace

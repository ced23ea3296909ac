// Every way of pecking (batch by batch with each kernel alone, or with a crew
// of threads classifying the draws ahead) leaves exactly the figures that
// pecking one draw at a time gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pecking/split_typist.hpp"
#include "platform/crew.hpp"
#include "support/exact_fixtures.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::testing;

// A crew of pecking threads: how many, and the batches of its lead and segments.
struct setup {
    unsigned threads;
    std::uint32_t lead;
    std::uint32_t batches;
};

std::string describe(const setup& s) {
    return std::to_string(s.threads) + " threads, lead " + std::to_string(s.lead) +
           ", segments of " + std::to_string(s.batches) + " batches";
}

// A way of pecking: one kernel stepping batch by batch on the calling
// thread, or a crew with the best kernel.
struct way {
    const kernel* alone; // null for a crew
    setup crew;
};

std::string way_name(const way& w) {
    if (w.alone != nullptr) {
        return w.alone->name;
    }
    const setup& s = w.crew;
    return "crew_of_" + std::to_string(s.threads) + "_lead_" + std::to_string(s.lead) +
           "_segments_of_" + std::to_string(s.batches);
}

void PrintTo(const way& w, std::ostream* os) {
    *os << way_name(w);
}

struct stop_at {
    std::uint64_t limit = ~std::uint64_t{0}; // draws, in whole batches
    int key_after = -1;                      // key tests before a key waits; -1 for none
};

struct pecked {
    bool matched;
    std::uint64_t drawn;
};

// As split_typist stops: a key is tested before each group of batches, and
// the draw limit is kept in whole batches.
pecked peck_alone(const kernel& k, twin& t, stop_at stop) {
    set_rand_state(t.state);
    batch_stepper typ{t.w, k};
    bool matched = false;
    for (int tests = 0; !matched; ++tests) {
        auto left = (stop.limit - typ.draws()) / batch_draws;
        if (left == 0 || (stop.key_after >= 0 && tests >= stop.key_after)) {
            break;
        }
        matched = typ.next_batches(next_group(left));
    }
    typ.settle();
    t.state = rand_state();
    return {matched, typ.draws()};
}

template <class Crew>
pecked peck_with(Crew& crew, const setup& s, twin& t, stop_at stop, const kernel& k) {
    split_typist<Crew> typist{crew, {s.lead, s.batches, stop.limit}};
    int tests = 0;
    set_rand_state(t.state);
    bool matched = typist.peck(
        t.w, [&] { return stop.key_after >= 0 && tests++ >= stop.key_after; }, k);
    t.state = rand_state();
    return {matched, typist.draws()};
}

// Holds `fast`'s result against `slow` pecked one draw at a time as far;
// both must leave the same figures. True on a match.
bool same_as_reference(pecked fast_run, twin& fast, twin& slow, stop_at stop) {
    bool slow_matched = reference_draws(slow, fast_run.drawn);
    EXPECT_EQ(fast_run.matched, slow_matched) << "after " << fast_run.drawn << " draws";
    EXPECT_EQ(fast.snap(), slow.snap()) << "after " << fast_run.drawn << " draws";
    if (stop.key_after < 0 && !fast_run.matched) {
        EXPECT_EQ(fast_run.drawn, stop.limit / batch_draws * batch_draws);
    }
    return fast_run.matched;
}

template <class Crew>
bool side_by_side(Crew& crew, const setup& s, twin& fast, twin& slow, stop_at stop,
                  const kernel& k = chosen_kernel()) {
    return same_as_reference(peck_with(crew, s, fast, stop, k), fast, slow, stop);
}

// One test's pecking the way its parameter names, with the crew it needs.
class Pecking : public ::testing::TestWithParam<way> {
  protected:
    void SetUp() override {
        const way& w = GetParam();
        if (w.alone != nullptr && !w.alone->usable) {
            GTEST_SKIP() << w.alone->name << " is not run by this processor";
        }
        if (w.alone == nullptr) {
            crew = std::make_unique<platform::crew>(w.crew.threads);
        }
    }
    std::string name() const {
        const way& w = GetParam();
        return w.alone != nullptr ? std::string(w.alone->name) + " alone" : describe(w.crew);
    }
    pecked peck(twin& t, stop_at stop) {
        const way& w = GetParam();
        return w.alone != nullptr ? peck_alone(*w.alone, t, stop)
                                  : peck_with(*crew, w.crew, t, stop, chosen_kernel());
    }
    bool side_by_side(twin& fast, twin& slow, stop_at stop) {
        return same_as_reference(peck(fast, stop), fast, slow, stop);
    }

    std::unique_ptr<platform::crew> crew;
};

TEST_P(Pecking, EveryMatchComesAtTheReferenceDraw) {
    // After a match both scraps are restarted by hand, so that one stream holds
    // many matches; each one must come at the same draw.
    for (const auto& target : short_targets) {
        for (std::uint32_t seed : {0u, 1u, 1995u, 0x89abcdefu}) {
            SCOPED_TRACE(name() + ", target '" + target + "' seed " + std::to_string(seed));
            twin fast{seed, target.c_str()};
            twin slow{seed, target.c_str()};
            // A three-letter match takes about 570,000 draws, a shorter one far fewer.
            bool longer = target.size() >= 3;
            stop_at stop{longer ? std::uint64_t{1} << 21 : std::uint64_t{1} << 15};
            int matches = 0;
            for (int round = 0; round < (longer ? 2 : 12) && !HasFailure(); ++round) {
                if (side_by_side(fast, slow, stop)) {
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

TEST_P(Pecking, LongTargetsMatchWhereTheReferenceDoes) {
    // No long target matches by chance, so each is made from a block the
    // generator will type: it must match at the reference's draw, in
    // whichever segment, batch and word its block starts.
    for (std::uint32_t seed : {3u, 1995u, 0xdeadbeefu}) {
        for (std::size_t len : {65u, 100u, 208u}) {
            for (std::size_t block : {0u, 1u, 37u, 400u}) {
                SCOPED_TRACE(name() + ", seed " + std::to_string(seed) + " length " +
                             std::to_string(len) + " block " + std::to_string(block));
                auto target = block_from(seed, len, block);
                twin fast{seed, target.c_str()};
                twin slow{seed, target.c_str()};
                EXPECT_TRUE(side_by_side(fast, slow, {std::uint64_t{1} << 19}));
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST_P(Pecking, StopsAtArbitraryPointsLeaveTheReferenceScrap) {
    // Mostly short runs, so that stops by a draw limit fall in every part of a
    // block; stops by a key fall wherever a crew has got to when the key is
    // seen, and must be as exact.
    std::mt19937 rng(20261222);
    for (const auto& target : long_targets) {
        for (int trial = 0; trial < 6; ++trial) {
            auto seed = static_cast<std::uint32_t>(rng());
            SCOPED_TRACE(name() + ", target '" + target + "' seed " + std::to_string(seed));
            twin fast{seed, target.c_str()};
            twin slow{seed, target.c_str()};
            for (int stop = 0; stop < 30 && !HasFailure(); ++stop) {
                stop_at at;
                if (stop % 3 == 2) {
                    at.key_after = static_cast<int>(rng() % 40);
                } else {
                    auto batches = rng() % 4 == 0 ? rng() % 64 : rng() % 3;
                    at.limit = batches * batch_draws + rng() % batch_draws;
                }
                if (side_by_side(fast, slow, at)) {
                    fast.w.wrdlngth = 0;
                    slow.w.wrdlngth = 0;
                }
            }
        }
    }
}

TEST_P(Pecking, ThePeckCounterWrapsAsTheReferenceOnesDoes) {
    // The wrap falls in a batch or segment passed long ago, or in the draws
    // the replay steps again: it is counted once either way.
    struct wrap_case {
        std::uint32_t short_of_wrap; // pecks
        std::uint64_t limit;         // draws
    };
    for (auto c : {wrap_case{2, 10 * batch_draws}, wrap_case{100, 10 * batch_draws},
                   wrap_case{1000, 10 * batch_draws}, wrap_case{100000, std::uint64_t{1} << 18}}) {
        SCOPED_TRACE(name() + ", " + std::to_string(c.short_of_wrap) + " pecks short of the wrap");
        twin fast{9, "pecksim"};
        twin slow{9, "pecksim"};
        fast.w.pecks = slow.w.pecks = 0xffffffffu - c.short_of_wrap;
        EXPECT_FALSE(side_by_side(fast, slow, {c.limit}));
        auto f = fast.snap();
        EXPECT_LT(f.pecks, c.limit);
        EXPECT_EQ(f.wraps, 1u);
        EXPECT_EQ(fast.w.all_pecks(), (std::uint64_t{1} << 32) + f.pecks);
    }
}

// Crews of several sizes. Short segments and leads put matches, stops and
// the counter's wrap in every part of a segment and on their edges; with
// segments of 256 batches, a one-letter target's holds more block starts
// than are kept.
const setup crews[] = {
    {0, 4096, 4096}, // no pecking threads, as on one core
    {1, 0, 1},       {2, 0, 3}, {3, 1, 7}, {8, 0, 2}, {8, 2, 256},
};

std::vector<way> every_way() {
    std::vector<way> ways;
    for (const auto& k : kernels()) {
        ways.push_back({&k, {}});
    }
    for (setup s : crews) {
        ways.push_back({nullptr, s});
    }
    return ways;
}

INSTANTIATE_TEST_SUITE_P(Ways, Pecking, ::testing::ValuesIn(every_way()),
                         [](const auto& info) { return way_name(info.param); });

// 2^32 draws: the state comes back to the seed and 3,212,574,720 pecks count.
// A target no peck produces never matches, so every draw is counted alone; an
// 8-letter target has its first-character masks made all the way, and the long
// one has its block starts found by rank.
struct round_trip {
    way by;
    std::string_view target;
};

class WholePeriod : public ::testing::TestWithParam<round_trip> {};

TEST_P(WholePeriod, ReturnsToTheSeed) {
    constexpr std::uint64_t period = std::uint64_t{1} << 32;
    constexpr std::uint64_t counted_per_period = 3212574720u;
    const way& w = GetParam().by;
    if (w.alone != nullptr && !w.alone->usable) {
        GTEST_SKIP() << w.alone->name << " is not run by this processor";
    }
    twin t{12345, GetParam().target};
    t.w.pecks = 0x80000000u; // passes 2^32 - 1 on the way
    pecked run{};
    if (w.alone != nullptr) {
        run = peck_alone(*w.alone, t, {period});
    } else {
        platform::crew crew{w.crew.threads};
        run = peck_with(crew, w.crew, t, {period}, chosen_kernel());
    }
    EXPECT_FALSE(run.matched);
    EXPECT_EQ(run.drawn, period);
    EXPECT_EQ(t.state, 12345u);
    EXPECT_EQ(t.w.all_pecks(), 0x80000000u + counted_per_period);
    EXPECT_EQ(t.w.pecks, static_cast<std::uint32_t>(0x80000000u + counted_per_period));
    EXPECT_EQ(t.w.wraps, 1u);
}

// The plain kernel, far slower, goes round with the first target alone.
std::vector<round_trip> round_trips() {
    std::vector<round_trip> trips;
    for (const auto& k : kernels()) {
        trips.push_back({{&k, {}}, "\x01"});
        if (std::string(k.name) != "plain") {
            trips.push_back({{&k, {}}, "zzzzzzzz"});
            trips.push_back({{&k, {}}, prayer_text});
        }
    }
    trips.push_back({{nullptr, {2, 4096, 4096}}, "\x01"});
    trips.push_back({{nullptr, {3, 4096, 4096}}, prayer_text});
    trips.push_back({{nullptr, {8, 4096, 4096}}, "zzzzzzzz"});
    return trips;
}

std::string trip_name(const round_trip& r) {
    std::string target = r.target == prayer_text ? "prayer" : r.target == "\x01" ? "x01" : "z8";
    return way_name(r.by) + "_" + target;
}

void PrintTo(const round_trip& r, std::ostream* os) {
    *os << trip_name(r);
}

INSTANTIATE_TEST_SUITE_P(Ways, WholePeriod, ::testing::ValuesIn(round_trips()),
                         [](const auto& info) { return trip_name(info.param); });

// What only a crew does: segments classified by each kernel's own loop, taken
// back late, or not yet back at a key.

TEST(CrewPecking, EveryKernelsSegmentLoopMatchesWhereTheReferenceDoes) {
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

TEST(CrewPecking, StopsAfterSegmentsWithoutAComparisonReplayFarEnough) {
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

TEST(CrewPecking, KeysBeforeTheFirstSegmentComesBackStillFindDrawsMade) {
    // Keys one after another, each before the crew has anything to give: the
    // draws go on between every two of them, exactly.
    platform::crew crew{2};
    held_back_crew held{crew, held_back_crew::never};
    const setup s{2, 0, 4096};
    twin fast{1797936205u & 0xffffu, prayer_text};
    twin slow{1797936205u & 0xffffu, prayer_text};
    for (int key_after : {1, 1, 2, 5, 40, 1}) {
        SCOPED_TRACE("a key after " + std::to_string(key_after) + " tests");
        auto before = fast.w.all_pecks();
        side_by_side(held, s, fast, slow, {.key_after = key_after});
        EXPECT_GT(fast.w.all_pecks(), before);
    }
}

TEST(CrewPecking, SegmentsThatComeBackLateTakeOverFromTheOwnersPecks) {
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

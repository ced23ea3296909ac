/*
 * Holds the random generator and the peckers typist built on it to fixed values and to a reference
 * generator run in step. Building a peckers seeds the generator from the low 16 bits of the clock
 * reading; GetPeck then takes one draw, leaves its remainder by 127 in ch, and returns 1 and adds
 * to the count when that code is 32 or more. The generator state belongs to no object, so a test
 * has to seed, construct or set the state before it draws, and whatever it builds in between
 * disturbs the sequence.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "simulation/peckers.hpp"
#include "support/reference_typist.hpp"

namespace {

using pecksim::peckers;
using pecksim::testing::reference_generator;

TEST(Generator, KnownValuesAfterSeeding) {
    struct Case {
        std::uint16_t seed;
        std::array<int, 5> values;
    };
    const Case cases[] = {
        {1, {346, 130, 10982, 1090, 11656}},
        // Seed 0 steps to state 1, so its sequence is seed 1's one step late.
        {0, {0, 346, 130, 10982, 1090}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        pecksim::srand(c.seed);
        for (auto expected : c.values) {
            EXPECT_EQ(pecksim::rand(), expected);
        }
    }
}

TEST(Generator, SeedingForgetsTheUpperHalfOfTheState) {
    pecksim::srand(1);
    for (int i = 0; i < 1000; ++i) {
        pecksim::rand();
    }
    // The 1000 draws have moved the whole 32-bit state. If seeding replaced just its low half, the
    // leftover upper half would carry into the next draw, which is taken from bit 16 upwards.
    pecksim::srand(1);
    EXPECT_EQ(pecksim::rand(), 346);
}

TEST(Generator, FollowsTheRecurrenceOverLongRuns) {
    // 32768 and 65535 have the top bit of a 16-bit seed set, so widening the seed with its sign
    // would show up here.
    const std::uint16_t seeds[] = {0, 1, 2, 4660, 32768, 65535};
    for (auto seed : seeds) {
        SCOPED_TRACE(seed);
        pecksim::srand(seed);
        reference_generator ref{seed};
        for (int i = 0; i < 200000; ++i) {
            auto expected = ref.next();
            auto got = pecksim::rand();
            // Stops at the first difference, because both sides advance one step per turn and a
            // lost step would make the later comparisons meaningless.
            ASSERT_EQ(got, expected) << "draw " << i;
        }
    }
}

TEST(Peckers, FreshObjectHasCountedNothing) {
    peckers p{12345};
    EXPECT_EQ(p.HowManyPecks(), 0u);
    EXPECT_EQ(p.pecks, 0u);
    EXPECT_EQ(p.factor, 0);
}

// Every reading whose low 16 bits are 1 seeds like srand(1).
TEST(Peckers, FirstPecksAfterSeedOne) {
    const std::int32_t readings[] = {1,
                                     65537,
                                     1 + 65536 * 12000,
                                     -65535,
                                     std::numeric_limits<std::int32_t>::min() + 1,
                                     -65535 - 65536 * 3};
    struct Step {
        int code;
        std::int16_t counted;
        std::uint32_t pecks;
    };
    // The codes are the known draws of seed 1 modulo 127: 346 gives 92, 130 gives 3, 10982 gives
    // 60 and 1090 gives 74. Code 3 is below 32, so the count stays at 1 for that step.
    const Step steps[] = {{92, 1, 1}, {3, 0, 1}, {60, 1, 2}, {74, 1, 3}};
    for (auto now : readings) {
        SCOPED_TRACE(now);
        peckers p{now};
        for (const auto& s : steps) {
            EXPECT_EQ(p.GetPeck(), s.counted);
            EXPECT_EQ(p.ch, s.code);
            EXPECT_EQ(p.HowManyPecks(), s.pecks);
        }
        EXPECT_EQ(p.factor, 0);
    }
}

// Records ch after every peck, counted or not, so codes below 32 are compared too. The constructor
// reseeds, which makes each call independent of the ones before it.
std::vector<int> first_codes(std::int32_t now, int n) {
    peckers p{now};
    std::vector<int> codes;
    for (int i = 0; i < n; ++i) {
        p.GetPeck();
        codes.push_back(p.ch);
    }
    return codes;
}

TEST(Peckers, SameLowSixteenBitsPeckTheSameSequence) {
    const std::int32_t readings[] = {0, 817'000'000, -1, 65535, 2'000'000'000};
    for (auto now : readings) {
        SCOPED_TRACE(now);
        auto codes = first_codes(now, 5000);
        // The shift is done unsigned, where wrapping is defined: -1 plus 65536 becomes 65535, with
        // the same low 16 bits.
        EXPECT_EQ(
            first_codes(static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + 65536u), 5000),
            codes);
        EXPECT_EQ(
            first_codes(static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - 7u * 65536u),
                        5000),
            codes);
        // A different second gives another sequence.
        EXPECT_NE(
            first_codes(static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + 1u), 5000),
            codes);
    }
}

TEST(Peckers, EachPeckIsOneDrawAndOnlyPrintableCodesCount) {
    const std::int32_t now = 1'234'567'890;
    peckers p{now};
    reference_generator ref{static_cast<std::uint16_t>(now & 0xffff)};
    std::array<long, 127> seen{};
    for (long i = 0; i < 1'000'000; ++i) {
        auto expected = ref.next_code();
        auto before = p.HowManyPecks();
        auto counted = p.GetPeck();
        ASSERT_EQ(p.ch, expected) << "peck " << i;
        ASSERT_EQ(counted, expected >= 32 ? 1 : 0) << "peck " << i;
        ASSERT_EQ(p.HowManyPecks(), before + static_cast<std::uint32_t>(counted));
        ++seen[static_cast<std::size_t>(expected)];
    }
    // A million pecks over 127 codes come to about 7,900 each, so a code with none means that part
    // of the range cannot be reached.
    for (std::size_t code = 0; code < seen.size(); ++code) {
        EXPECT_GT(seen[code], 0) << "code " << code << " never pecked";
    }
}

// Puts the generator where its next draw is `value`.
void prepare_draw(int value) {
    // Newton's iteration for the inverse modulo 2^32, which exists because the multiplier is odd.
    // An odd number is its own inverse modulo 8, so 3 bits are right at the start and each round
    // doubles them: 6, 12, 24, then all 32. The fifth round changes nothing.
    std::uint32_t inverse = pecksim::rand_multiplier;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - pecksim::rand_multiplier * inverse;
    }
    auto next_state = static_cast<std::uint32_t>(value) << 16;
    // Undoes one step of state * multiplier + 1, so the next step lands on value << 16 and the
    // draw reads back as value.
    pecksim::set_rand_state((next_state - 1u) * inverse);
}

TEST(Peckers, EveryPossibleDrawGivesItsCode) {
    // Must come before the loop, since the constructor seeds the generator and would overwrite a
    // prepared state.
    peckers p{0};
    std::array<int, 127> sources{};
    std::uint32_t counted = 0;
    for (int value = 0; value <= 32767; ++value) {
        prepare_draw(value);
        auto result = p.GetPeck();
        ASSERT_EQ(p.ch, value % 127) << "draw " << value;
        ASSERT_EQ(result, value % 127 >= 32 ? 1 : 0) << "draw " << value;
        counted += static_cast<std::uint32_t>(result);
        ++sources[static_cast<std::size_t>(p.ch)];
    }
    EXPECT_EQ(p.HowManyPecks(), counted);
    // 32768 draws are 258 * 127 + 2, so each code has 258 sources and codes 0 and 1 one more. The
    // counted codes 32 to 126 are 95 in number.
    EXPECT_EQ(counted, 95u * 258u);
    EXPECT_EQ(sources[0], 259);
    EXPECT_EQ(sources[1], 259);
    for (std::size_t code = 2; code < sources.size(); ++code) {
        EXPECT_EQ(sources[code], 258) << "code " << code;
    }
}

TEST(Peckers, CountIsHeldInFullAndWraps) {
    struct Case {
        std::uint32_t before;
        std::uint32_t after_first; // the first peck after seed 1 counts
        std::uint64_t all_after;   // wraps included
    };
    const Case cases[] = {
        {65535u, 65536u, 65536u},
        {2147483647u, 2147483648u, 2147483648u},
        {4294967294u, 4294967295u, 4294967295u},
        {4294967295u, 0u, 4294967296u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        peckers p{1};
        p.pecks = c.before;
        EXPECT_EQ(p.GetPeck(), 1);
        EXPECT_EQ(p.HowManyPecks(), c.after_first);
        EXPECT_EQ(p.all_pecks(), c.all_after);
        EXPECT_EQ(p.GetPeck(), 0); // code 3 leaves the count alone
        EXPECT_EQ(p.HowManyPecks(), c.after_first);
        EXPECT_EQ(p.all_pecks(), c.all_after);
    }
}

// The generator is shared: a second typist restarts the sequence for both.
TEST(Peckers, ConstructionReseedsTheSharedGenerator) {
    peckers first{1};
    first.GetPeck();
    first.GetPeck();
    peckers second{1};
    first.GetPeck();
    // 92 is the first code after seed 1. Without the restart this third peck would have given 60.
    EXPECT_EQ(first.ch, 92);
    second.GetPeck();
    EXPECT_EQ(second.ch, 3);
}

} // namespace

// The cycle core every sweep stands on: its two ways of counting bits agree,
// its pass counts what the generator draws, and a work that runs past its
// stretch is handed the batches after it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "analysis/cycle.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "support/reference_typist.hpp"
#include "support/test_machine.hpp"

namespace pecksim::odds {
namespace {

TEST(Cycle, BothWaysOfCountingBitsAgree) {
    const std::uint64_t words[] = {0,
                                   1,
                                   ~std::uint64_t{0},
                                   0x8000000000000000u,
                                   0x5555555555555555u,
                                   0xf0f0f0f00f0f0f0fu,
                                   0x0123456789abcdefu,
                                   0xfffffffffffffffeu};
    for (auto x : words) {
        EXPECT_EQ(sliced_bits::count(x), static_cast<unsigned>(std::popcount(x))) << x;
        EXPECT_EQ(instruction_bits::count(x), static_cast<unsigned>(std::popcount(x))) << x;
    }
    for (auto a : words) {
        for (auto b : words) {
            batch_masks m{{a, b, ~a, b ^ a}, {}};
            const auto all =
                std::popcount(a) + std::popcount(b) + std::popcount(~a) + std::popcount(b ^ a);
            EXPECT_EQ(sliced_bits::batch(m), static_cast<unsigned>(all));
            EXPECT_EQ(instruction_bits::batch(m), static_cast<unsigned>(all));
            for (unsigned n : {0u, 1u, 63u, 64u, 65u, 200u, 256u}) {
                EXPECT_EQ(counted_below<sliced_bits>(m, n), counted_below<instruction_bits>(m, n));
            }
        }
    }
}

TEST(Cycle, AStatesPositionFollowsFromItsLowHalfsAsFromItsSteps) {
    const cycle_places places;
    const std::uint32_t lows[] = {0, 1, 2, 0x8000, 0xfffe, 0xffff, 21581};
    const std::uint32_t highs[] = {0, 1, 0x7fff, 0x1234, 0x4000};
    for (auto low : lows) {
        const auto half = places.of_low_half(low);
        for (auto high : highs) {
            // Bit 31 takes no part in a state's place on the cycle.
            for (std::uint32_t top : {0u, 0x80000000u}) {
                const auto state = top | high << 16 | low;
                EXPECT_EQ(half.of(state), places.of(state)) << std::hex << state;
                EXPECT_EQ(jump_ahead(0, places.of(state)) & 0x7fffffffu, state & 0x7fffffffu);
            }
        }
    }
}

// The counted draws at positions 1 to `through`, stepped from the state 0.
std::uint64_t stepped_count(std::uint64_t through) {
    pecksim::testing::reference_generator gen{0};
    std::uint64_t counted = 0;
    for (std::uint64_t q = 0; q < through; ++q) {
        counted += gen.next_code() >= 32 ? 1 : 0;
    }
    return counted;
}

TEST(Cycle, ThePassCountsTheCountedDrawsUpToEachQuery) {
    // At batch edges and within them; ids out of order and repeated places.
    const std::uint32_t at[] = {0, 1, 255, 256, 257, 1000, 4096, 4095, 1000, 123457, 2000000};
    std::vector<count_query> queries;
    for (std::uint32_t i = 0; i < std::size(at); ++i) {
        queries.push_back({at[i], static_cast<std::uint32_t>(std::size(at) - 1 - i)});
    }
    const auto counts = count_through(queries, testing::test_machine(3));
    ASSERT_EQ(counts.size(), queries.size());
    for (const auto& q : queries) {
        EXPECT_EQ(counts[q.id], stepped_count(q.through)) << q.through;
    }
}

// Counts what it is handed, and asks for `more` batches past its stretch.
struct tally {
    std::uint64_t counted = 0;
    std::uint64_t batches = 0;
    std::uint64_t past = 0;
    std::uint64_t more = 0;
    bool states_follow = true;
    std::uint32_t last_end = 0;

    template <class Bits> void operator()(const batch_view& b, Bits /*bits*/) {
        if (batches + past != 0) {
            states_follow = states_follow && b.state_before == last_end;
        }
        last_end = b.state_end;
        (b.past ? past : batches) += 1;
        if (!b.past) {
            counted += Bits::batch(b.masks);
        }
    }
    bool runs_on() const { return past < more; }
};

TEST(Cycle, AWorkIsHandedItsStretchAndTheBatchesItRunsOnInto) {
    const auto classify = best_kernel().classify;
    for (std::uint64_t more : {0u, 1u, 5u}) {
        SCOPED_TRACE(more);
        stretch st{10, 20, 0};
        tally t;
        t.more = more;
        pass_stretch(classify, st, t, sliced_bits{});
        EXPECT_EQ(t.batches, 10u);
        EXPECT_EQ(t.past, more);
        EXPECT_TRUE(t.states_follow);
        EXPECT_EQ(st.counted, t.counted);
        EXPECT_EQ(st.counted, stepped_count(20 * batch_draws) - stepped_count(10 * batch_draws));
    }
}

TEST(Cycle, TheJoinRefusesStretchesThatMissPartOfTheCycle) {
    auto whole = cut_cycle(7);
    ASSERT_EQ(whole.front().from_batch, 0u);
    ASSERT_EQ(whole.back().to_batch, cycle_batches);
    for (std::size_t i = 1; i < whole.size(); ++i) {
        ASSERT_EQ(whole[i].from_batch, whole[i - 1].to_batch);
    }
    for (auto& st : whole) {
        st.counted = cycle_counted / 7;
    }
    whole.back().counted += cycle_counted % 7;
    const auto before = join_counts(whole);
    EXPECT_EQ(before.front(), 0u);
    EXPECT_EQ(before.back(), cycle_counted - whole.back().counted);
    whole.back().counted -= 1;
    EXPECT_THROW(join_counts(whole), std::logic_error);
}

} // namespace
} // namespace pecksim::odds

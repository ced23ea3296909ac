// The cycle core every sweep stands on: its ways of counting bits and of
// taking a batch's counted draws agree, its pass counts what the generator
// draws, and a work that runs past its stretch is handed the batches after it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "support/reference_typist.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

// The two ways of counting are held to std::popcount for single words and for whole batches, but
// for counted_below only to each other, so a mistake both shared there would not show.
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
    // Each pair fills the four words of a batch with a, b, ~a and b ^ a. Since a and ~a have 64
    // set bits between them, the totals run from 64 (a and b both 0) to 192 (a is 0, b all ones).
    for (auto a : words) {
        for (auto b : words) {
            batch_masks m{{a, b, ~a, b ^ a}, {}};
            const auto all =
                std::popcount(a) + std::popcount(b) + std::popcount(~a) + std::popcount(b ^ a);
            EXPECT_EQ(sliced_bits::batch(m), static_cast<unsigned>(all));
            EXPECT_EQ(instruction_bits::batch(m), static_cast<unsigned>(all));
            // These limits cover none of the batch, both sides of the first word's edge, a place
            // inside the last word (200 is 3 * 64 + 8) and the whole batch.
            for (unsigned n : {0u, 1u, 63u, 64u, 65u, 200u, 256u}) {
                EXPECT_EQ(counted_below<sliced_bits>(m, n), counted_below<instruction_bits>(m, n));
            }
        }
    }
}

// Each way of taking a batch's counted draws gives every one of them, in
// order, with its code and its place.
TEST(Cycle, EveryWayOfTakingTheCountedDrawsGivesThemInOrder) {
    const std::uint64_t words[] = {0,
                                   ~std::uint64_t{0},
                                   0x8000000000000001u,
                                   0x5555555555555555u,
                                   0x0123456789abcdefu,
                                   0xfffffffffffffffeu};
    // One set of codes serves every mask below. The masks are made up rather than worked out from
    // the codes, so a place can be marked as counted whatever its code is.
    counted_codes cc;
    cc.code_all(21581);
    cc.move_on();
    for (auto a : words) {
        for (auto b : words) {
            const batch_masks m{{a, b, ~a, b ^ a}, {}};
            std::vector<std::uint16_t> places;
            // Places start at 1 and bits at 0, so place p is bit p - 1: place 64 is the top bit of
            // the first word and place 65 the lowest bit of the second.
            for (unsigned p = 1; p <= batch_draws; ++p) {
                if (((m.counted[(p - 1) / 64] >> ((p - 1) % 64)) & 1u) != 0) {
                    places.push_back(static_cast<std::uint16_t>(p));
                }
            }
            // This reads cc as the latest take left it, so it must be called after each one and
            // before the next. As the same count is expected every time, a take has to replace
            // what the one before it left, not add to it. A failed ASSERT leaves only this lambda,
            // and the remaining ways are still tried.
            auto expect_taken = [&](const char* way) {
                SCOPED_TRACE(way);
                ASSERT_EQ(cc.count, places.size());
                for (std::size_t j = 0; j < places.size(); ++j) {
                    ASSERT_EQ(cc.places[j], places[j]) << j;
                    ASSERT_EQ(cc.codes[j], cc.all()[places[j]]) << j;
                }
            };
            cc.take<sliced_bits>(m);
            expect_taken("bit by bit");
#if defined(__x86_64__) || defined(__i386__)
            // These ways are built for x86 alone and are tried only where the processor has what
            // they need; elsewhere the test passes without them.
            if (has_wide()) {
                cc.take<wide_bits>(m);
                expect_taken("eight at a time");
            }
            if (has_compress()) {
                cc.take<compress_bits>(m);
                expect_taken("a mask word at a time");
            }
#endif
        }
    }
}

TEST(Cycle, AStatesPositionFollowsFromItsLowHalfsAsFromItsSteps) {
    const cycle_places places;
    const std::uint32_t lows[] = {0, 1, 2, 0x8000, 0xfffe, 0xffff, 21581};
    const std::uint32_t highs[] = {0, 1, 0x7fff, 0x1234, 0x4000};
    for (auto low : lows) {
        // The part that depends on the low half is worked out once and then combined with each
        // high half, which must give the same place as working from the full state.
        const auto half = places.of_low_half(low);
        for (auto high : highs) {
            // Bit 31 takes no part in a state's place on the cycle.
            for (std::uint32_t top : {0u, 0x80000000u}) {
                // The shifts bind tighter than the ors, so high 0x1234 with low 1 gives
                // 0x12340001. No value in highs reaches bit 15, which leaves bit 31 to top alone.
                const auto state = top | high << 16 | low;
                EXPECT_EQ(half.of(state), places.of(state)) << std::hex << state;
                // A place is the number of steps from state 0, so jumping that far must lead back
                // to the state. Bit 31 is masked off on both sides because the place cannot tell
                // it.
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
        // A draw is counted when its code is 32 or more, with 32 itself included; check_walk
        // applies the same limit to the reference codes.
        counted += gen.next_code() >= 32 ? 1 : 0;
    }
    return counted;
}

TEST(Cycle, ThePassCountsTheCountedDrawsUpToEachQuery) {
    // At batch edges and within them; ids out of order and repeated places.
    const std::uint32_t at[] = {0, 1, 255, 256, 257, 1000, 4096, 4095, 1000, 123457, 2000000};
    std::vector<count_query> queries;
    for (std::uint32_t i = 0; i < std::size(at); ++i) {
        // The ids run backwards, from 10 for the first query to 0 for the last. Results stored in
        // the order of the queries instead of by id would therefore fail.
        queries.push_back({at[i], static_cast<std::uint32_t>(std::size(at) - 1 - i)});
    }
    const auto counts = count_through(queries, testing::test_machine(3));
    ASSERT_EQ(counts.size(), queries.size());
    for (const auto& q : queries) {
        EXPECT_EQ(counts[q.id], stepped_count(q.through)) << q.through;
    }
}

// The codes of positions 1 to `n`, drawn from the state 0 by the reference.
std::vector<int> reference_codes(std::uint64_t n) {
    pecksim::testing::reference_generator gen{0};
    // The extra entry at index 0 stays -1, so that a position can be used directly as an index.
    std::vector<int> codes(n + 1, -1);
    for (std::uint64_t p = 1; p <= n; ++p) {
        codes[p] = gen.next_code();
    }
    return codes;
}

// Keeps what a walk hands it, checks that each batch follows the one before,
// and asks for `more` batches past its stretch.
template <bool RunsPast> struct kept_walk {
    static constexpr walk_codes codes = walk_codes::counted;
    static constexpr bool runs_past_end = RunsPast;
    // The caller sets more and next_q before the walk; next_q must be the position at which the
    // first batch starts.
    std::uint64_t more = 0;
    std::uint64_t next_q = 0;
    std::uint64_t batches = 0;
    std::uint64_t past = 0;
    // Counted draws handed over so far, counted from the start of the stretch. Both pecks and note
    // are checked against it.
    std::uint32_t pecked = 0;
    bool in_order = true;
    std::vector<std::uint64_t> positions; // of the counted draws handed over
    std::vector<int> handed_codes;
    std::vector<std::pair<std::size_t, std::uint32_t>> notes;

    bool pecks(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        // A batch can arrive in pieces, and only the piece that starts at 0 opens a new one. A
        // second such piece for the same batch would clear in_order, because next_q has already
        // moved on.
        if (from == 0) {
            in_order = in_order && b.q == next_q;
            next_q += batch_draws;
            (b.past() ? past : batches) += 1;
        }
        in_order = in_order && b.n + from == pecked && to <= b.count;
        for (auto j = from; j < to; ++j) {
            // Places start at 1, so place 1 of the batch with q = 2560 is position 2561.
            positions.push_back(b.q + b.cc.places[j]);
            handed_codes.push_back(b.cc.codes[j]);
        }
        pecked += to - from;
        // Inside the stretch the answer is always to go on. Beyond it, past already includes the
        // current batch, so with more = 1 the first batch past the end answers false and is the
        // last one wanted.
        return !b.past() || past < more;
    }
    // Handed over before the draws from r on.
    void note(std::size_t index, std::uint32_t r) {
        in_order = in_order && r == pecked;
        notes.emplace_back(index, r);
    }
};

template <bool RunsPast> void check_walk(std::uint64_t more) {
    SCOPED_TRACE(::testing::Message() << "runs past: " << RunsPast << ", more: " << more);
    constexpr std::uint64_t from = 10, to = 20;
    const auto codes = reference_codes((to + more + 1) * batch_draws);
    // Before the stretch, at its first draw, within batches and at their
    // edges, at its last, and where the next stretch begins.
    const std::vector<std::uint32_t> noted = {5,
                                              from * batch_draws,
                                              from * batch_draws + 1,
                                              2700,
                                              2700,
                                              3071,
                                              3072,
                                              3333,
                                              to * batch_draws - 1,
                                              to * batch_draws,
                                              to * batch_draws + 9};
    // The noted positions are in ascending order, and 2700 is there twice because a repeated
    // position must get an entry of its own each time.
    const walk_plan plan{chosen_kernel().classify, noted};
    stretch st;
    st.from_batch = from;
    st.to_batch = to;
    kept_walk<RunsPast> work;
    work.more = more;
    work.next_q = from * batch_draws;
    walk_stretch(plan, st, work);
    EXPECT_TRUE(work.in_order);
    EXPECT_EQ(work.batches, to - from);
    EXPECT_EQ(work.past, more);
    std::vector<std::uint64_t> counted;
    for (auto p = from * batch_draws + 1; p <= (to + more) * batch_draws; ++p) {
        if (codes[p] >= 32) {
            counted.push_back(p);
            // This is the index of the draw just added. If the walk handed over too few, at()
            // throws instead of reading past the end.
            EXPECT_EQ(work.handed_codes.at(counted.size() - 1), codes[p]) << p;
        }
    }
    EXPECT_EQ(work.positions, counted);
    const auto before = stepped_count(from * batch_draws);
    // The stretch's own count leaves out the batches past its end, even when the work ran on into
    // them; otherwise the next stretch would count them again.
    EXPECT_EQ(st.counted, stepped_count(to * batch_draws) - before);
    // A stretch owns the noted positions from its start up to, but not including, its end: here
    // 2560 <= p < 5120. That leaves out 5 at the front and 5120 and 5129 at the back, so indices 1
    // to 8 remain. The first of them, 2560, has a count of 0, as no draw of the stretch comes
    // before it.
    ASSERT_EQ(st.first_noted, 1u);
    ASSERT_EQ(st.noted_r.size(), 8u);
    ASSERT_EQ(work.notes.size(), 8u);
    for (std::size_t i = 0; i < st.noted_r.size(); ++i) {
        EXPECT_EQ(st.noted_r[i], stepped_count(noted[1 + i]) - before) << noted[1 + i];
        EXPECT_EQ(work.notes[i], std::pair(1 + i, st.noted_r[i]));
    }
}

TEST(Cycle, AWalkHandsOverItsStretchNotesItsPositionsAndRunsOnAsAsked) {
    check_walk<false>(0);
    for (std::uint64_t more : {1u, 5u}) {
        check_walk<true>(more);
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
    // The last stretch takes the remainder of the division, so the counts add up to exactly
    // cycle_counted. Taking one away below is then enough for the join to refuse.
    whole.back().counted += cycle_counted % 7;
    const auto j = join_stretches(whole, 0);
    EXPECT_EQ(j.offset.front(), 0u);
    EXPECT_EQ(j.offset.back(), cycle_counted - whole.back().counted);
    whole.back().counted -= 1;
    EXPECT_THROW(join_stretches(whole, 0), std::logic_error);
}

TEST(Cycle, TheJoinTakesEveryNotedPositionOnceInOrder) {
    auto whole = cut_cycle(3);
    for (auto& st : whole) {
        st.counted = cycle_counted / 3;
    }
    whole.back().counted += cycle_counted % 3;
    // noted_r holds counts from the stretch's own start, while first_noted is an index into the
    // whole list. The join adds the stretch's offset, so the 5 in the last stretch becomes 2 *
    // (cycle_counted / 3) + 5. The middle stretch has no notes but still has to name index 2 as
    // the next one.
    whole[0].noted_r = {0, 7};
    whole[1].first_noted = 2;
    whole[2].first_noted = 2;
    whole[2].noted_r = {5};
    const auto j = join_stretches(whole, 3);
    EXPECT_EQ(j.r, (std::vector<std::uint64_t>{0, 7, 2 * (cycle_counted / 3) + 5}));
    struct wrong {
        const char* what;
        std::size_t first_noted; // of the last stretch
        std::size_t noted;
    };
    // The last stretch still holds one note and the counts still add up, so only the indices can
    // be at fault. Starting at 1 repeats an index of the first stretch, and starting at 3 leaves
    // out 2. With the right start of 2, a total of 2 has no room for the note and a total of 4
    // lacks index 3.
    for (const wrong w : {wrong{"noted twice", 1, 3}, wrong{"one skipped", 3, 4},
                          wrong{"more than there are", 2, 2}, wrong{"one missing", 2, 4}}) {
        SCOPED_TRACE(w.what);
        whole[2].first_noted = w.first_noted;
        EXPECT_THROW(join_stretches(whole, w.noted), std::logic_error);
    }
}

} // namespace
} // namespace pecksim::analysis

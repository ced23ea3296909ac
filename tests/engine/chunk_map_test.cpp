// The chunk map against the generator stepped one draw at a time, and the
// scrap position it gives each segment split off the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/chunk_map.hpp"
#include "engine/segment_plan.hpp"
#include "support/exact_fixtures.hpp"

namespace {

using namespace pecksim;

// The counted pecks among the `n` draws after `state`, one draw at a time.
std::uint64_t counted_by_steps(std::uint32_t state, std::uint64_t n) {
    std::uint64_t counted = 0;
    for (std::uint64_t d = 0; d < n; ++d) {
        state = next_state(state);
        counted += is_counted(code_of(state)) ? 1 : 0;
    }
    return counted;
}

// The chunk that begins `index` chunks after the one at state 0.
std::uint32_t chunk_at(std::uint64_t index) {
    return jump_ahead(0, index * chunk_draws);
}

TEST(ChunkMap, CountsEachChunkAsTheGeneratorDoes) {
    std::vector<std::uint32_t> starts = {0, 1, 2, 255, 4096, 12345, 32766, 32767};
    std::mt19937 pick{20261225};
    for (int i = 0; i < 8; ++i) {
        starts.push_back(pick() % chunks_per_cycle);
    }
    for (auto h : starts) {
        EXPECT_EQ(chunk_counted(h), counted_by_steps(h << 16, chunk_draws)) << "chunk " << h;
    }
}

TEST(ChunkMap, PlacesAndCountsRunsOfChunksRoundTheCycle) {
    struct run {
        std::uint32_t index;
        std::uint64_t chunks;
    };
    const run runs[] = {
        {0, 0},       {0, 1},
        {7, 3},       {32767, 1},
        {32760, 20}, // round the end
        {100, 32768}, {32000, 3 * 32768 + 900},
        {1, 32767},
    };
    for (const auto& r : runs) {
        auto start = chunk_at(r.index);
        // Bit 31 takes no part in the codes, nor in the chunk's place.
        EXPECT_EQ(chunk_index(start), r.index);
        EXPECT_EQ(chunk_index(start ^ 0x80000000u), r.index);
        std::uint64_t expected = r.chunks / chunks_per_cycle * counted_per_cycle;
        auto s = start;
        for (std::uint64_t c = 0; c < r.chunks % chunks_per_cycle; ++c) {
            expected += chunk_counted((s >> 16) & 0x7fffu);
            s = jump_ahead(s, chunk_draws);
        }
        EXPECT_EQ(counted_in_chunks(r.index, r.chunks), expected)
            << r.chunks << " chunks from chunk " << r.index;
    }
}

// A segment's scrap position is the split's, moved on by the counted pecks
// of every draw before the segment.
struct split_case {
    std::string target;
    std::uint32_t state;
    std::uint32_t phase;
    std::uint32_t batches; // per segment
    std::vector<std::uint64_t> segments;
};

void expect_phases(const split_case& c, const kernel& k) {
    auto e = make_engine(c.target, c.state);
    e.phase = c.phase;
    bool abandon = false;
    auto plan = plan_segments(e, k, c.batches, &abandon);
    for (auto i : c.segments) {
        auto draws = i * c.batches * batch_draws;
        auto expected = (c.phase + counted_by_steps(c.state, draws)) % e.modulus;
        EXPECT_EQ(segment_phase(plan, i), expected)
            << k.name << ": segment " << i << " of " << c.batches << " batches from state "
            << c.state << ", phase " << c.phase << ", target of " << e.len;
    }
}

const std::uint32_t mid_chunk = 0x12345678u;
const std::uint32_t chunk_begins = 0x4d2a0000u; // low half 0
const std::uint32_t chunk_ends = jump_ahead(chunk_begins, chunk_draws - 1);

TEST(SegmentPhase, IsTheSplitsMovedOnByEveryDrawBefore) {
    const split_case cases[] = {
        // The program's segments, four chunks each as here, whole chunks apart.
        {std::string(pecksim::testing::prayer_text), mid_chunk, 17, 1024, {0, 1, 2, 5}},
        {"hello", chunk_begins, 0, 1024, {0, 1, 3}},
        {"hello", chunk_ends, 4, 256, {0, 1, 2, 9}},
        // Segments that end inside chunks count their own way into them.
        {"x", mid_chunk, 1, 3, {0, 1, 2, 21, 22, 86}},
        {"zzzzzzzz", chunk_ends, 8, 257, {0, 1, 7, 30}},
        {std::string(pecksim::testing::prayer_text),
         chunk_begins,
         208,
         1,
         {0, 1, 255, 256, 257, 700}},
    };
    for (const auto& c : cases) {
        expect_phases(c, chosen_kernel());
    }
}

TEST(SegmentPhase, IsTheSameWhicheverKernelCounts) {
    const split_case c{"ab", mid_chunk, 2, 7, {0, 1, 40, 300}};
    for (const auto& k : kernels()) {
        if (k.usable) {
            expect_phases(c, k);
        }
    }
}

} // namespace

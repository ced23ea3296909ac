// Where the owner splits segments off: close after a chunk's start, so that
// each segment of whole chunks counts less than a batch to find its place.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/chunk_map.hpp"
#include "pecking/segments.hpp"

namespace {

using namespace pecksim;

TEST(ChunkStart, SplitsLessThanABatchIntoAChunk) {
    for (std::uint32_t state : {0u, 1u, 0x0000ff00u, 0x0000ffffu, 0x12345678u, 0xfedcba98u}) {
        auto e = make_engine("hello", state);
        auto n = batches_to_chunk_start(e, 4096);
        EXPECT_LT(n, chunk_draws / batch_draws);
        auto split_at = jump_ahead(state, std::uint64_t{n} * batch_draws);
        EXPECT_LT(halves.place[split_at & 0xffffu], batch_draws) << "from state " << state;
    }
}

TEST(ChunkStart, LeavesSegmentsOfPartChunksWhereTheyAre) {
    auto e = make_engine("hello", 0x12345678u);
    EXPECT_EQ(batches_to_chunk_start(e, 3), 0u);
    EXPECT_EQ(batches_to_chunk_start(e, 4097), 0u);
}

} // namespace

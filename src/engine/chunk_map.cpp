#include "engine/chunk_map.hpp"

#include "engine/jump_tables.hpp"

namespace pecksim {

std::uint32_t draws_into_chunk(std::uint32_t state) {
    // A chunk starts where the low half is 0, the first place on its cycle.
    return halves.place[state & 0xffffu];
}

std::uint32_t chunk_index(std::uint32_t start) {
    return cycle_chunks.index[(start >> 16) & 0x7fffu];
}

std::uint64_t counted_in_chunks(std::uint32_t index, std::uint64_t n) {
    const auto& before = cycle_chunks.before;
    const std::uint64_t end = index + n % chunks_per_cycle;
    std::uint64_t counted = n / chunks_per_cycle * counted_per_cycle;
    if (end > chunks_per_cycle) {
        // Round the end of the cycle.
        return counted + counted_per_cycle - before[index] + before[end - chunks_per_cycle];
    }
    return counted + before[end] - before[index];
}

std::uint32_t chunk_counted(std::uint32_t h) {
    auto i = chunk_index(h << 16);
    return cycle_chunks.before[i + 1] - cycle_chunks.before[i];
}

} // namespace pecksim

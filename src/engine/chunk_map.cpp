#include "engine/chunk_map.hpp"

namespace pecksim {

namespace {

constexpr std::uint32_t counted_by_start[chunks_per_cycle] = {
#include "engine/chunk_counts.inc"
};

// One chunk's worth of draws as one step: the state after it is
// mul * state + add.
struct chunk_step {
    std::uint32_t mul = 1;
    std::uint32_t add = 0;
};

constexpr chunk_step make_chunk_step() {
    chunk_step s;
    for (std::uint64_t d = 0; d < chunk_draws; ++d) {
        s.mul *= rand_multiplier;
        s.add = next_state(s.add);
    }
    return s;
}

constexpr chunk_step one_chunk = make_chunk_step();
static_assert((one_chunk.add & 0xffffu) == 0, "a chunk ends where the next begins");

// The chunks in their order round the cycle: each one's place, and the
// counted pecks before it, from the chunk at state 0.
struct chunk_order {
    std::uint16_t index[chunks_per_cycle]; // by bits 16 to 30 of the start
    std::uint32_t before[chunks_per_cycle + 1];
};

constexpr chunk_order make_chunk_order() {
    chunk_order o{};
    std::uint32_t start = 0;
    std::uint32_t before = 0;
    for (std::size_t i = 0; i < chunks_per_cycle; ++i) {
        auto h = (start >> 16) & 0x7fffu;
        o.index[h] = static_cast<std::uint16_t>(i);
        o.before[i] = before;
        before += counted_by_start[h];
        start = one_chunk.mul * start + one_chunk.add;
    }
    o.before[chunks_per_cycle] = before;
    return o;
}

constexpr chunk_order order = make_chunk_order();
static_assert(order.before[chunks_per_cycle] == counted_per_cycle,
              "the chunks hold the cycle's counted pecks");

} // namespace

std::uint32_t chunk_index(std::uint32_t start) {
    return order.index[(start >> 16) & 0x7fffu];
}

std::uint64_t counted_in_chunks(std::uint32_t index, std::uint64_t n) {
    const std::uint64_t whole = n / chunks_per_cycle;
    const std::uint64_t end = index + n % chunks_per_cycle;
    std::uint64_t counted = whole * counted_per_cycle - order.before[index];
    if (end <= chunks_per_cycle) {
        return counted + order.before[end];
    }
    return counted + counted_per_cycle + order.before[end - chunks_per_cycle];
}

std::uint32_t chunk_counted(std::uint32_t h) {
    return counted_by_start[h];
}

} // namespace pecksim

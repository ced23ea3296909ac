// Writes the engine's chunk map: the counted pecks of every chunk of the
// cycle of the codes, in the chunks' order round it. A constant of the
// generator, counted once at build time by stepping the generator itself.
//   pecksim_count_chunks OUTPUT.cpp
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/chunk_map.hpp"
#include "simulation/peckers.hpp"

namespace {

using pecksim::chunk_draws;
using pecksim::chunks_per_cycle;

// Chunks stepped side by side on a thread, so that their multiplies overlap.
constexpr std::uint32_t side_by_side = 8;

// Counted pecks of the chunks from group `first` on, every `stride` groups
// of `side_by_side`: chunk h starts at the state h << 16.
void count_chunks(std::uint32_t first, std::uint32_t stride, std::uint32_t* out) {
    for (std::uint32_t h = first * side_by_side; h < chunks_per_cycle; h += stride * side_by_side) {
        std::uint32_t state[side_by_side];
        std::uint32_t counted[side_by_side] = {};
        for (std::uint32_t i = 0; i < side_by_side; ++i) {
            state[i] = (h + i) << 16;
        }
        for (std::uint64_t d = 0; d < chunk_draws; ++d) {
            for (std::uint32_t i = 0; i < side_by_side; ++i) {
                state[i] = pecksim::next_state(state[i]);
                counted[i] += pecksim::is_counted(pecksim::code_of(state[i])) ? 1u : 0u;
            }
        }
        for (std::uint32_t i = 0; i < side_by_side; ++i) {
            out[h + i] = counted[i];
        }
    }
}

std::vector<std::uint32_t> counted_by_start() {
    std::vector<std::uint32_t> counted(chunks_per_cycle);
    unsigned n = std::thread::hardware_concurrency();
    n = n == 0 ? 1 : n;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back(count_chunks, t, n, counted.data());
    }
    for (auto& t : threads) {
        t.join();
    }
    return counted;
}

// The chunks from the one at state 0, each the last's start a chunk on.
std::vector<std::uint32_t> starts_in_order() {
    std::uint32_t mul = 1;
    std::uint32_t add = 0;
    for (std::uint64_t d = 0; d < chunk_draws; ++d) {
        mul *= pecksim::rand_multiplier;
        add = pecksim::next_state(add);
    }
    std::vector<std::uint32_t> starts(chunks_per_cycle);
    std::uint32_t s = 0;
    for (auto& start : starts) {
        start = (s >> 16) & 0x7fffu;
        s = mul * s + add;
    }
    return starts;
}

// The map as C++, and whether its chunks hold the cycle's counted pecks.
bool write_map(std::ostream& out) {
    auto counted = counted_by_start();
    auto order = starts_in_order();
    std::vector<std::uint32_t> index(chunks_per_cycle);
    for (std::uint32_t i = 0; i < chunks_per_cycle; ++i) {
        index[order[i]] = i;
    }
    out << "// Written by pecksim_count_chunks.\n#include \"engine/chunk_map.hpp\"\n\n"
        << "const pecksim::chunk_order pecksim::cycle_chunks = {\n{";
    for (std::uint32_t h = 0; h < chunks_per_cycle; ++h) {
        out << index[h] << (h % 16 == 15 ? ",\n" : ", ");
    }
    out << "},\n{";
    std::uint64_t before = 0;
    for (std::uint32_t i = 0; i < chunks_per_cycle; ++i) {
        out << before << (i % 16 == 15 ? ",\n" : ", ");
        before += counted[order[i]];
    }
    out << before << "}};\n";
    return before == pecksim::counted_per_cycle;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pecksim_count_chunks OUTPUT.cpp\n";
        return 2;
    }
    std::ofstream out(argv[1]);
    bool whole = write_map(out);
    out.close();
    if (!out) {
        std::cerr << "pecksim_count_chunks: cannot write " << argv[1] << "\n";
        return 1;
    }
    if (!whole) {
        std::cerr << "pecksim_count_chunks: the chunks do not hold the cycle's counted pecks\n";
        std::error_code ignored;
        std::filesystem::remove(argv[1], ignored);
        return 1;
    }
    return 0;
}

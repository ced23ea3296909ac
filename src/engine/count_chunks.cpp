// Writes the counted pecks of every chunk of the cycle of the codes, for the
// engine's chunk map: a constant of the generator, worked out once at build
// time by stepping the generator itself.
//   pecksim_count_chunks OUTPUT
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "simulation/peckers.hpp"

namespace {

constexpr std::uint32_t chunk_draws = 1u << 16;
constexpr std::uint32_t chunks = 1u << 15;
// Chunks stepped side by side on a thread, so that their multiplies overlap.
constexpr std::uint32_t side_by_side = 8;

// Counted pecks of chunks from `first` on, `side_by_side` at a time, every
// `stride` groups: chunk h starts at the state whose bits 16 to 30 are h and
// whose low half is 0.
void count_chunks(std::uint32_t first, std::uint32_t stride, std::uint32_t* out) {
    for (std::uint32_t h = first * side_by_side; h < chunks; h += stride * side_by_side) {
        std::uint32_t state[side_by_side];
        std::uint32_t counted[side_by_side] = {};
        for (std::uint32_t i = 0; i < side_by_side; ++i) {
            state[i] = (h + i) << 16;
        }
        for (std::uint32_t d = 0; d < chunk_draws; ++d) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: pecksim_count_chunks OUTPUT\n", stderr);
        return 2;
    }
    std::vector<std::uint32_t> counted(chunks);
    unsigned n = std::thread::hardware_concurrency();
    n = n == 0 ? 1 : n;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back(count_chunks, t, n, counted.data());
    }
    for (auto& t : threads) {
        t.join();
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (std::uint32_t h = 0; h < chunks; ++h) {
        std::fprintf(f, "%u,%c", counted[h], h % 16 == 15 ? '\n' : ' ');
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

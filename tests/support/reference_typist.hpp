#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pecksim::testing {

// A model of the typist written apart from the program, so that a faster or
// restructured implementation is held to the same sequence and the same blocks.
struct reference_generator {
    std::uint32_t state;
    int next() {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
    int next_code() { return next() % 127; }
};

inline bool same_letter(char a, char b) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return up(a) == up(b);
}

inline bool same_block(std::string_view block, std::string_view target) {
    if (block.size() != target.size()) {
        return false;
    }
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (!same_letter(block[i], target[i])) {
            return false;
        }
    }
    return true;
}

// What the typist has done after some draws against a target.
struct reference_run {
    std::uint64_t draws = 0;
    std::uint32_t counted = 0;
    std::string scrap; // what the scrap display shows
    bool matched = false;
};

// Draws from `seed` until `limit` draws are made or a block matches `target`.
inline reference_run reference_typing(std::uint16_t seed, std::string_view target,
                                      std::uint64_t limit) {
    reference_generator gen{seed};
    reference_run run;
    std::size_t filled = 0;
    while (run.draws < limit) {
        auto code = gen.next_code();
        ++run.draws;
        if (code < 32) {
            continue;
        }
        ++run.counted;
        auto c = static_cast<char>(code);
        if (filled < target.size()) {
            // A block overwrites the previous one from the front.
            if (filled < run.scrap.size()) {
                run.scrap[filled] = c;
            } else {
                run.scrap.push_back(c);
            }
            ++filled;
            continue;
        }
        // The peck that finds the block full is dropped by the comparison.
        if (same_block(run.scrap, target)) {
            run.matched = true;
            return run;
        }
        filled = 0;
    }
    return run;
}

} // namespace pecksim::testing

#pragma once

// The longest passage of a text that each run ever types: one walk over the
// cycle of the codes finds, at every counted peck, the longest passage that
// the letters up to it end with; the places of the seeds and the meetings of
// blocks and windows turn those into each run's longest block that spells one.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/text_index.hpp"

namespace pecksim::analysis {

// What one run does with the text: the length of the longest passage one of
// its blocks ever spells (0 for none), and its first block of that length.
struct passage_run {
    std::size_t longest = 0;
    outcome first{}; // pecks and draws up to that block's comparing peck
    std::string passage;
};

struct text_odds {
    std::vector<passage_run> runs; // by seed
    // By length, from 0: windows of the cycle, at any counted index, that
    // spell a passage; and the starts that type one.
    std::vector<std::uint64_t> windows;
    std::vector<std::uint32_t> starts;
    // The distinct passages of the longest length any run types that some
    // run types, in the order of the text, each with its first place in it.
    std::vector<std::pair<std::string, std::size_t>> longest_passages;
};

// Every seed's longest passage of `text`, from one walk over the cycle on the
// machine's threads; the answer is the same however many.
text_odds sweep_text(const text_index& text, const machine& on, sweep_progress* progress = nullptr);

} // namespace pecksim::analysis

#pragma once

// The word sweep's targets as its walk sees them: folded as pecksim compares
// them, in a trie, and in one automaton that follows the pecks for all of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cycle.hpp"

namespace pecksim::analysis {

// What the runs of the 65536 seeds do for one target, in brief.
struct word_odds {
    std::uint32_t starts = 0; // seeds whose run ever matches
    outcome quickest{};       // the match with the fewest draws; the lowest seed among equals
    std::uint16_t quickest_seed = 0;
    outcome chosen{}; // the run of the seed asked about
};

} // namespace pecksim::analysis

namespace pecksim::analysis::word_parts {

// Targets this short have their windows by the thousand or the million: their
// runs are followed during the walk instead of their windows being kept.
inline constexpr std::size_t short_length = 3;
inline constexpr std::size_t most_classes = short_length + 1;

// Each code stands for the lowest code the comparison finds equal to it.
using fold_table = std::array<std::uint8_t, 128>;
fold_table folding();

// A distinct target with windows to look for.
struct entry {
    std::string text;                 // folded
    std::uint32_t short_index = none; // a short target's place among those of its length
};

// A trie of the folded targets: a node's children are contiguous, in the order
// of their codes, and its bitset of codes ranks them.
struct trie_node {
    std::uint64_t codes[2] = {0, 0};
    std::uint32_t first_child = 0;
    std::uint32_t entry = none; // the target that ends here
};

// `sorted` is sorted and free of repeats.
std::vector<trie_node> build_trie(const std::vector<entry>& sorted);

// An Aho-Corasick automaton over the trie: one transition per counted peck,
// and at each state the targets that end there. The codes are mapped to the
// targets' own alphabet first (folded), every other code to 0, which leads
// back to the root. The states where a target ends come last, so that a step
// is one load and an add, and whether targets end there a compare beside it.
struct automaton {
    struct state {
        std::uint32_t entry = none; // the target that ends here
        std::uint32_t output = 0;   // the nearest shorter suffix with a target, or 0
        std::uint32_t depth = 0;
        std::uint32_t short_index = none; // the target's, when it is short
    };

    std::size_t width = 1;                  // symbols, 0 included
    std::array<std::uint8_t, 128> symbol{}; // by code
    // Width entries per state: the row of the next state, its first entry.
    std::vector<std::uint32_t> next;
    std::vector<state> states;
    std::uint32_t output_rows = 0; // the first row of a state where a target ends
};

automaton make_automaton(const std::vector<trie_node>& trie, const fold_table& fold);

} // namespace pecksim::analysis::word_parts

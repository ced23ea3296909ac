#pragma once

// The word sweep's answers from what its stretches found: each target's runs,
// from its windows and the seeds' places on the cycle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/word_plan.hpp"
#include "analysis/word_targets.hpp"

namespace pecksim::analysis::word_parts {

struct answer_inputs {
    const word_plan& plan;
    const std::vector<word_stretch>& stretches;
    const joined& j;
    std::size_t chosen_stretch;
    // Seeds by class, for g up to the short targets' classes.
    std::array<std::array<std::uint32_t, most_classes>, most_classes + 1> in_class{};
};

// A short target's runs, from the first and quickest windows of each class in
// each stretch: a seed still waiting at a stretch's end meets the first window
// of its class that follows.
word_odds answer_short(const answer_inputs& cx, const entry& en);

// The seeds keyed as the runs of one length meet windows, and where each class begins.
struct keyed_seeds {
    meeting m;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // (key, placed), then by position
    std::vector<std::size_t> class_begin;                       // g + 1 of them
};

keyed_seeds key_seeds(std::size_t len, const word_plan& plan, const joined& j);

// The empty target, matched at every run's first counted peck.
word_odds answer_empty(std::uint16_t seed);

} // namespace pecksim::analysis::word_parts

#pragma once

// The odds of many targets at once: one walk over the cycle of the codes finds
// every window of every target, and the places of the seeds turn each
// target's windows into what its runs do.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/word_targets.hpp"

namespace pecksim::analysis {

// The target as the sweep tells targets apart: its first 499 characters, the
// letters folded as pecksim's comparison folds them.
std::string folded_target(std::string_view target);

// Thrown before the work begins when the sweep's tables for the targets
// would take more than the memory it was given.
struct too_many_targets : std::length_error {
    too_many_targets(std::size_t needed, std::size_t room);
    std::size_t needed; // bytes, by the sweep's estimate
    std::size_t room;
};

// Every target's odds, in the order given, from one walk over the cycle on the
// machine's threads. A target is taken as the analysis takes it: its first
// 499 characters, letters in either case. `seed` is the start `chosen` tells
// of. The sweep takes about `room` bytes at most, or throws too_many_targets.
std::vector<word_odds> sweep_words(const std::vector<std::string>& targets, std::uint16_t seed,
                                   const machine& on, sweep_progress* progress = nullptr,
                                   std::size_t room = SIZE_MAX);

} // namespace pecksim::analysis

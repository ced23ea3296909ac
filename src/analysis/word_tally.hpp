#pragma once

// The longer targets' windows, taken into their answers as the walk finds
// them: a target of four characters has hundreds of windows and a list of
// them hundreds of millions, so they are never kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "analysis/word_answers.hpp"
#include "analysis/word_plan.hpp"

namespace pecksim::analysis::word_parts {

class window_tally final : public hit_sink {
  public:
    // `j` holds the seeds' counted indices, known before the walk.
    window_tally(const word_plan& plan, const joined& j);

    void take(std::span<const hit> hits, std::uint64_t offset) override;
    // A longer target's runs, once the walk is over.
    word_odds answer(std::size_t entry) const;

    // What the tally takes for `entries` targets, of which `lengths` distinct
    // longer lengths, at most, have windows.
    static std::size_t memory(std::size_t entries, std::size_t lengths);

  private:
    struct target_tally {
        word_odds odds;
        bool any = false; // a quickest run offered
        std::uint64_t chosen_block = ~std::uint64_t{0};
        std::uint32_t chosen_trigger = 0;
    };

    const keyed_seeds& keyed_for(std::size_t length);
    void tally(std::uint32_t entry, const window& w);

    const word_plan& plan;
    const joined& j;
    std::vector<target_tally> tallies;    // by entry
    std::vector<std::size_t> seen_at;     // each entry's first word of seen_classes
    std::vector<std::uint64_t> seen_bits; // the classes with a window, a bit each
    // Seeds keyed for a length once its first window is found: most lengths have none.
    std::vector<std::unique_ptr<keyed_seeds>> keyed; // by length
    std::vector<std::once_flag> keyed_once;
    std::array<std::mutex, 256> locks; // an entry's, by its low bits
};

} // namespace pecksim::analysis::word_parts

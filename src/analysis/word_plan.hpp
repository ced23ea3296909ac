#pragma once

// What the word sweep's walk over a stretch of the cycle finds there, and
// the plan every walk follows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "analysis/word_targets.hpp"

namespace pecksim::analysis::word_parts {

// The stretches' windows in a batch of this many at most before they are taken in.
inline constexpr std::size_t hits_held = std::size_t{1} << 14;

// A short target's windows of one class, within a stretch (local counted indices).
struct class_track {
    std::uint32_t first = none; // the first window
    std::uint32_t first_trigger = 0;
    std::uint32_t best = none; // placed index of the quickest seed that meets a window here first
    std::uint32_t best_first = 0;
    std::uint32_t best_trigger = 0;
    std::uint32_t best_draws = 0; // from that seed to best_trigger
};

struct seed_mark {
    std::uint32_t placed = none;
    std::uint32_t r = 0; // local counted index
};

struct hit {
    std::uint32_t entry;
    std::uint32_t first; // local counted index
    std::uint32_t trigger;
};

// Takes in the longer targets' windows of a stretch whose first counted peck
// is at `offset`, from any thread.
class hit_sink {
  public:
    virtual void take(std::span<const hit> hits, std::uint64_t offset) = 0;

  protected:
    hit_sink() = default;
    hit_sink(const hit_sink&) = default;
    hit_sink& operator=(const hit_sink&) = default;
    ~hit_sink() = default;
};

struct local_window {
    std::uint32_t first = none;
    std::uint32_t trigger = 0;
};

// What a track waits for: its first window, or one for the latest seed of its
// class, or one for the chosen seed. Seeds are few: marking every track of a
// seed's class keeps the windows, which come by the billion, to one test.
enum track_wait : std::uint8_t { seed_waits = 1, chosen_waits = 2, no_window_yet = 4 };

// A stretch of the cycle and what its walk found there, at counted indices
// from the stretch's start.
struct word_stretch : stretch {
    std::uint64_t offset = 0;        // counted pecks before it, known before the walk
    std::vector<hit> hits;           // of the longer targets, until they are taken in
    std::vector<class_track> tracks; // of the short ones
    std::vector<std::uint8_t> waits; // track_wait bits of each track
    // The latest seed of each class, by the number of classes g.
    std::array<std::array<seed_mark, most_classes>, most_classes + 1> latest{};
    // The chosen seed, when it is here: the first window of each short target
    // that its run meets within the stretch.
    std::uint32_t chosen_r = none;
    std::vector<local_window> chosen_first;
};

// The short targets' tracks, by length: for each g = L + 1 the targets of
// that length, each with its g classes, the last of them a spare that takes
// the windows of no target, so that the walk need not tell them apart.
struct track_layout {
    std::array<std::uint32_t, most_classes + 1> base{};
    std::array<std::uint32_t, most_classes + 1> count{};
    std::uint32_t total = 0;

    std::uint32_t at(std::uint32_t g, std::uint64_t cls, std::uint32_t index) const {
        return base[g] + index * g + static_cast<std::uint32_t>(cls);
    }
};

struct word_plan {
    std::vector<entry> entries;
    automaton targets; // of three characters or more
    // The one- and two-character targets whose windows end at a peck, by the
    // symbol of the peck before among the two-character targets' codes (0 for
    // none) and the peck's own code: their indices, times their numbers of
    // classes, the one's in bits 16 to 23 and the two's in bits 0 to 15.
    std::vector<std::uint32_t> short_step;
    std::array<std::uint8_t, 128> pair_symbol{}; // that symbol, by code
    track_layout tracks;
    std::vector<placed_seed> seeds;
    std::vector<std::uint32_t> seed_positions; // of the seeds, noted by the walks
    std::size_t chosen = 0;                    // placed index of the chosen seed
    fold_table fold;
    walk_plan walk;
    hit_sink* tally = nullptr; // takes in the longer targets' windows
};

// Draws from a seed to a trigger less than a cycle later.
inline std::uint32_t draws_within(std::uint32_t position, std::uint32_t trigger) {
    return static_cast<std::uint32_t>(
        (std::uint64_t{trigger} + cycle_draws - position - 1) % cycle_draws + 1);
}

} // namespace pecksim::analysis::word_parts

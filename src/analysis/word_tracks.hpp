#pragma once

// The short targets' tracks in one stretch of the word sweep's walk.

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/cycle_walk.hpp"
#include "analysis/word_plan.hpp"

namespace pecksim::analysis::word_parts {

// The short targets' windows in one stretch, met by the runs of the seeds
// noted on the way: each track waits for its first window, or one for the
// latest seed of its class, or one for the chosen seed.
class short_tracks {
  public:
    short_tracks(const word_plan& plan, word_stretch& part);

    // The seed at placed index `placed`, at local counted index r, marked as
    // the latest of its classes before the pecks of its run.
    void note(std::size_t placed, std::uint32_t r);

    // The one- and two-character windows that end at the peck before each of
    // pecks `from` to `to` of the batch, whose comparisons those pecks set off.
    // Most of the time no one-character track waits, a seed's wait for them
    // over within a few hundred pecks, and now and then no two-character one.
    void windows(const walked_batch& b, std::uint32_t from, std::uint32_t to);

    // A short target's window at k, among those of its class in the stretch.
    template <std::uint32_t G>
    void follow(std::uint32_t index, std::uint32_t k, std::uint32_t trigger) {
        const auto t = plan.tracks.at(G, k % G, index);
        if (part.waits[t] != 0) {
            met(t, part.latest[G][k % G].placed, k, trigger);
            --waiting[G];
        }
    }

  private:
    template <bool Ones>
    void windows_of(const walked_batch& b, std::uint32_t from, std::uint32_t to);

    template <bool Past> void pairs_in(const walked_batch& b, std::uint32_t from, std::uint32_t to);

    template <bool Past, bool Ones>
    void windows_in(const walked_batch& b, std::uint32_t from, std::uint32_t to);

    void met(std::uint32_t t, std::uint32_t latest, std::uint32_t k, std::uint32_t trigger);

    void offer(class_track& tr, std::uint32_t placed, std::uint32_t k, std::uint32_t trigger);

    const word_plan& plan;
    word_stretch& part;
    // The one- and two-character targets whose windows end at the last peck:
    // none at first, the spares.
    std::uint32_t short_packed =
        (plan.tracks.count[2] - 1) * 2 << 16 | (plan.tracks.count[3] - 1) * 3;
    std::uint8_t short_last = 0; // the last code, 0 before the first
    // The tracks that wait, by the number of classes g.
    std::array<std::uint32_t, most_classes + 1> waiting{};
};

} // namespace pecksim::analysis::word_parts

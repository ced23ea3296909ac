#pragma once

// The walk over the cycle for a text: each stretch's windows that spell a
// passage, by length and class, and those it keeps, with its seeds' places.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "analysis/text_index.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis::text_parts {

// pecksim compares at most this many characters.
inline constexpr std::size_t longest_compared = text_size - 1;

// The windows that end at one counted peck and spell passages of lengths lo
// to hi; their comparison is set off at `trigger`.
struct text_event {
    std::uint32_t end;
    std::uint32_t trigger;
    std::uint16_t lo;
    std::uint16_t hi;
};

// Where each length's classes (counted index mod g) sit among a stretch's marks.
struct class_layout {
    std::vector<std::uint64_t> g;       // by length
    std::vector<std::size_t> first_bit; // by length
    std::size_t bits = 0;
};

class_layout layout_classes();

// A stretch of the cycle and what its walk found there, at counted indices
// from the stretch's start.
struct text_stretch : stretch {
    std::vector<std::int64_t> ends;   // by length: windows that long or longer, differenced
    std::vector<std::uint64_t> marks; // classes with windows, by class_layout
    std::vector<std::uint64_t> seen;  // classes marked, by length
    std::vector<text_event> events;   // of lengths record_from and up
    std::size_t record_from = 1;
    std::size_t most = 0; // the longest passage a window spells
};

struct text_plan {
    const text_index& text;
    class_layout classes;
    std::vector<placed_seed> seeds;
    std::vector<std::uint32_t> seed_positions; // of the seeds, noted by the walks
    walk_plan walk;
    std::size_t budget;                   // events a stretch keeps
    std::array<std::uint8_t, 128> symbol; // by code
};

// The stretch's walk, with the way of counting this processor does best.
void walk_text_stretch(const text_plan& plan, text_stretch& part);

} // namespace pecksim::analysis::text_parts

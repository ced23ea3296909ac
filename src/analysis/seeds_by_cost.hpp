#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/target_odds.hpp"

namespace pecksim::analysis {

// The seeds whose runs match, quickest first: by draws to the match, seeds
// that cost the same in seed order.
inline std::vector<std::uint16_t> seeds_by_cost(const target_odds& a) {
    std::vector<std::uint16_t> seeds;
    for (std::size_t s = 0; s < a.runs.size(); ++s) {
        if (a.runs[s].matches()) {
            seeds.push_back(static_cast<std::uint16_t>(s));
        }
    }
    std::stable_sort(seeds.begin(), seeds.end(),
                     [&](auto x, auto y) { return a.runs[x].draws < a.runs[y].draws; });
    return seeds;
}

} // namespace pecksim::analysis

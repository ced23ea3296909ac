#pragma once

// The exact outcome of every run: for a target, what each of the 65536 seeds
// the clock can give leads to, worked out from one walk over the cycle of the
// codes instead of by pecking.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/closeness.hpp"
#include "analysis/cycle.hpp"
#include "analysis/machine.hpp"

namespace pecksim::analysis {

struct target_odds {
    std::string target; // as pecksim keeps it: the first 499 characters
    period_facts period{};
    // The first byte of the target that no peck produces, or -1.
    int unproducible_at = -1;
    // Matching windows anywhere in the cycle, at any counted index; -1 when the
    // target is short enough that the runs were stepped instead.
    std::int64_t windows = -1;
    // The longest prefix of the target that occurs anywhere in the cycle.
    std::size_t longest_prefix = 0;
    std::vector<outcome> runs; // indexed by seed
    // How close each run comes, indexed by seed: for a run that matches, all
    // L characters at its match.
    std::vector<closeness> closest;
};

// Works out every seed's run on the machine's threads, the calling one among
// them; where its starter cannot give one, the others do its share. The
// answer is the same however many start. Throws std::bad_alloc when memory
// runs out.
target_odds analyse(std::string_view target, const machine& on);

} // namespace pecksim::analysis

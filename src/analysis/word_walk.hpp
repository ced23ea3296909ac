#pragma once

// The word sweep's walk over its stretches of the cycle.

#include "analysis/word_plan.hpp"

namespace pecksim::analysis::word_parts {

// Passes over two stretches at once, each on past its end for the targets
// that start in it.
void walk_pair(const word_plan& plan, word_stretch& x, word_stretch& y);

} // namespace pecksim::analysis::word_parts

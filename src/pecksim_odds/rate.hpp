#pragma once

#include <string_view>

namespace pecksim::odds {

// Draws per second of pecksim's own pecking for `target` on this machine: its
// batched engine on the threads it would start, pecking for about `seconds`.
double pecking_rate(std::string_view target, double seconds);

} // namespace pecksim::odds

#pragma once

#include <string_view>

namespace pecksim::odds {

// Long enough to settle, short beside the analysis.
inline constexpr double rate_seconds = 0.05;

// Draws per second of pecksim's own pecking for `target` on this machine: its
// batched engine on the threads it would start, pecking for about `seconds`.
double pecking_rate(std::string_view target, double seconds = rate_seconds);

} // namespace pecksim::odds

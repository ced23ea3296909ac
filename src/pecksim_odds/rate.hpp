#pragma once

#include <string>
#include <string_view>

namespace pecksim::odds {

// Long enough to settle, short beside the analysis.
inline constexpr double rate_seconds = 0.05;

// How fast pecksim pecks for a target here, and why that may be slower than
// for another.
struct measured_rate {
    double draws_per_second = 0;
    // Pecked by one thread alone: the match is due before the pecking threads would help.
    bool alone = false;
    // Each run so short that starting it took much of the time.
    bool short_runs = false;
};

// pecksim's own pecking for `target` on this machine: its batched engine on
// the threads it would start, pecking for about `seconds`, run after run.
measured_rate pecking_rate(std::string_view target, double seconds = rate_seconds);

// Why the rate is below a longer target's, in lines of the report begun with
// two blanks; empty when it is not.
std::string why_slower(const measured_rate& r);

} // namespace pecksim::odds

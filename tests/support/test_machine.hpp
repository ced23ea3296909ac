#pragma once

// The machine the analysis runs on in the tests: the kernel the programs
// choose, and a few threads.

#include <algorithm>
#include <thread>
#include <utility>

#include "analysis/machine.hpp"
#include "engine/kernel.hpp"

namespace pecksim::testing {

// Enough threads to share the work out, few enough for a busy machine.
inline unsigned test_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

inline analysis::machine test_machine(unsigned threads = test_threads(),
                                      platform::thread_starter start = platform::start_thread) {
    return {chosen_kernel(), threads, std::move(start)};
}

} // namespace pecksim::testing

#include "platform/cores.hpp"

#include <sched.h>
#include <thread>

namespace pecksim::platform {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<unsigned>(n);
        }
    }
    // A mask larger than cpu_set_t holds: the core count is the next best guess.
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

} // namespace pecksim::platform

/*
 * Works out how many threads a long piece of work gets from the affinity mask, the default thread
 * stack and the address space limit. share_reservations_under_limit changes process-wide defaults,
 * and work_threads reads the stack default afresh, so a count taken after it reckons with the
 * smaller stack. Without a limit the defaults stay untouched and the count is the usable cores.
 */
#include "platform/cores.hpp"

#include <algorithm>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace pecksim::platform {

namespace {
// The address space this process may take, or 0 without a limit.
std::uint64_t address_space_limit() {
    rlimit as = {};
    if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return as.rlim_cur;
}

// The stack a new thread gets.
std::size_t default_stack() {
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        (void)pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}
} // namespace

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

void share_reservations_under_limit() {
    if (address_space_limit() == 0) {
        return;
    }
    (void)mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attr;
    // The default is only ever lowered; an unreadable one counts as 0 and is left alone.
    if (default_stack() > thread_stack_under_limit && pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, thread_stack_under_limit) == 0) {
            (void)pthread_setattr_default_np(&attr);
        }
        pthread_attr_destroy(&attr);
    }
}

unsigned work_threads() {
    return work_threads(usable_cores(), default_stack(), address_space_limit());
}

unsigned work_threads(unsigned cores, std::size_t stack, std::uint64_t limit) {
    if (limit == 0 || stack == 0) {
        return cores;
    }
    // With 256 MiB and 2 MiB stacks, 16 MiB holds 8 threads, so 4 cores get 4 and 12 get 8. The
    // clamp needs cores to be at least 1.
    const auto fit = limit / 16 / stack;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, cores));
}

} // namespace pecksim::platform

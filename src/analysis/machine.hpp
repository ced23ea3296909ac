#pragma once

// The machine every analysis runs on: the kernel that classifies and steps the
// draws, and the threads it may have. Each program makes one from the kernel
// table and hands it down, so that a test can choose the kernel or the starter.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "analysis/parallel.hpp"
#include "engine/kernel.hpp"

namespace pecksim::analysis {

class machine {
  public:
    // At least one thread, the calling one; the others from `start`.
    machine(const pecksim::kernel& k, unsigned threads, thread_starter start = start_thread)
        : used(&k), count(threads == 0 ? 1 : threads), starter(std::move(start)) {}

    const pecksim::kernel& kernel() const { return *used; }
    unsigned threads() const { return count; }
    // More tasks than threads, so that a thread slowed by other work holds up
    // less. Work is split by this alone, so that an answer does not depend on
    // how many threads start.
    std::size_t tasks() const { return std::size_t{count} * 4; }

    // fn(i) for every i below `n`, on the threads that can be had.
    template <class Fn> void run(std::size_t n, Fn fn) const {
        in_parallel(n, count, starter, std::move(fn));
    }

    // fn(i) for every i below `n`, `per_task` of them to a task: few enough
    // tasks that taking one costs nothing beside its work.
    template <class Fn> void run_each(std::size_t n, std::size_t per_task, Fn fn) const {
        run((n + per_task - 1) / per_task, [&](std::size_t t) {
            const auto end = std::min(n, (t + 1) * per_task);
            for (auto i = t * per_task; i < end; ++i) {
                fn(i);
            }
        });
    }

  private:
    const pecksim::kernel* used;
    unsigned count;
    thread_starter starter;
};

} // namespace pecksim::analysis

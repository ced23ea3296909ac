#pragma once

// Numbered tasks on the threads that can be had: a thread that cannot be
// started leaves its share to the others, down to the calling thread alone.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_start.hpp"

namespace pecksim::analysis {

// The platform's seam, so that a test can hand in a starter that fails.
using platform::start_thread;
using platform::thread_starter;

// Threads that are joined however their scope is left, so that none is
// destroyed while it runs.
struct joining_pool {
    std::vector<std::thread> threads;
    joining_pool() = default;
    joining_pool(const joining_pool&) = delete;
    joining_pool& operator=(const joining_pool&) = delete;
    ~joining_pool() {
        for (auto& t : threads) {
            t.join();
        }
    }
};

// Calls fn(i) for every i below `tasks`, on the calling thread and up to
// `threads` - 1 more from `start`. The first exception a task throws, on any
// thread, is thrown here once every thread has ended; the tasks not yet begun
// are then skipped.
template <class Fn>
void in_parallel(std::size_t tasks, unsigned threads, const thread_starter& start, Fn fn) {
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failed;
    auto work = [&]() noexcept {
        try {
            for (auto i = next.fetch_add(1); i < tasks; i = next.fetch_add(1)) {
                fn(i);
            }
        } catch (...) {
            next = tasks;
            std::lock_guard<std::mutex> guard(failing);
            if (!failed) {
                failed = std::current_exception();
            }
        }
    };
    {
        joining_pool pool;
        std::size_t extra =
            threads == 0 || tasks == 0 ? 0 : std::min<std::size_t>(threads, tasks) - 1;
        try {
            // Reserved, so that a thread once started always has its place.
            pool.threads.reserve(extra);
        } catch (const std::bad_alloc&) {
            extra = 0;
        }
        for (std::size_t t = 0; t < extra; ++t) {
            try {
                pool.threads.push_back(start(std::ref(work)));
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        work();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

} // namespace pecksim::analysis

#include "platform/crew.hpp"

#include <algorithm>
#include <csignal>
#include <new>
#include <pthread.h>
#include <system_error>

#include "platform/cores.hpp"

namespace pecksim::platform {

namespace {

// Result slots per thread. The owner takes tasks in order, so a thread held
// up (another process on its core) holds up every later task once the others
// have filled the slots: enough slots ride out a scheduler's time slice.
constexpr std::size_t slots_per_thread = 16;

} // namespace

crew::crew(unsigned wanted, const thread_starter& start) {
    // Room for every thread first: once one runs, nothing may throw.
    try {
        threads.reserve(wanted);
        done_task.assign(wanted == 0 ? 0 : slots_per_thread * std::size_t{wanted} + 2, 0);
    } catch (const std::bad_alloc&) {
        wanted = 0;
    }
    // The threads take no signals: they belong to the main thread.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            threads.push_back(start([this] { serve(); }));
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The threads read the slots only in a run, which starts after this.
    done_task.resize(threads.empty() ? 0 : slots_per_thread * threads.size() + 2);
}

crew::~crew() {
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        closing = true;
    }
    wake.notify_all();
    room.notify_all();
    for (auto& t : threads) {
        t.join();
    }
}

void crew::start(work_fn fn, void* ctx) {
    {
        std::lock_guard<std::mutex> guard(lock);
        work = fn;
        context = ctx;
        next = 0;
        taken = 0;
        std::fill(done_task.begin(), done_task.end(), 0);
        running = true;
        ++run;
    }
    wake.notify_all();
}

bool crew::wait_done(std::uint64_t task, std::chrono::microseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return finished.wait_for(guard, limit, [&] { return done_task[task % slots()] == task + 1; });
}

void crew::release(std::uint64_t task) {
    bool waited = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        taken = task + 1;
        waited = cramped > 0;
    }
    // One slot came free, for one thread; waking every thread for it would
    // cost the owner more than the segment.
    if (waited) {
        room.notify_one();
    }
}

void crew::stop() {
    std::unique_lock<std::mutex> guard(lock);
    running = false;
    wake.notify_all();
    room.notify_all();
    finished.wait(guard, [this] { return busy == 0; });
}

void crew::serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return closing || (running && run != seen); });
        if (closing) {
            return;
        }
        seen = run;
        ++busy;
        for (;;) {
            while (running && !slot_free()) {
                ++cramped;
                room.wait(guard);
                --cramped;
            }
            if (!running) {
                break;
            }
            auto task = next++;
            auto fn = work;
            auto ctx = context;
            guard.unlock();
            fn(ctx, task, task % slots());
            guard.lock();
            done_task[task % slots()] = task + 1;
            if (task == taken) {
                // The owner waits for this one.
                finished.notify_all();
            }
        }
        if (--busy == 0) {
            finished.notify_all();
        }
    }
}

unsigned pecking_threads() {
    auto cores = usable_cores();
    return cores > 1 ? cores : 0;
}

} // namespace pecksim::platform

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_start.hpp"

namespace pecksim::platform {

// Pecking threads: they run numbered tasks, task t into result slot
// t % slots(), while the owner takes the results in order. Between runs they
// are parked on a condition variable, and they take no signals. Where the
// system gives fewer threads than asked, the crew is the threads it got, down
// to none: then size() is 0 and the owner pecks alone, as with no crew.
class crew {
  public:
    using work_fn = void (*)(void* ctx, std::uint64_t task, std::size_t slot);

    explicit crew(unsigned threads, const thread_starter& start = start_thread);
    ~crew();
    crew(const crew&) = delete;
    crew& operator=(const crew&) = delete;

    unsigned size() const { return static_cast<unsigned>(threads.size()); }
    std::size_t slots() const { return done_task.size(); }

    // Tasks 0, 1, 2, ... begin: work(ctx, task, slot), each on some thread.
    void start(work_fn fn, void* ctx);
    // Waits at most `limit` for `task`, the next one the owner takes; true once it is done.
    bool wait_done(std::uint64_t task, std::chrono::microseconds limit);
    // The owner is done with the task's slot: a later task may use it.
    void release(std::uint64_t task);
    // No more tasks begin; returns once every thread is parked again.
    void stop();

  private:
    void serve();
    bool slot_free() const { return next < taken + slots(); }

    std::mutex lock;
    std::condition_variable wake;     // the threads: a run, or the end
    std::condition_variable room;     // a thread: a free slot, or the end of the run
    std::condition_variable finished; // the owner: its task, or every thread parked
    work_fn work = nullptr;
    void* context = nullptr;
    std::uint64_t run = 0;                // runs started
    bool running = false;                 // tasks may begin
    bool closing = false;                 // the threads end
    std::uint64_t next = 0;               // the next task to begin
    std::uint64_t taken = 0;              // tasks released by the owner
    unsigned busy = 0;                    // threads inside a run
    unsigned cramped = 0;                 // threads waiting for a free slot
    std::vector<std::uint64_t> done_task; // per slot, the task done in it plus 1; 0 for none
    std::vector<std::thread> threads;
};

// The pecking threads to start: one per core the process may run on, and
// none when it has one, so that it pecks on the main thread alone.
unsigned pecking_threads();

} // namespace pecksim::platform

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pecksim {

// A crew runs numbered tasks on its threads, task t into slot t % slots(),
// while the owner takes them in order: wait_done(t), then release(t).
// This one has no threads: pecking stays on the calling thread.
struct no_crew {
    using work_fn = void (*)(void* ctx, std::uint64_t task, std::size_t slot);
    unsigned size() const { return 0; }
    std::size_t slots() const { return 0; }
    void start(work_fn, void*) {}
    bool wait_done(std::uint64_t, std::chrono::microseconds) { return false; }
    void release(std::uint64_t) {}
    void stop() {}
};

} // namespace pecksim

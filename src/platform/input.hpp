#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/thread_start.hpp"

namespace pecksim::platform {

class terminal;

// The one reader of standard input. Keys and the typed word are taken from the
// same queue, so nothing read ahead is lost between them. Until `start` the
// queue is filled by the caller's own reads; after it, by a background thread,
// so that testing for a key is a single atomic load. Where no thread can be
// had, the test for a key looks at the descriptor itself, every so often.
class input {
  public:
    // With `term`, the one who reads also puts the terminal's mode back once
    // the process is in front again after running in the background.
    explicit input(int fd, thread_starter start = start_thread, const terminal* term = nullptr);
    ~input();
    input(const input&) = delete;
    input& operator=(const input&) = delete;

    // A key waits, or the terminal is gone: either way next() returns at once.
    bool waiting() {
        return queued.load(std::memory_order_relaxed) != 0 ||
               finish.load(std::memory_order_relaxed) == end::lost ||
               (unattended && arrived_unread());
    }
    // Next byte, 0 to 255, waiting for one; -1 at the end of input.
    int next();
    // The byte `next` would return, left in the queue.
    int peek();
    // From now on a thread gathers what arrives.
    void start();
    // Whether the last wait found the end of input. On a terminal an end
    // (Ctrl-D on a line of its own) is a single event, not a final state.
    bool at_end() const;
    // No byte will come any more: a pipe or file has ended, or the terminal is gone.
    bool ended() const { return finish.load(std::memory_order_relaxed) != end::open; }
    // The terminal has hung up: a read from it failed or found nothing, and it
    // reports the hang-up. A reader in the background also fails, but its
    // terminal is still there.
    bool lost() const { return finish.load(std::memory_order_relaxed) == end::lost; }

  private:
    enum class end { open, ended, lost };

    int take(bool remove);
    // No more input will come; `gone` when the terminal has hung up.
    void end_locked(bool gone);
    bool fill_locked(std::unique_lock<std::mutex>& lock);
    void gather();
    bool arrived_unread();
    // Puts the terminal's mode back if the process is in front again.
    void look_behind();
    void push_locked(const unsigned char* bytes, std::size_t n);
    std::size_t space_locked() const { return ring.size() - count; }

    int fd;
    bool tty;
    thread_starter starter;
    const terminal* term;
    bool behind = false;     // running in the background, as far as the reader knows
    bool unattended = false; // started, without a thread of its own
    unsigned unpolled = 0;   // key tests since the descriptor was last looked at
    std::chrono::steady_clock::time_point next_look{}; // in the background, with no reader
    int wake[2] = {-1, -1};
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::condition_variable drained;
    std::array<unsigned char, 4096> ring{};
    std::size_t head = 0;
    std::size_t count = 0;
    std::atomic<std::size_t> queued{0};
    std::atomic<end> finish{end::open}; // written under the lock
    bool end_seen = false;              // the last wait met an end
    bool stopping = false;
    std::thread reader;
};

} // namespace pecksim::platform

#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/thread_start.hpp"

namespace pecksim::platform {

// The one reader of standard input. Keys and the typed word are taken from the
// same queue, so nothing read ahead is lost between them. Until `start` the
// queue is filled by the caller's own reads; after it, by a background thread,
// so that testing for a key is a single atomic load. Where no thread can be
// had, the test for a key looks at the descriptor itself, every so often.
class input {
  public:
    explicit input(int fd, thread_starter start = start_thread);
    ~input();
    input(const input&) = delete;
    input& operator=(const input&) = delete;

    bool waiting() {
        return queued.load(std::memory_order_relaxed) != 0 || (unattended && arrived_unread());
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

  private:
    int take(bool remove);
    bool fill_locked(std::unique_lock<std::mutex>& lock);
    void gather();
    bool arrived_unread();
    void push_locked(const unsigned char* bytes, std::size_t n);
    std::size_t space_locked() const { return ring.size() - count; }

    int fd;
    bool tty;
    thread_starter starter;
    bool unattended = false; // started, without a thread of its own
    unsigned unpolled = 0;   // key tests since the descriptor was last looked at
    int wake[2] = {-1, -1};
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::condition_variable drained;
    std::array<unsigned char, 4096> ring{};
    std::size_t head = 0;
    std::size_t count = 0;
    std::atomic<std::size_t> queued{0};
    bool ended = false;    // no more input will come
    bool end_seen = false; // the last wait met an end
    bool stopping = false;
    std::thread reader;
};

} // namespace pecksim::platform

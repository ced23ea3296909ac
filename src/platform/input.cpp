#include "platform/input.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "platform/terminal.hpp"

namespace pecksim::platform {

namespace {
constexpr std::size_t chunk = 512;
// Without the reader thread, one key test in so many makes a system call:
// a key still answers within some hundred and thirty thousand draws, a few
// microseconds.
constexpr unsigned poll_every = 16;
// How often the thread looks again at a terminal it cannot read from the background.
constexpr int background_look_ms = 50;

// A read that a signal interrupts is tried again, never taken for the end.
// A descriptor that another program left non-blocking is waited on instead.
ssize_t read_some(int fd, unsigned char* buf, std::size_t n) {
    for (;;) {
        auto got = ::read(fd, buf, n);
        if (got >= 0 || errno == EINTR) {
            if (got >= 0) {
                return got;
            }
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return got;
        }
        pollfd one = {fd, POLLIN, 0};
        ::poll(&one, 1, -1);
    }
}

bool hung_up(int fd) {
    pollfd one = {fd, POLLIN, 0};
    return ::poll(&one, 1, 0) >= 0 && (one.revents & POLLHUP) != 0;
}
} // namespace

input::input(int fd, thread_starter start, const terminal* term)
    : fd(fd), tty(isatty(fd) != 0), starter(std::move(start)), term(term) {}

input::~input() {
    if (!reader.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    drained.notify_all();
    char byte = 0;
    while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    reader.join();
    ::close(wake[0]);
    ::close(wake[1]);
}

void input::start() {
    if (reader.joinable() || unattended) {
        return;
    }
    if (pipe2(wake, O_CLOEXEC) == 0) {
        // The thread takes no signals: they belong to the main thread.
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            reader = starter([this] { gather(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (reader.joinable()) {
            return;
        }
        ::close(wake[0]);
        ::close(wake[1]);
    }
    unattended = true;
}

int input::next() {
    return take(true);
}

int input::peek() {
    return take(false);
}

bool input::at_end() const {
    std::lock_guard<std::mutex> guard(lock);
    return end_seen;
}

int input::take(bool remove) {
    std::unique_lock<std::mutex> guard(lock);
    end_seen = false;
    while (count == 0) {
        if (finish.load(std::memory_order_relaxed) != end::open) {
            end_seen = true;
            return -1;
        }
        if (reader.joinable()) {
            arrived.wait(guard);
        } else if (!fill_locked(guard)) {
            end_seen = true;
            return -1;
        }
    }
    int byte = ring[head];
    if (remove) {
        head = (head + 1) % ring.size();
        --count;
        queued.store(count, std::memory_order_relaxed);
        drained.notify_all();
    }
    return byte;
}

// Before the thread runs, the caller reads for itself.
bool input::fill_locked(std::unique_lock<std::mutex>& /*held*/) {
    unsigned char buf[chunk];
    auto got = read_some(fd, buf, std::min(chunk, space_locked()));
    if (got > 0) {
        push_locked(buf, static_cast<std::size_t>(got));
        return true;
    }
    // On a terminal an empty read is one Ctrl-D, unless the terminal is gone;
    // a pipe or file is done for good.
    bool gone = tty && hung_up(fd);
    if (!tty || got < 0 || gone) {
        end_locked(gone);
    }
    return false;
}

void input::end_locked(bool gone) {
    finish.store(gone ? end::lost : end::ended, std::memory_order_relaxed);
    arrived.notify_all();
}

void input::push_locked(const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        ring[(head + count) % ring.size()] = bytes[i];
        ++count;
    }
    queued.store(count, std::memory_order_relaxed);
    arrived.notify_all();
}

// The reader thread's work, done by the caller now and then; never blocks.
bool input::arrived_unread() {
    if (++unpolled < poll_every) {
        return false;
    }
    unpolled = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (count > 0) {
        return true;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {term != nullptr ? term->continued_behind() : -1, POLLIN, 0}};
    if (ended() || ::poll(fds, 2, 0) < 0) {
        return false;
    }
    // Behind, the terminal is asked as seldom as the reader thread asks it.
    const auto now = std::chrono::steady_clock::now();
    if (fds[1].revents != 0 || (behind && now >= next_look)) {
        look_behind();
        next_look = now + std::chrono::milliseconds(background_look_ms);
    }
    const pollfd& one = fds[0];
    if (one.revents == 0) {
        return false;
    }
    unsigned char buf[chunk];
    auto got =
        (one.revents & POLLNVAL) != 0 ? -1 : read_some(fd, buf, std::min(chunk, space_locked()));
    if (got <= 0) {
        // As for the thread: with single keys a terminal only reads nothing once it is gone.
        end_locked(tty && hung_up(fd));
        return lost();
    }
    push_locked(buf, static_cast<std::size_t>(got));
    return true;
}

void input::look_behind() {
    behind = term != nullptr && !term->retake_mode();
}

void input::gather() {
    unsigned char buf[chunk];
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock);
            drained.wait(guard, [this] { return stopping || space_locked() > 0; });
            if (stopping) {
                return;
            }
        }
        // In the background nothing tells when the terminal is given back: a
        // look now and then, only while there.
        pollfd fds[3] = {{fd, POLLIN, 0},
                         {wake[0], POLLIN, 0},
                         {term != nullptr ? term->continued_behind() : -1, POLLIN, 0}};
        if (::poll(fds, 3, behind ? background_look_ms : -1) < 0) {
            continue; // EINTR
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[2].revents != 0 || behind) {
            look_behind();
        }
        if (fds[0].revents == 0) {
            continue;
        }
        std::size_t room;
        {
            std::lock_guard<std::mutex> guard(lock);
            room = std::min(chunk, space_locked());
        }
        auto got = (fds[0].revents & POLLNVAL) != 0 ? -1 : read_some(fd, buf, room);
        if (got < 0 && errno == EIO && tty && !hung_up(fd)) {
            // In the background, where the input waits for the job in the
            // foreground; this thread takes no SIGTTIN to stop it. Looked at
            // again now and then, it is read once the job is in front again.
            pollfd woken = {wake[0], POLLIN, 0};
            ::poll(&woken, 1, background_look_ms);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (got <= 0) {
            // With single keys a terminal only reads nothing once it is gone.
            end_locked(tty && hung_up(fd));
            return;
        }
        push_locked(buf, static_cast<std::size_t>(got));
    }
}

} // namespace pecksim::platform

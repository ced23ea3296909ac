/*
 * Runs a program as a child process, with its standard streams on pipes or on a pseudo-terminal,
 * and collects what it writes under a time limit. Both ways fork, put the new descriptors on 0 to
 * 2, close the inherited ones from 3 to 63 and exec. A piped run gets its whole input first, then
 * is read until its output closes or time runs out, and is reaped last. A terminal session stays
 * open between calls: unread output gathers in `pending`, which `expect` uses up piece by piece
 * and `drain` empties.
 */
#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pecksim::testing {

namespace {
using clock = std::chrono::steady_clock;

// Called in the forked child, so the settings never reach the test's own environment. `putenv`
// keeps the pointer it is given, so the strings must live until the exec.
[[noreturn]] void exec_with_env(const std::string& binary, const std::vector<std::string>& env) {
    for (const auto& setting : env) {
        putenv(const_cast<char*>(setting.c_str()));
    }
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached when the exec failed. `_exit` leaves out the exit handlers and buffered output
    // copied from the test process.
    _exit(127);
}

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        auto put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // the child stopped reading; the test's expectations tell the rest
        }
        // A write may take only part of the data, so the loop goes on from where it stopped.
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

// Rounds down and never goes below zero: with 0.9 ms left it gives 0, which callers take as time
// being up.
int remaining_ms(clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what `fd` offers within `ms`; false once it is closed.
bool read_within(int fd, std::string& into, int ms) {
    pollfd one = {fd, POLLIN, 0};
    if (::poll(&one, 1, ms) <= 0) {
        // A timeout or an interrupted poll is not a closed descriptor, so the caller's own
        // deadline decides whether to try again.
        return true;
    }
    char buf[4096];
    auto got = ::read(fd, buf, sizeof buf);
    if (got <= 0) {
        return got < 0 && errno == EINTR;
    }
    into.append(buf, static_cast<std::size_t>(got));
    return true;
}

// The child's status, or -1 after killing a child that outlived `limit_s`.
int wait_child(int pid, int limit_s) {
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    return status;
}
} // namespace

// A child that called `exit(1)` gives 1, while one ended by a signal or killed at the limit gives
// -1.
int exit_code(const finished& run) {
    return run.status != -1 && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

finished run_piped(const std::string& binary, const char* input,
                   const std::vector<std::string>& env, int limit_s) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        throw std::runtime_error("pipe");
    }
    int pid = fork();
    if (pid == 0) {
        if (input != nullptr) {
            dup2(to_child[0], 0);
        } else {
            int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
        }
        dup2(from_child[1], 1);
        int sink = open("/dev/null", O_WRONLY);
        dup2(sink, 2);
        // Drops the child's spare pipe ends. If it kept the write end of its own input, it would
        // never see the end of that input.
        for (int fd = 3; fd < 64; ++fd) {
            close(fd);
        }
        exec_with_env(binary, env);
    }
    close(to_child[0]);
    // While the parent held this write end, reading the output could not reach its end.
    close(from_child[1]);
    // Writing to a child that has closed its input then fails with an error, which `write_all`
    // handles, instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    if (input != nullptr) {
        write_all(to_child[1], input, std::strlen(input));
    }
    close(to_child[1]);

    finished run;
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    while (remaining_ms(deadline) > 0 && read_within(from_child[0], run.out, 100)) {
    }
    close(from_child[0]);
    // Once the time is used up the child gets no further grace; otherwise it has 5 seconds to
    // exit.
    run.status = wait_child(pid, remaining_ms(deadline) > 0 ? 5 : 0);
    return run;
}

pty_session::pty_session(const std::string& binary, const std::vector<std::string>& env) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
    }
    pid = fork();
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one, so this must come
        // before TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        for (int fd = 3; fd < 64; ++fd) {
            close(fd);
        }
        exec_with_env(binary, env);
    }
}

pty_session::~pty_session() {
    // `wait` sets `pid` to -1 once the child is reaped, which keeps a number the system may have
    // reused from being killed here.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
}

void pty_session::send(const std::string& keys) {
    write_all(master, keys.data(), keys.size());
}

std::string pty_session::expect(const std::string& text, int limit_s) {
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        auto at = pending.find(text);
        if (at != std::string::npos) {
            // Text after the match stays for the next call: with "ab\ncd" pending, expecting "\n"
            // returns "ab\n" and keeps "cd".
            auto upto = at + text.size();
            auto seen = pending.substr(0, upto);
            pending.erase(0, upto);
            return seen;
        }
        if (remaining_ms(deadline) == 0) {
            throw std::runtime_error("never saw \"" + text + "\" in:\n" + pending);
        }
        read_within(master, pending, 50);
    }
}

// Listens for the full time even when output is already there, and the result includes what
// earlier calls left in `pending`.
std::string pty_session::drain(int ms) {
    auto deadline = clock::now() + std::chrono::milliseconds(ms);
    while (remaining_ms(deadline) > 0) {
        read_within(master, pending, remaining_ms(deadline));
    }
    std::string seen;
    seen.swap(pending);
    return seen;
}

int pty_session::wait(int limit_s) {
    int status = wait_child(pid, limit_s);
    pid = -1;
    if (status == -1) {
        throw std::runtime_error("the program did not end in time");
    }
    return status;
}

// Asks the slave side, which the parent keeps open, so the settings can still be read after the
// program has ended.
termios pty_session::settings() const {
    termios now{};
    tcgetattr(slave, &now);
    return now;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace pecksim::testing

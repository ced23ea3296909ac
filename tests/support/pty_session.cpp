// The pseudo-terminal sessions: the program started on a terminal of its
// own, under a job-control shell that stops and continues it as asked.
#include "support/child_wiring.hpp"
#include "support/process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace pecksim::testing {

// How the shell is to continue a stopped job.
struct order {
    int then_signal; // sent after the continue, or 0
    int delay_us;
    int background; // nonzero: continued without the terminal, as `bg` does
};

namespace {
// The message has a fixed size, a letter and then the raw bytes of an int, so event() can cut the
// stream without separators. The letters are P with the job's pid, S with the stop signal, C and F
// as answers to an order, and E with the wait status.
void report(int fd, char what, int value) {
    char msg[1 + sizeof value];
    msg[0] = what;
    std::memcpy(msg + 1, &value, sizeof value);
    write_all(fd, msg, sizeof msg);
}

// Loops because a pipe may hand over fewer bytes than asked. False means an error or that the
// session closed its end; the shell then exits, as no further order can come.
bool read_order(int fd, order& into) {
    char msg[sizeof into];
    std::size_t got = 0;
    while (got < sizeof msg) {
        auto n = ::read(fd, msg + got, sizeof msg - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(&into, msg, sizeof into);
    return true;
}

// A sleep would last far longer than a few microseconds.
void spin_for(int us) {
    auto end = clock::now() + std::chrono::microseconds(us);
    while (clock::now() < end) {
    }
}

// The job's next change of state. An order that comes while it runs gives it
// the terminal and nothing else, as `fg` does for a job that `bg` left running.
int next_status(int job, int slave, int events, int orders, int ended) {
    for (;;) {
        int status = 0;
        // Looks without blocking before each poll, so a change that came before SIGCHLD was
        // blocked is still found here. A later one leaves the descriptor readable and wakes the
        // poll.
        int got = waitpid(job, &status, WUNTRACED | WNOHANG);
        if (got < 0) {
            _exit(1);
        }
        if (got == job) {
            return status;
        }
        pollfd fds[2] = {{ended, POLLIN, 0}, {orders, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            // Takes the pending SIGCHLD off the descriptor, or every later poll would return at
            // once. Which change it stood for does not matter, since the loop asks waitpid again.
            signalfd_siginfo info{};
            (void)!::read(ended, &info, sizeof info);
        }
        order next{};
        if (fds[1].revents != 0) {
            if (!read_order(orders, next)) {
                _exit(1);
            }
            tcsetpgrp(slave, job);
            report(events, 'F', 0);
        }
    }
}

// What a job-control shell does for one foreground job: runs it in a group of
// its own, takes the terminal back when it stops, gives it again to continue it.
[[noreturn]] void run_shell(int slave, const std::string& binary, const launch& how,
                            const wiring& w, int events, int orders) {
    // Once the job has the terminal, the shell is itself a background group, and its tcsetpgrp
    // calls would stop it with SIGTTOU. The job inherits the ignoring for its own tcsetpgrp and
    // then restores the default, because an ignored signal stays ignored across exec.
    signal(SIGTTOU, SIG_IGN);
    int job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        become_program(binary, how, w);
    }
    close_child_ends(w, slave);
    // Parent and child both set the group and the foreground, so it does not matter which of them
    // runs first after the fork.
    setpgid(job, job);
    tcsetpgrp(slave, job);
    // Held for a descriptor, so that a change of the job's state is not missed.
    sigset_t child_changed;
    sigemptyset(&child_changed);
    sigaddset(&child_changed, SIGCHLD);
    // Blocked only after the fork: the program would otherwise inherit the blocked SIGCHLD through
    // exec.
    sigprocmask(SIG_BLOCK, &child_changed, nullptr);
    int ended = signalfd(-1, &child_changed, SFD_CLOEXEC);
    report(events, 'P', job);
    for (;;) {
        int status = next_status(job, slave, events, orders, ended);
        if (WIFSTOPPED(status)) {
            // The terminal is back with the shell before the stop is reported, so a test that
            // returns from wait_stopped() finds the job already in the background.
            tcsetpgrp(slave, getpgrp());
            report(events, 'S', WSTOPSIG(status));
            order next{};
            if (!read_order(orders, next)) {
                _exit(1);
            }
            if (next.background == 0) {
                // Must come before SIGCONT, or the program could wake in the background and be
                // stopped again as soon as it reads the terminal or changes its settings.
                tcsetpgrp(slave, job);
            }
            // The continue goes to the whole process group, while the signal that may follow goes
            // to the program alone.
            kill(-job, SIGCONT);
            if (next.background != 0) {
                // From now on a stop sent to the job is its own, never undone by this continue.
                report(events, 'C', 0);
            }
            if (next.then_signal != 0) {
                spin_for(next.delay_us);
                kill(job, next.then_signal);
            }
            continue;
        }
        report(events, 'E', status);
        _exit(0);
    }
}
} // namespace

pty_session::pty_session(const std::string& binary, const launch& how) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
    }
    tcgetattr(slave, &found);
    type_ahead(how.typed_ahead);
    auto w = wire(how, slave);
    if (how.job_control) {
        start_shell(binary, how, w);
    } else {
        pid = fork();
        if (pid == 0) {
            // Only a session leader without a controlling terminal can acquire one, so setsid has
            // to come before TIOCSCTTY.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            become_program(binary, how, w);
        }
    }
    close_child_ends(w, slave);
}

void pty_session::type_ahead(const std::string& keys) {
    if (keys.empty()) {
        return;
    }
    // Unsigned, so that bytes from 0x80 up compare as large and not as negative. The accepted
    // range is 0x20 to 0x7e.
    for (unsigned char c : keys) {
        if (c < 0x20 || c >= 0x7f) {
            throw std::invalid_argument("only printable keys echo as themselves");
        }
    }
    send(keys);
    expect(keys);
    if (!pending.empty()) {
        throw std::runtime_error("the terminal wrote more than the echo: " + pending);
    }
}

void pty_session::start_shell(const std::string& binary, const launch& how, const wiring& w) {
    int up[2];
    int down[2];
    if (pipe(up) != 0 || pipe(down) != 0) {
        throw std::runtime_error("pipe");
    }
    shell = fork();
    if (shell == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        close(up[0]);
        close(down[1]);
        run_shell(slave, binary, how, w, up[1], down[0]);
    }
    // With the test's copy of the writing end closed, the shell's death shows up in event() as end
    // of file and not as a timeout.
    close(up[1]);
    close(down[0]);
    events = up[0];
    orders = down[1];
    auto [what, job] = event(20);
    if (what != 'P') {
        throw std::runtime_error("the shell did not start the program");
    }
    pid = job;
}

// The limit applies to each wait for bytes, not to the message as a whole.
std::pair<char, int> pty_session::event(int limit_s) {
    pollfd one = {events, POLLIN, 0};
    char msg[1 + sizeof(int)];
    std::size_t got = 0;
    while (got < sizeof msg) {
        if (::poll(&one, 1, limit_s * 1000) <= 0) {
            throw std::runtime_error("no word from the shell in time");
        }
        auto n = ::read(events, msg + got, sizeof msg - got);
        if (n <= 0) {
            throw std::runtime_error("the shell is gone");
        }
        got += static_cast<std::size_t>(n);
    }
    int value = 0;
    std::memcpy(&value, msg + 1, sizeof value);
    return {msg[0], value};
}

int pty_session::wait_stopped(int limit_s) {
    auto [what, sig] = event(limit_s);
    if (what != 'S') {
        throw std::runtime_error("the program ended instead of stopping");
    }
    return sig;
}

void pty_session::resume() {
    resume_then(0, 0);
}

void pty_session::resume_in_background() {
    send_order({0, 0, 1});
    if (event(20).first != 'C') {
        throw std::runtime_error("the shell did not continue the program");
    }
}

// Sends the same all-zero order as resume(). The job's state decides its meaning: a running job
// only gets the terminal and 'F' is reported, a stopped one is continued without an answer. So
// call this only while the program runs.
void pty_session::to_foreground() {
    send_order({0, 0, 0});
    if (event(20).first != 'F') {
        throw std::runtime_error("the shell did not give the program the terminal");
    }
}

// No answer comes back, so this may return before the program has been continued. The next event
// is its next stop or its end.
void pty_session::resume_then(int sig, int delay_us) {
    send_order({sig, delay_us, 0});
}

void pty_session::send_order(const order& next) {
    char msg[sizeof next];
    std::memcpy(msg, &next, sizeof next);
    write_all(orders, msg, sizeof msg);
}

pty_session::~pty_session() {
    // The shell first, so that it cannot continue the job being killed.
    for (int child : {shell, pid}) {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    for (int fd : {master, slave, events, orders}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void pty_session::send(const std::string& keys) {
    write_all(master, keys.data(), keys.size());
}

// What follows the match stays in pending for the next call: with "ab> cd" pending, expecting "> "
// returns "ab> " and leaves "cd". The search precedes the deadline check, so text that has already
// arrived is found even with no time left.
std::string pty_session::expect(const std::string& text, int limit_s) {
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        auto at = pending.find(text);
        if (at != std::string::npos) {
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

// Also hands over what earlier expect() calls left unread.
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
    if (shell > 0) {
        // The program is the shell's child here, so only the shell can wait for it and pass its
        // status on.
        auto [what, status] = event(limit_s);
        if (what != 'E') {
            throw std::runtime_error("the program stopped instead of ending");
        }
        pid = -1;
        return status;
    }
    int status = wait_child(pid, limit_s);
    // Cleared once reaped, so the destructor cannot signal a pid that the system may have given to
    // another process.
    pid = -1;
    if (status == -1) {
        throw std::runtime_error("the program did not end in time");
    }
    return status;
}

std::string pty_session::rest(int limit_s) {
    // The terminal reads as closed (EIO) once no one else has it open.
    close(slave);
    // From here on settings() has no terminal to read, so compare settings before calling this.
    slave = -1;
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    while (remaining_ms(deadline) > 0 && read_within(master, pending, remaining_ms(deadline))) {
    }
    std::string seen;
    seen.swap(pending);
    return seen;
}

void pty_session::hang_up() {
    close(master);
    master = -1;
}

termios pty_session::settings() const {
    termios now{};
    // Read through the test's own slave descriptor, so it works after the program has ended too.
    tcgetattr(slave, &now);
    return now;
}

bool same_settings(const termios& a, const termios& b) {
    // Compared field by field, which leaves out any padding and the fields not named here, such as
    // the line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace pecksim::testing

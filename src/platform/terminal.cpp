#include "platform/terminal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace pecksim::platform {

namespace {
enum mode : int { found, keys, waiting, mode_count };

// Signal handlers can reach only static storage, so the settings live here.
// They are written once, before the first change and before any handler runs.
struct saved_settings {
    int fd = -1;
    bool tty = false;
    termios modes[mode_count]{};
    std::atomic<int> current = found;
    volatile std::sig_atomic_t lost = 0; // the terminal has hung up: nothing is set on it
    bool taken[NSIG]{};                  // the signals this process handles
    // Continued without the terminal: the mode waits until it is in front
    // again, which no signal need tell. `noticed` turns readable then.
    std::atomic<int> behind = 0;
    int noticed[2] = {-1, -1};
    // A handler that puts the found settings back and a thread that puts the
    // mode back must not cross: each raises its flag, then looks at the other's.
    std::atomic<int> restoring = 0;
    std::atomic<int> retaking = 0;
};
saved_settings saved;

// Those whose default action ends the process, besides the real-time ones;
// SIGKILL and SIGSTOP no program can catch.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Async-signal-safe: only tcsetattr.
void apply(int m) {
    if (!saved.tty || saved.lost != 0) {
        return;
    }
    // TCSANOW keeps the keys typed ahead.
    while (tcsetattr(saved.fd, TCSANOW, &saved.modes[m]) != 0 && errno == EINTR) {
    }
}

void set_mode(int m) {
    saved.current = m;
    apply(m);
}

// Only the job in the foreground sets the terminal. Where it is not this
// process's controlling terminal there are no jobs to mind, and one that has
// hung up (EIO) takes no settings any more.
bool in_front() {
    auto fg = saved.tty ? tcgetpgrp(saved.fd) : -1;
    return (fg < 0 && errno != EIO) || fg == getpgrp();
}

void apply_if_foreground(int m) {
    if (in_front()) {
        apply(m);
    }
}

// From a handler, before the found settings go back for a stop or an ending.
void hold_off_retaking() {
    saved.restoring = 1;
    while (saved.retaking != 0) {
        sched_yield();
    }
}

// From a handler, once continued.
void resume_mode() {
    saved.restoring = 0;
    if (in_front()) {
        saved.behind = 0;
        apply(saved.current);
        return;
    }
    saved.behind = 1;
    char byte = 0;
    (void)!::write(saved.noticed[1], &byte, 1);
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction act = {};
    act.sa_handler = handler;
    // The handlers never interrupt one another, so a stop cannot come
    // between putting a mode back and being ready for the next stop.
    sigfillset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

void set_blocked(int sig, int how) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(how, &only, nullptr);
}

// Lets `sig` take its default action on this process, now. It returns only
// after a stop: once continued, or at once where the kernel discarded the stop.
void raise_default(int sig) {
    handle(sig, SIG_DFL);
    // Still blocked inside its own handler, it would only be left pending.
    set_blocked(sig, SIG_UNBLOCK);
    (void)raise(sig);
}

extern "C" void on_ending(int sig) {
    hold_off_retaking();
    apply_if_foreground(found);
    raise_default(sig);
}

extern "C" void on_stop(int sig) {
    int err = errno;
    hold_off_retaking();
    apply_if_foreground(found);
    raise_default(sig);
    // Continued, or never stopped because no shell could continue this group:
    // either way the program goes on in its own mode. The next stop waits
    // until the handler is back.
    set_blocked(sig, SIG_BLOCK);
    handle(sig, on_stop);
    resume_mode();
    errno = err;
}

extern "C" void on_continue(int /*sig*/) {
    int err = errno;
    resume_mode();
    errno = err;
}

// What was ignored at start stays ignored, as shells and nohup expect, and a
// signal that a runtime (a sanitizer, a profiler) already handles stays its own.
void take(int sig, void (*handler)(int)) {
    struct sigaction was = {};
    if (sigaction(sig, nullptr, &was) != 0 || (was.sa_flags & SA_SIGINFO) != 0 ||
        was.sa_handler != SIG_DFL) {
        return;
    }
    handle(sig, handler);
    saved.taken[sig] = true;
}

void install_handlers() {
    for (int sig : ending_signals) {
        take(sig, on_ending);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        take(sig, on_ending);
    }
    // Stops sent from outside, as well as Ctrl-Z.
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        take(sig, on_stop);
    }
    take(SIGCONT, on_continue);
}

void remove_handlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (saved.taken[sig]) {
            handle(sig, SIG_DFL);
            saved.taken[sig] = false;
        }
    }
}
} // namespace

void restore_found_settings() {
    hold_off_retaking();
    apply_if_foreground(found);
}

terminal::terminal(int fd) {
    saved.fd = fd;
    saved.tty = isatty(fd) != 0 && tcgetattr(fd, &saved.modes[found]) == 0;
    // A failed write ends in the stream's bad state, not in the death of the process.
    handle(SIGPIPE, SIG_IGN);
    if (!saved.tty) {
        return;
    }
    auto& key = saved.modes[keys];
    key = saved.modes[found];
    // Output processing stays on, so every newline still returns the carriage.
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    saved.modes[waiting] = key;
    saved.modes[waiting].c_lflag &= ~static_cast<tcflag_t>(ISIG);
    if (pipe2(saved.noticed, O_CLOEXEC | O_NONBLOCK) != 0) {
        saved.noticed[0] = saved.noticed[1] = -1;
    }
    install_handlers();
    set_mode(keys);
}

terminal::~terminal() {
    if (saved.tty) {
        set_mode(found);
        remove_handlers();
        for (int& fd : saved.noticed) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool terminal::is_tty() const {
    return saved.tty;
}

void terminal::key_mode() const {
    set_mode(keys);
}

void terminal::wait_mode() const {
    set_mode(waiting);
}

void terminal::line_mode() const {
    set_mode(found);
}

int terminal::continued_behind() const {
    return saved.noticed[0];
}

bool terminal::retake_mode() const {
    char bytes[16];
    while (::read(saved.noticed[0], bytes, sizeof bytes) > 0) {
    }
    if (saved.behind == 0) {
        return true;
    }
    // No handler of this thread's may wait on it while it puts the mode back.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    saved.retaking = 1;
    bool done = saved.restoring == 0 && in_front();
    if (done) {
        saved.behind = 0;
        // A mode set meanwhile by the main thread is the one to leave.
        for (int m = saved.current;; m = saved.current) {
            apply(m);
            if (m == saved.current) {
                break;
            }
        }
    }
    saved.retaking = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return done;
}

void terminal::end_as_hung_up() const {
    saved.lost = 1;
    raise_default(SIGHUP);
    // Not reached: SIGHUP's default action ends the process.
    _exit(128 + SIGHUP);
}

} // namespace pecksim::platform

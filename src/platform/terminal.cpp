#include "platform/terminal.hpp"

#include <cerrno>
#include <csignal>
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
    volatile std::sig_atomic_t current = found;
};
saved_settings saved;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Async-signal-safe: only tcsetattr.
void apply(int m) {
    if (!saved.tty) {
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

void handle(int sig, void (*handler)(int)) {
    struct sigaction act = {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

// Lets `sig` take its default action on this process, now.
void raise_default(int sig) {
    handle(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // Still blocked inside its own handler, it would only be left pending.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(sig);
}

extern "C" void on_ending(int sig) {
    apply(found);
    raise_default(sig);
}

extern "C" void on_stop(int sig) {
    int err = errno;
    apply(found);
    raise_default(sig);
    // Continued: the SIGCONT handler has put the mode back.
    handle(sig, on_stop);
    errno = err;
}

extern "C" void on_continue(int /*sig*/) {
    int err = errno;
    // Only the foreground job may set the terminal; a job continued in the
    // background gets its mode back when it reads.
    if (saved.tty && tcgetpgrp(saved.fd) == getpgrp()) {
        apply(saved.current);
    }
    errno = err;
}

void install_handlers() {
    for (int sig : ending_signals) {
        handle(sig, on_ending);
    }
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
}

void remove_handlers() {
    for (int sig : ending_signals) {
        handle(sig, SIG_DFL);
    }
    handle(SIGTSTP, SIG_DFL);
    handle(SIGCONT, SIG_DFL);
}
} // namespace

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
    install_handlers();
    set_mode(keys);
}

terminal::~terminal() {
    if (saved.tty) {
        set_mode(found);
        remove_handlers();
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

} // namespace pecksim::platform

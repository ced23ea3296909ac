#include "platform/terminal.hpp"

#include <cerrno>
#include <unistd.h>

namespace pecksim::platform {

terminal::terminal(int fd) : fd(fd), tty(false) {
    tty = isatty(fd) != 0 && tcgetattr(fd, &found) == 0;
    if (!tty) {
        return;
    }
    keys = found;
    // Output processing stays on, so every newline still returns the carriage.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    key_mode();
}

terminal::~terminal() {
    line_mode();
}

void terminal::key_mode() const {
    apply(keys);
}

void terminal::line_mode() const {
    apply(found);
}

void terminal::apply(const termios& settings) const {
    if (!tty) {
        return;
    }
    // TCSANOW keeps the keys typed ahead.
    while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

} // namespace pecksim::platform

#pragma once

#include <termios.h>

namespace pecksim::platform {

// The settings of the terminal on standard input: the ones found at start, and
// the key mode derived from them. Without a terminal every call does nothing.
class terminal {
  public:
    explicit terminal(int fd);
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    bool is_tty() const { return tty; }
    // Single keys as they are struck, without echo.
    void key_mode() const;
    // The settings as they were found: the user's own line editing and echo.
    void line_mode() const;

  private:
    void apply(const termios& settings) const;

    int fd;
    bool tty;
    termios found{};
    termios keys{};
};

} // namespace pecksim::platform

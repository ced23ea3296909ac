#pragma once

#include <termios.h>

namespace pecksim::platform {

// The settings of the terminal on standard input: the ones found at start and
// the modes derived from them. Whatever ends the process, a signal included,
// the terminal gets back the settings it was found with; a signal found
// ignored stays ignored. Without a terminal every call does nothing. There is
// one per process.
class terminal {
  public:
    explicit terminal(int fd);
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    bool is_tty() const;
    // Single keys as they are struck, without echo; the break still works.
    void key_mode() const;
    // For a wait on one key: Ctrl-C and the other signal keys arrive as codes.
    void wait_mode() const;
    // The settings as they were found: the user's own line editing and echo.
    void line_mode() const;
    // Readable once the process has been continued in the background; -1
    // without a terminal.
    int continued_behind() const;
    // Puts the mode back if the process has the terminal again after running
    // in the background. False while it is still there, to be asked again a
    // while later; never stops the process: it blocks every signal while it
    // sets the mode, so any thread may ask.
    bool retake_mode() const;
    // The terminal is gone: the process ends as a hang-up ends it, by SIGHUP,
    // even where SIGHUP is ignored, and sets nothing on the lost terminal.
    [[noreturn]] void end_as_hung_up() const;
};

// Puts back the settings the terminal was found with, at once, for an ending
// that runs no destructor. Async-signal-safe.
void restore_found_settings();

} // namespace pecksim::platform

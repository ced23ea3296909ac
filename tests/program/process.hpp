#pragma once

#include <string>
#include <termios.h>
#include <vector>

namespace pecksim::testing {

struct finished {
    std::string out;
    int status = -1; // as waitpid gives it; -1 when the child had to be killed
};

int exit_code(const finished& run);

// Runs `binary` with `input` on a pipe (or /dev/null when `input` is null) and
// standard output on a pipe; the child is killed after `limit_s` seconds so a
// hang fails the test instead of stalling it.
finished run_piped(const std::string& binary, const char* input,
                   const std::vector<std::string>& env = {}, int limit_s = 20);

// The program on a pseudo-terminal of the test's own, as a user meets it.
class pty_session {
  public:
    explicit pty_session(const std::string& binary, const std::vector<std::string>& env = {});
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    void send(const std::string& keys);
    // Reads until `text` has appeared since the last expect; returns what was read
    // up to and including it, or throws after `limit_s` seconds.
    std::string expect(const std::string& text, int limit_s = 20);
    // Whatever arrives within `ms` milliseconds.
    std::string drain(int ms);
    // Waits for the child to end and returns its waitpid status.
    int wait(int limit_s = 20);
    termios settings() const;
    int child() const { return pid; }

  private:
    int master = -1;
    int slave = -1;
    int pid = -1;
    std::string pending;
};

bool same_settings(const termios& a, const termios& b);

} // namespace pecksim::testing

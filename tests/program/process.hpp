#pragma once

#include <chrono>
#include <string>
#include <termios.h>
#include <thread>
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

// How the program is started on the test's pseudo-terminal.
struct launch {
    std::vector<std::string> env{};
    enum class output { terminal, file, closed_pipe } out = output::terminal;
    std::string out_file{};      // with output::file
    const char* input = nullptr; // standard input from a pipe holding this, not the terminal
    bool job_control = false;    // under a small shell: own process group, in the foreground
};

// The program on a pseudo-terminal of the test's own, as a user meets it.
class pty_session {
  public:
    explicit pty_session(const std::string& binary, const launch& how = {});
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    void send(const std::string& keys);
    // Reads until `text` has appeared since the last expect; returns what was read
    // up to and including it, or throws after `limit_s` seconds.
    std::string expect(const std::string& text, int limit_s = 20);
    // Whatever arrives within `ms` milliseconds.
    std::string drain(int ms);
    // Waits for the program to end and returns its waitpid status.
    int wait(int limit_s = 20);
    // Under job control: waits until the program has stopped and returns the signal.
    int wait_stopped(int limit_s = 20);
    // Under job control: gives the terminal back to the program and continues it.
    void resume();
    termios settings() const;
    int child() const { return pid; }

  private:
    void start_shell(const std::string& binary, const launch& how);
    std::pair<char, int> event(int limit_s);

    int master = -1;
    int slave = -1;
    int pid = -1;    // the program
    int shell = -1;  // under job control, the program's parent
    int events = -1; // what the shell reports
    int orders = -1; // what the shell is told
    std::string pending;
};

bool same_settings(const termios& a, const termios& b);

// How the menu's last line ends on a terminal.
inline const std::string tty_menu_end = "E = BLANK \r\n";

inline bool in_key_mode(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}
inline bool in_line_mode(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// The mode changes shortly after the prompt is written, so look for a while.
template <class Test> bool becomes(pty_session& pty, Test test) {
    for (int i = 0; i < 400; ++i) {
        if (test(pty.settings())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace pecksim::testing

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace pecksim::testing {

// What a child wrote and how it ended.
struct program_result {
    std::string out;
    std::string err;    // error output, when it has a pipe of its own
    int status = -1;    // as waitpid gives it; -1 when the child had to be killed
    long peak_kib = -1; // the child's peak resident memory, off a terminal
};

// The exit status, or -1 when the program did not exit normally.
int exit_status(const program_result& r);

// The arguments that start `binary` with `args`, ending in a null pointer:
// under a cross build, its emulator comes first. They point into the strings given.
std::vector<char*> command_line(const std::string& binary,
                                const std::vector<std::string>& args = {});
// True when the programs run under a cross build's emulator.
bool under_emulator();

// How a child is started. Standard input is the terminal, or /dev/null off
// one, unless `input` or `input_file` gives it; standard output is read by
// the test (on the terminal, or a pipe) unless `out` sends it elsewhere.
struct launch {
    std::vector<std::string> args{};
    std::vector<std::string> env{};
    enum class output { read, file, closed_pipe } out = output::read;
    std::string out_file{};      // with output::file
    const char* input = nullptr; // standard input from a pipe holding this
    std::string input_file{};    // standard input from this file
    // Standard input from a pipe that a process of its own fills with
    // `input_bytes` bytes of `input_pattern` over and over, then closes.
    std::string input_pattern{};
    std::uint64_t input_bytes = 0;
    // Off a terminal, error output has a pipe of its own; on one, it goes
    // nowhere unless this puts it on the terminal too, as a shell leaves it.
    bool errors_on_terminal = false;
    bool job_control = false;   // under a small shell: own process group, in the foreground
    std::vector<int> ignored{}; // signals ignored from the start, as nohup or `trap ""` leave them
    bool threads_refused = false; // the system gives no new thread, as at a full pids.max
    long address_space_kb = 0;    // a limit on its address space, as `ulimit -v` sets; 0 for none
    long file_size_kb = 0;        // a limit on the files it writes, as `ulimit -f` sets; 0 for none
    // On a terminal: printable keys typed before the program starts. Their
    // echo comes whenever the kernel gets to it, so the session waits for it
    // before starting the program: what it reads after is the program's alone.
    std::string typed_ahead{};
};

// Runs `binary` on pipes and collects what it writes until it ends; a child
// still running after `limit_s` seconds is killed, so that a hang fails the
// test instead of stalling it.
program_result run_piped(const std::string& binary, const launch& how = {}, int limit_s = 300);

// For a run that is not meant to end: reads until `shown` has been written,
// and for `after_ms` more, then kills the child (status -1) unless it ended.
// Throws when `shown` does not come within `limit_s` seconds.
program_result run_piped_until(const std::string& binary, const launch& how,
                               const std::string& shown, int after_ms = 1000, int limit_s = 20);

// Runs `binary` on a pseudo-terminal of its own, as from an interactive
// shell, and collects what it writes there until it ends.
program_result run_on_pty(const std::string& binary, launch how = {}, int limit_s = 300);

// Whether this system can refuse a program its threads (`launch::threads_refused`):
// it takes a seccomp filter, and the program is not run by an emulator whose
// own threads the filter would refuse.
bool threads_can_be_refused();

// How a child's standard streams are connected.
struct wiring;
// What the small shell is told to do with a stopped job.
struct order;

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
    // Everything still to come, once the program and all it started have
    // closed the terminal.
    std::string rest(int limit_s = 20);
    // Under job control: waits until the program has stopped and returns the signal.
    int wait_stopped(int limit_s = 20);
    // Under job control: gives the terminal back to the program and continues it.
    void resume();
    // The same, then sends `sig` to the program `delay_us` microseconds after
    // the continue: a signal close behind it.
    void resume_then(int sig, int delay_us);
    // Under job control: continues the program without the terminal, as `bg`
    // does; a stop sent after it returns stops the program again.
    void resume_in_background();
    // Under job control: gives the terminal to the program that runs in the
    // background, without a continue, as bash's `fg` does after `bg`.
    void to_foreground();
    // The terminal hangs up, as when its window is closed: the test lets go of its side.
    void hang_up();
    termios settings() const;
    // The settings the terminal had before the program was started; read
    // later, they could already be the program's own.
    termios found_settings() const { return found; }
    int child() const { return pid; }

  private:
    void type_ahead(const std::string& keys);
    void start_shell(const std::string& binary, const launch& how, const wiring& w);
    std::pair<char, int> event(int limit_s);
    void send_order(const order& next);

    int master = -1;
    int slave = -1;
    int pid = -1;    // the program
    int shell = -1;  // under job control, the program's parent
    int events = -1; // what the shell reports
    int orders = -1; // what the shell is told
    termios found{};
    std::string pending;
};

bool same_settings(const termios& a, const termios& b);

// How the menu's last line ends on a terminal.
inline const std::string tty_menu_end = "E = BLANK \r\n";

inline bool in_key_mode(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}
// Waiting for one key: the signal keys arrive as codes. Key mode alone is
// set from the start, so it does not show that the program has begun to wait.
inline bool in_wait_mode(const termios& t) {
    return in_key_mode(t) && (t.c_lflag & ISIG) == 0;
}
inline bool in_line_mode(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// The mode changes shortly after the prompt is written, so look for a while:
// as long as a loaded machine may take, since only a fault makes it fail.
template <class Test> bool becomes(pty_session& pty, Test test, int limit_s = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (!test(pty.settings())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pecksim::testing

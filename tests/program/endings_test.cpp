// Endings a user seldom meets: every signal that ends the program, signals its
// parent ignored, stops sent from outside, stops that no shell takes and stops
// close behind a continue, and a system that gives no threads. In each the terminal is left as
// found, and the program ends, or goes on, as it would at a terminal of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/process.hpp"
#include "support/pty_quit.hpp"
#include "support/pty_stages.hpp"

namespace pecksim::testing {
namespace {

// A sanitizer build's runtime takes the faults itself, and the program leaves
// what it finds handled alone: here the faults are the program's to end on.
const std::vector<std::string> plain_run = {
    "LANG=C", "LC_ALL=C",
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"};

const char* name_of(stage at) {
    return at == stage::question ? "at the question" : "while pecking";
}

// The program answers a key at once, without Enter: so it reads single keys again.
void expect_keys_answer(pty_session& pty, stage at) {
    if (at == stage::question) {
        pty.send("n");
        pty.expect(tty_menu_end);
    }
    pty.send("2");
    pty.expect(" pecks so far\r\n");
    pty.expect(tty_menu_end);
    EXPECT_TRUE(becomes(pty, in_key_mode));
}

std::size_t threads_of(int pid) {
    std::size_t n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

struct fatal {
    const char* name;
    int sig;
    stage at;
};

void PrintTo(const fatal& c, std::ostream* os) {
    *os << c.name << ' ' << name_of(c.at);
}

std::string case_name(const ::testing::TestParamInfo<fatal>& info) {
    return std::string(info.param.name) + (info.param.at == stage::question ? "AtTheQuestion" : "");
}

class FatalSignal : public ::testing::TestWithParam<fatal> {};

TEST_P(FatalSignal, RestoresTheTerminalAndTakesItsDefaultAction) {
    const auto& c = GetParam();
    if (c.sig == SIGRTMAX && under_emulator()) {
        GTEST_SKIP() << "a program under qemu-user cannot send the last real-time signal";
    }
    if ((c.sig == SIGSEGV || c.sig == SIGBUS) && under_emulator()) {
        // qemu-user takes these as faults of the thread they land on, which
        // may be a pecking thread that blocks them: the run then never ends.
        GTEST_SKIP() << "qemu-user handles SIGSEGV and SIGBUS as its own threads' faults";
    }
    pty_session pty(PECKSIM_BINARY, {.env = plain_run, .job_control = true});
    reach(pty, c.at);
    kill(pty.child(), c.sig);
    int status = pty.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
}

// Every signal whose default action ends a process, but the two no program can catch.
INSTANTIATE_TEST_SUITE_P(
    Endings, FatalSignal,
    ::testing::Values(
        fatal{"USR1", SIGUSR1, stage::pecking}, fatal{"USR2", SIGUSR2, stage::pecking},
        fatal{"ALRM", SIGALRM, stage::pecking}, fatal{"XCPU", SIGXCPU, stage::pecking},
        fatal{"XFSZ", SIGXFSZ, stage::pecking}, fatal{"VTALRM", SIGVTALRM, stage::pecking},
        fatal{"PROF", SIGPROF, stage::pecking}, fatal{"IO", SIGIO, stage::pecking},
        fatal{"PWR", SIGPWR, stage::pecking}, fatal{"SYS", SIGSYS, stage::pecking},
        fatal{"TRAP", SIGTRAP, stage::pecking}, fatal{"ABRT", SIGABRT, stage::pecking},
        fatal{"STKFLT", SIGSTKFLT, stage::pecking}, fatal{"SEGV", SIGSEGV, stage::pecking},
        fatal{"BUS", SIGBUS, stage::pecking}, fatal{"FPE", SIGFPE, stage::pecking},
        fatal{"ILL", SIGILL, stage::pecking}, fatal{"RTMIN", SIGRTMIN, stage::pecking},
        fatal{"RTMAX", SIGRTMAX, stage::pecking}, fatal{"USR1", SIGUSR1, stage::question},
        fatal{"ALRM", SIGALRM, stage::question}, fatal{"ABRT", SIGABRT, stage::question}),
    case_name);

TEST(Endings, SignalsIgnoredAtStartStayIgnored) {
    const std::vector<int> ignored = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGTSTP};
    pty_session pty(PECKSIM_BINARY, {.env = plain_run, .job_control = true, .ignored = ignored});
    reach(pty, stage::pecking);
    for (int sig : ignored) {
        SCOPED_TRACE(sig);
        kill(pty.child(), sig);
        expect_keys_answer(pty, stage::pecking);
    }
    quit_and_expect_restored(pty);
}

// The stops that a terminal's job control sends, sent from outside, stop it as
// Ctrl-Z does: the terminal as found while it is stopped, its own mode back on `fg`.
TEST(Endings, StopsSentFromOutsideLeaveTheTerminalAsFound) {
    struct stop {
        const char* name;
        int sig;
        stage at;
    };
    const stop cases[] = {
        {"SIGTTIN", SIGTTIN, stage::pecking},  {"SIGTTOU", SIGTTOU, stage::pecking},
        {"SIGTTIN", SIGTTIN, stage::question}, {"SIGTTOU", SIGTTOU, stage::question},
        {"SIGTSTP", SIGTSTP, stage::pecking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + name_of(c.at));
        pty_session pty(PECKSIM_BINARY, {.env = plain_run, .job_control = true});
        reach(pty, c.at);
        kill(pty.child(), c.sig);
        ASSERT_EQ(pty.wait_stopped(), c.sig);
        EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
        pty.resume();
        EXPECT_TRUE(becomes(pty, c.at == stage::question ? in_wait_mode : in_key_mode));
        expect_keys_answer(pty, c.at);
        quit_and_expect_restored(pty);
    }
}

// In the background a read from the terminal fails (EIO) while the input
// waits for the job in the foreground; the terminal is still there, and after
// `fg` the same input comes as keys.
TEST(Endings, InputTypedWhileInTheBackgroundComesAsKeysAfterFg) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_run, .job_control = true});
    reach(pty, stage::pecking);
    pty.send("\x1a");
    ASSERT_EQ(pty.wait_stopped(), SIGTSTP);
    pty.resume_in_background();
    // A whole line, as the terminal in its own mode only offers whole lines.
    pty.send("2\n");
    pty.expect("2\r\n"); // its echo
    kill(pty.child(), SIGTSTP);
    ASSERT_EQ(pty.wait_stopped(), SIGTSTP);
    pty.resume();
    pty.expect(" pecks so far\r\n");
    pty.expect(tty_menu_end);
    pty.expect(tty_menu_end); // the newline's menu
    quit_and_expect_restored(pty);
}

// Whatever stops, continues and changes of the job in front come, the keys
// answer as soon as the program has the terminal again, with or without a
// continue that tells it so. bash's `fg` gives a job that `bg` left running
// the terminal alone.
TEST(Endings, KeysAnswerOnceTheProgramIsInFrontAgain) {
    enum step { ctrl_z, stop, bg, cont, fg, to_front };
    struct sequence {
        const char* name;
        std::vector<step> steps;
        bool threads_refused;
    };
    const sequence cases[] = {
        {"Ctrl-Z, bg, fg", {ctrl_z, bg, to_front}, false},
        {"SIGSTOP, bg, fg", {stop, bg, to_front}, false},
        {"Ctrl-Z, bg, kill -CONT, fg", {ctrl_z, bg, cont, to_front}, false},
        {"Ctrl-Z, bg, SIGSTOP, fg", {ctrl_z, bg, stop, fg}, false},
        {"twice Ctrl-Z, bg, fg", {ctrl_z, bg, to_front, ctrl_z, bg, to_front}, false},
        {"Ctrl-Z, bg, fg without threads", {ctrl_z, bg, to_front}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.threads_refused && !threads_can_be_refused()) {
            continue;
        }
        pty_session pty(
            PECKSIM_BINARY,
            {.env = plain_run, .job_control = true, .threads_refused = c.threads_refused});
        reach(pty, stage::pecking);
        for (step s : c.steps) {
            if (s == ctrl_z || s == stop) {
                if (s == ctrl_z) {
                    pty.send("\x1a");
                } else {
                    kill(pty.child(), SIGSTOP);
                }
                ASSERT_EQ(pty.wait_stopped(), s == ctrl_z ? SIGTSTP : SIGSTOP);
                // SIGSTOP leaves the settings to the shell, as no program can catch it.
                EXPECT_TRUE(s == stop || same_settings(pty.settings(), pty.found_settings()));
            } else if (s == bg) {
                pty.resume_in_background();
            } else if (s == cont) {
                kill(pty.child(), SIGCONT);
            } else if (s == fg) {
                pty.resume();
            } else {
                pty.to_foreground();
            }
        }
        EXPECT_TRUE(becomes(pty, in_key_mode));
        expect_keys_answer(pty, stage::pecking);
        quit_and_expect_restored(pty);
    }
}

// Started as a session leader, its process group is orphaned: the kernel
// discards the stop, and the program goes on as it would after `fg`.
TEST(Endings, AStopThatNoShellCanTakeLeavesTheKeysAnswering) {
    struct stop {
        stage at;
        const char* keys; // typed, or null to send SIGTSTP from outside
    };
    const stop cases[] = {{stage::pecking, "\x1a"}, {stage::question, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.at));
        pty_session pty(PECKSIM_BINARY, {.env = plain_run});
        reach(pty, c.at);
        if (c.keys != nullptr) {
            pty.send(c.keys);
        } else {
            kill(pty.child(), SIGTSTP);
        }
        expect_keys_answer(pty, c.at);
        quit_and_expect_restored(pty);
    }
}

// A stop that comes a moment after the continue, while the program puts its
// mode back, still finds the terminal restored first.
TEST(Endings, AStopCloseBehindAContinueFindsTheTerminalRestored) {
    for (stage at : {stage::question, stage::pecking}) {
        SCOPED_TRACE(name_of(at));
        pty_session pty(PECKSIM_BINARY, {.env = plain_run, .job_control = true});
        reach(pty, at);
        kill(pty.child(), SIGTSTP);
        ASSERT_EQ(pty.wait_stopped(), SIGTSTP);
        // Each delay is tried a few times, so that one of them lands in
        // whatever the program does just after it is continued.
        for (int cycle = 0; cycle < 300; ++cycle) {
            ASSERT_TRUE(same_settings(pty.settings(), pty.found_settings())) << "stop " << cycle;
            pty.resume_then(SIGTSTP, cycle % 100);
            ASSERT_EQ(pty.wait_stopped(), SIGTSTP);
        }
        EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
        pty.resume();
        expect_keys_answer(pty, at);
        quit_and_expect_restored(pty);
    }
}

TEST(Endings, WithoutThreadsItPecksOnTheMainThreadAlone) {
    if (!threads_can_be_refused()) {
        GTEST_SKIP() << "no seccomp filter can refuse threads here, or an emulator runs the "
                        "program and needs threads of its own";
    }
    pty_session pty(PECKSIM_BINARY,
                    {.env = plain_run, .job_control = true, .threads_refused = true});
    reach(pty, stage::pecking);
    EXPECT_EQ(threads_of(pty.child()), 1u);
    expect_keys_answer(pty, stage::pecking);
    quit_and_expect_restored(pty);
}

} // namespace
} // namespace pecksim::testing

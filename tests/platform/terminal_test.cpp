// The terminal's settings on a pseudo-terminal of the test's own: whatever
// ends the process, an exception no one catches included, they are put back.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/terminal.hpp"

namespace pecksim::platform {
namespace {

bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

// Runs `body` in a child that leads a session on the pseudo-terminal, with its
// terminal set up on it; returns the child's status. The child ends 3 if the
// terminal never left the settings it was found with.
template <class Body> int on_a_terminal(int slave, Body body) {
    int pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(open("/dev/null", O_WRONLY), 2);
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        termios found{};
        tcgetattr(slave, &found);
        terminal term(slave);
        termios now{};
        tcgetattr(slave, &now);
        if (same(now, found)) {
            _exit(3);
        }
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(TerminalSettings, AnExceptionNoOneCatchesOnAThreadWithoutSignalsPutsThemBack) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    tcgetattr(slave, &found);
    int status = on_a_terminal(slave, [] {
        std::thread([] {
            // As the program's own threads: every signal blocked.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, nullptr);
            throw std::runtime_error("out of something");
        }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    termios now{};
    tcgetattr(slave, &now);
    EXPECT_TRUE(same(now, found));
    close(master);
    close(slave);
}

} // namespace
} // namespace pecksim::platform

#include "support/process.hpp"
#include "support/child_wiring.hpp"
#include "support/fed_pipe.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pecksim::testing {

namespace {
[[noreturn]] void exec_child(const std::string& binary, const launch& how) {
    for (const auto& setting : how.env) {
        putenv(const_cast<char*>(setting.c_str()));
    }
    auto argv = command_line(binary, how.args);
    execv(argv[0], argv.data());
    _exit(127);
}
} // namespace

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        auto put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // the child stopped reading; the test's expectations tell the rest
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

int remaining_ms(clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what `fd` offers within `ms`; false once it is closed.
bool read_within(int fd, std::string& into, int ms) {
    pollfd one = {fd, POLLIN, 0};
    if (::poll(&one, 1, ms) <= 0) {
        return true;
    }
    char buf[4096];
    auto got = ::read(fd, buf, sizeof buf);
    if (got <= 0) {
        return got < 0 && errno == EINTR;
    }
    into.append(buf, static_cast<std::size_t>(got));
    return true;
}

// The child's status, or -1 after killing a child that outlived `limit_s`;
// its peak resident memory into `peak_kib` where given.
int wait_child(int pid, int limit_s, long* peak_kib) {
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    int status = 0;
    rusage used{};
    while (wait4(pid, &status, WNOHANG, &used) == 0) {
        if (clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    if (peak_kib != nullptr) {
        *peak_kib = used.ru_maxrss;
    }
    return status;
}

// A cross build's programs run under the build's emulator: its words come
// first on the command line (none for a native build).
constexpr const char* emulator[] = {PECKSIM_EMULATOR nullptr};

std::vector<char*> command_line(const std::string& binary, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const char* word : emulator) {
        if (word != nullptr) {
            argv.push_back(const_cast<char*>(word));
        }
    }
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

bool under_emulator() {
    return emulator[0] != nullptr;
}

int exit_status(const program_result& r) {
    return r.status != -1 && WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

namespace {

int opened(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    return fd;
}

// A pipe whose reading end the test keeps in `read_end`; returns the writing end.
int pipe_to_test(int& read_end) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe");
    }
    read_end = ends[0];
    return ends[1];
}

// A pipe that already holds all of `text`, and its end: the child finds its
// whole input there from its first read.
int pipe_holding(const char* text) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe");
    }
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    auto n = std::strlen(text);
    bool all = ::write(ends[1], text, n) == static_cast<ssize_t>(n);
    close(ends[1]);
    if (!all) {
        close(ends[0]);
        throw std::runtime_error("the input does not fit in a pipe");
    }
    return ends[0];
}

} // namespace

// `terminal` is the pseudo-terminal the child is started on, or -1 off one.
wiring wire(const launch& how, int terminal) {
    wiring w;
    if (how.input_bytes != 0) {
        w.in = pipe_fed(how.input_pattern, how.input_bytes, w.feeder);
    } else if (how.input != nullptr) {
        w.in = pipe_holding(how.input);
    } else if (!how.input_file.empty()) {
        w.in = opened(how.input_file, O_RDONLY);
    } else {
        w.in = terminal >= 0 ? terminal : opened("/dev/null", O_RDONLY);
    }
    if (how.out == launch::output::file) {
        w.out = opened(how.out_file, O_WRONLY | O_CREAT | O_TRUNC);
    } else if (how.out == launch::output::closed_pipe) {
        int gone = -1;
        w.out = pipe_to_test(gone);
        close(gone);
    } else {
        w.out = terminal >= 0 ? terminal : pipe_to_test(w.out_read);
    }
    if (terminal < 0) {
        w.err = pipe_to_test(w.err_read);
    } else {
        w.err = how.errors_on_terminal ? terminal : opened("/dev/null", O_WRONLY);
    }
    return w;
}

// The test's copies of the child's ends; the terminal stays open.
void close_child_ends(const wiring& w, int terminal) {
    for (int fd : {w.in, w.out, w.err}) {
        if (fd >= 0 && fd != terminal) {
            close(fd);
        }
    }
}

namespace {
bool refuse_threads();
} // namespace

// In the child: standard streams as wired, the signals and limits `how` asks
// for, then the program.
[[noreturn]] void become_program(const std::string& binary, const launch& how, const wiring& w) {
    dup2(w.in, 0);
    dup2(w.out, 1);
    dup2(w.err, 2);
    for (int fd = 3; fd < 64; ++fd) {
        close(fd);
    }
    signal(SIGPIPE, SIG_DFL);
    // A quit signal must not leave core files behind the tests.
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (int sig : how.ignored) {
        signal(sig, SIG_IGN);
    }
    if (how.address_space_kb > 0) {
        rlimit space = {static_cast<rlim_t>(how.address_space_kb) * 1024,
                        static_cast<rlim_t>(how.address_space_kb) * 1024};
        setrlimit(RLIMIT_AS, &space);
    }
    if (how.file_size_kb > 0) {
        rlimit size = {static_cast<rlim_t>(how.file_size_kb) * 1024,
                       static_cast<rlim_t>(how.file_size_kb) * 1024};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (how.threads_refused && !refuse_threads()) {
        _exit(126);
    }
    exec_child(binary, how);
}

namespace {
struct piped_child {
    int pid;
    int fds[2]; // the reading ends of its standard output and error output; -1 once closed
    int feeder; // what fills its standard input, or -1
};

piped_child start_piped(const std::string& binary, const launch& how) {
    auto w = wire(how, -1);
    int pid = fork();
    if (pid == 0) {
        become_program(binary, how, w);
    }
    close_child_ends(w, -1);
    return {pid, {w.out_read, w.err_read}, w.feeder};
}

// The feeder of a child that has ended: with no reader left, it ends too.
void reap_feeder(piped_child& child) {
    if (child.feeder > 0) {
        waitpid(child.feeder, nullptr, 0);
        child.feeder = -1;
    }
}

// Reads the child's pipes into `run` until both are closed (true), `enough`
// holds or the deadline passes.
template <class Enough>
bool read_pipes(piped_child& child, program_result& run, clock::time_point deadline,
                Enough enough) {
    std::string* into[2] = {&run.out, &run.err};
    while (!enough() && remaining_ms(deadline) > 0) {
        pollfd fds[2] = {{child.fds[0], POLLIN, 0}, {child.fds[1], POLLIN, 0}};
        if (child.fds[0] < 0 && child.fds[1] < 0) {
            return true;
        }
        int ready = ::poll(fds, 2, std::min(remaining_ms(deadline), 100));
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_within(fds[i].fd, *into[i], 0)) {
                close(child.fds[i]);
                child.fds[i] = -1;
            }
        }
    }
    return child.fds[0] < 0 && child.fds[1] < 0;
}

void close_pipes(piped_child& child) {
    for (int& fd : child.fds) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

int seconds_left(clock::time_point deadline) {
    return (remaining_ms(deadline) + 999) / 1000;
}
} // namespace

program_result run_piped(const std::string& binary, const launch& how, int limit_s) {
    auto child = start_piped(binary, how);
    program_result run;
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    read_pipes(child, run, deadline, [] { return false; });
    close_pipes(child);
    // Output closed: the child is ending, and its status tells how.
    run.status = wait_child(child.pid, seconds_left(deadline), &run.peak_kib);
    reap_feeder(child);
    return run;
}

program_result run_piped_until(const std::string& binary, const launch& how,
                               const std::string& shown, int after_ms, int limit_s) {
    auto child = start_piped(binary, how);
    program_result run;
    auto deadline = clock::now() + std::chrono::seconds(limit_s);
    bool closed =
        read_pipes(child, run, deadline, [&] { return run.out.find(shown) != std::string::npos; });
    auto quiet_end = clock::now() + std::chrono::milliseconds(after_ms);
    if (!closed) {
        closed = read_pipes(child, run, quiet_end, [] { return false; });
    }
    close_pipes(child);
    run.status = wait_child(child.pid, closed ? limit_s : 0, &run.peak_kib);
    reap_feeder(child);
    if (run.out.find(shown) == std::string::npos) {
        throw std::runtime_error("never saw \"" + shown + "\" in:\n" + run.out);
    }
    return run;
}

program_result run_on_pty(const std::string& binary, launch how, int limit_s) {
    how.errors_on_terminal = true;
    pty_session pty(binary, how);
    program_result run;
    run.out = pty.rest(limit_s);
    run.status = pty.wait(limit_s);
    return run;
}

namespace {
#if defined(__x86_64__)
constexpr std::uint32_t this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t this_arch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t this_arch = 0;
#endif
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr std::uint32_t low_word = 4;
#else
constexpr std::uint32_t low_word = 0;
#endif

// From now on this process and what it runs get no new thread: clone3 is not
// there, so the C library falls back on clone, and a clone that would make a
// thread fails as it does once a pids.max is full. Forks still work.
bool refuse_threads() {
    if (this_arch == 0) {
        return false;
    }
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + low_word),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

bool threads_can_be_refused() {
    if (under_emulator()) {
        return false;
    }
    int pid = fork();
    if (pid == 0) {
        if (!refuse_threads()) {
            _exit(2);
        }
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            _exit(0);
        }
        _exit(3);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace pecksim::testing

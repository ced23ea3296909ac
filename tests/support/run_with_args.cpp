/*
 * Runs a program in a child process and gathers its output and raw wait status, over two pipes or
 * over one pseudo-terminal. Both runners read until the output ends and only then reap the child,
 * since a child with more output than a pipe holds would block while the parent waited for it. A
 * status still at -1 marks a setup that failed early.
 */
#include "support/run_with_args.hpp"

#include "support/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pecksim::testing {

namespace {

[[noreturn]] void exec_child(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
    // putenv keeps the pointer itself, so the strings must live until execv; being in the child,
    // the change doesn't reach the parent.
    for (const auto& setting : env) {
        putenv(const_cast<char*>(setting.c_str()));
    }
    auto argv = command_line(binary, args);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
}

// Reads both pipes until both are closed.
void drain(int out_fd, int err_fd, program_result& r) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    // With standard output already closed this is 0 + 1 = 1, and poll ignores the negative
    // descriptor.
    int open = (out_fd >= 0) + 1;
    if (out_fd < 0) {
        fds[0].fd = -1;
    }
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, because a hangup may arrive as POLLHUP without POLLIN.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buf[65536];
            auto got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            into[i]->append(buf, static_cast<std::size_t>(got));
        }
    }
}

} // namespace

program_result run_with_args(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, out_to out,
                             const std::string& input) {
    int out_pipe[2];
    int err_pipe[2];
    program_result r;
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        return r;
    }
    // Closed before the fork so that the child inherits no reading end either.
    if (out == out_to::closed_pipe) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    auto pid = ::fork();
    if (pid == 0) {
        int in = ::open(input.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        exec_child(binary, args, env);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // End of file comes only once the parent's own writing ends are closed.
    drain(out_pipe[0], err_pipe[0], r);
    if (out_pipe[0] >= 0) {
        ::close(out_pipe[0]);
    }
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = status;
    return r;
}

program_result run_on_pty(const std::string& binary, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
    program_result r;
    int master = -1;
    // The terminal becomes the child's standard input, output and error, so r.err stays empty.
    auto pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return r;
    }
    if (pid == 0) {
        exec_child(binary, args, env);
    }
    // The terminal reads as closed (EIO) once the program has ended.
    char buf[65536];
    for (;;) {
        auto got = ::read(master, buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        r.out.append(buf, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    r.status = status;
    return r;
}

int exit_status(const program_result& r) {
    // A raw status of 256 gives 1; death by a signal gives -1.
    return r.status != -1 && WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

} // namespace pecksim::testing

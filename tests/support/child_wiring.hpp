#pragma once

// What the launchers of process.cpp and the terminal sessions of
// pty_session.cpp share: a child's standard streams as wired before it
// starts, and the writes, reads and waits on it.

#include <chrono>
#include <cstddef>
#include <string>

#include "support/process.hpp"

namespace pecksim::testing {

using clock = std::chrono::steady_clock;

// The descriptors a child's standard streams take, made before it is started,
// and the ends the test keeps.
struct wiring {
    int feeder = -1; // the process that fills the pipe of standard input
    int in = -1;
    int out = -1;
    int err = -1;
    int out_read = -1;
    int err_read = -1;
};

// `terminal` is the pseudo-terminal the child is started on, or -1 off one.
wiring wire(const launch& how, int terminal);
// The test's copies of the child's ends; the terminal stays open.
void close_child_ends(const wiring& w, int terminal);
// In the child: standard streams as wired, the signals and limits `how` asks
// for, then the program.
[[noreturn]] void become_program(const std::string& binary, const launch& how, const wiring& w);

void write_all(int fd, const char* data, std::size_t n);
int remaining_ms(clock::time_point deadline);
// Reads what `fd` offers within `ms`; false once it is closed.
bool read_within(int fd, std::string& into, int ms);
// The child's status, or -1 after killing a child that outlived `limit_s`;
// its peak resident memory into `peak_kib` where given.
int wait_child(int pid, int limit_s, long* peak_kib = nullptr);

} // namespace pecksim::testing

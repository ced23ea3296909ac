#pragma once

// Standard input for a child from a process of its own, which writes as much
// as a test asks for without holding it in memory.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace pecksim::testing {

// A pipe that a process of its own fills with `bytes` bytes of `pattern`, and
// its end; the process ends once it has written them or the reader has gone.
inline int pipe_fed(const std::string& pattern, std::uint64_t bytes, int& feeder) {
    int ends[2];
    if (pattern.empty() || pipe(ends) != 0) {
        throw std::runtime_error("pipe");
    }
    std::string block;
    while (block.size() < (std::size_t{1} << 16)) {
        block += pattern;
    }
    feeder = fork();
    if (feeder == 0) {
        signal(SIGPIPE, SIG_DFL);
        close(ends[0]);
        // The block is the pattern over and over, and starts where the next byte's is.
        for (std::uint64_t left = bytes; left > 0;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            auto put = ::write(ends[1], block.data(), n);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                _exit(1);
            }
            left -= static_cast<std::uint64_t>(put);
            if (static_cast<std::size_t>(put) != n) {
                // After a short write, the block starts where it stopped in the pattern.
                std::rotate(block.begin(),
                            block.begin() + put % static_cast<ssize_t>(pattern.size()),
                            block.end());
            }
        }
        _exit(0);
    }
    close(ends[1]);
    if (feeder < 0) {
        close(ends[0]);
        throw std::runtime_error("fork");
    }
    return ends[0];
}

} // namespace pecksim::testing

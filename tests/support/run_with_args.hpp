#pragma once

#include <string>
#include <vector>

namespace pecksim::testing {

struct program_result {
    std::string out;
    std::string err;
    int status = -1; // as waitpid gives it
};

enum class out_to { pipe, closed_pipe };

// Runs `binary` with `args`, standard input from `input` (a file's path), and
// standard output and standard error each on a pipe of their own. With
// out_to::closed_pipe, standard output is a pipe whose reading end is closed
// before the program starts. Waits as long as the program takes: a hang is
// ctest's timeout to report, not a race against the clock here.
program_result run_with_args(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}, out_to out = out_to::pipe,
                             const std::string& input = "/dev/null");

// Runs `binary` with `args` on a pseudo-terminal of its own, as from an
// interactive shell, and collects what it writes there until it ends.
program_result run_on_pty(const std::string& binary, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

// The exit status, or -1 when the program did not exit normally.
int exit_status(const program_result& r);

} // namespace pecksim::testing

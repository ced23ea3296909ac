/*
 * Opens a named file for reading, or stands for standard input when the name is "-", and closes
 * only a descriptor it opened itself.
 */
#include "pecksim_odds/input_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pecksim_odds/format.hpp"

namespace pecksim::odds {

input_file::input_file(const std::string& file)
    : name_(file == "-" ? "standard input" : visible(file)), standard_input_(file == "-") {
    // For "-" nothing is opened, and fd_ keeps its initial 0, the descriptor of standard input.
    if (!standard_input_) {
        fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            opening_error_ = failure(errno);
        }
    }
}

input_file::~input_file() {
    // Standard input stays open for whatever reads it after.
    if (!standard_input_ && fd_ >= 0) {
        (void)close(fd_);
    }
}

std::string input_file::message(const std::string& what) const {
    return name_ + ": " + what;
}

std::string input_file::failure(int error_number) const {
    return message(std::strerror(error_number));
}

} // namespace pecksim::odds

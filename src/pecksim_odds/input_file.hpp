#pragma once

// The FILE of --words and --text: a file by its name, or standard input for "-".

#include <string>

namespace pecksim::odds {

class input_file {
  public:
    explicit input_file(const std::string& file);
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // -1 when it could not be opened; then `opening_error` says why.
    int fd() const { return fd_; }
    const std::string& opening_error() const { return opening_error_; }

    // "NAME: what went wrong", NAME as the messages call it: "standard input",
    // or the file's name shown visibly.
    std::string message(const std::string& what) const;
    std::string failure(int error_number) const;

  private:
    std::string name_;
    int fd_ = 0;
    bool standard_input_ = false;
    std::string opening_error_;
};

} // namespace pecksim::odds

#pragma once

#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

namespace pecksim::testing {

// Points std::cout and std::cin at string streams for one test and puts the
// real ones back afterwards, also when the test fails half-way.
class captured_streams {
  public:
    explicit captured_streams(std::string input = {}) : in_(std::move(input)) {
        old_out_ = std::cout.rdbuf(out_.rdbuf());
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        std::cout.clear();
        std::cin.clear();
    }
    ~captured_streams() {
        std::cout.rdbuf(old_out_);
        std::cin.rdbuf(old_in_);
        std::cout.clear();
        std::cin.clear();
    }
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;

    std::string output() const { return out_.str(); }
    void clear_output() { out_.str({}); }
    // What std::cin has not consumed.
    std::string rest_of_input() {
        return {std::istreambuf_iterator<char>(in_.rdbuf()), std::istreambuf_iterator<char>()};
    }

  private:
    std::ostringstream out_;
    std::istringstream in_;
    std::streambuf* old_out_ = nullptr;
    std::streambuf* old_in_ = nullptr;
};

} // namespace pecksim::testing

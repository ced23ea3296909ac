#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/word_sweep.hpp"

namespace pecksim::odds {

// A line that tells how far a sweep has come, written to `fd` (a terminal)
// once the work has run past `delay`, renewed as it goes on, and erased when
// it stops, so that what follows takes its place.
class progress_line {
  public:
    progress_line(int fd, const analysis::sweep_progress& progress, std::chrono::milliseconds delay,
                  std::string what);
    ~progress_line();
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // Ends the line: erased if it was shown. Called again, does nothing.
    void stop();

  private:
    void run(std::chrono::milliseconds delay);
    void put(const std::string& text);

    int fd;
    const analysis::sweep_progress& progress;
    std::string what;
    std::mutex m;
    std::condition_variable wake;
    bool done = false;
    std::size_t shown = 0; // length of the line on the terminal
    std::thread worker;
};

// The progress line of a sweep of `what` on standard error, started when
// that is a terminal; none otherwise.
std::unique_ptr<progress_line> progress_on_terminal(const analysis::sweep_progress& progress,
                                                    const std::string& what);

} // namespace pecksim::odds

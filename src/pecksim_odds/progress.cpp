/*
 * A background thread redraws one percentage line in place while the calling thread does the work.
 * It sleeps on `wake` rather than plainly, so that stop() can end a wait early, join the thread
 * and let it erase the line before anything else is printed. The mutex guards `done`; the sweep's
 * counters are loaded from `progress`, which must therefore outlive the thread.
 */
#include "pecksim_odds/progress.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "pecksim_odds/options.hpp"

namespace pecksim::odds {

namespace {
constexpr auto renewal = std::chrono::milliseconds(200);
// A sweep over before this says nothing of its progress.
constexpr auto delay = std::chrono::seconds(1);
} // namespace

std::unique_ptr<progress_line> progress_on_terminal(const analysis::sweep_progress& progress,
                                                    const std::string& what) {
    if (isatty(STDERR_FILENO) == 0) {
        return nullptr;
    }
    return std::make_unique<progress_line>(STDERR_FILENO, progress, delay,
                                           std::string(program_name) + ": " + what);
}

progress_line::progress_line(int fd, const analysis::sweep_progress& progress,
                             std::chrono::milliseconds delay, std::string what)
    : fd(fd), progress(progress), what(std::move(what)) {
    try {
        worker = std::thread([this, delay] { run(delay); });
    } catch (const std::system_error&) {
        // No thread to spare: the work goes on without its progress line.
    }
}

progress_line::~progress_line() {
    stop();
}

void progress_line::stop() {
    {
        // Set under the lock: otherwise the thread could test `done`, miss the notification and
        // hold up the join for a whole wait.
        std::lock_guard lock{m};
        done = true;
    }
    wake.notify_all();
    // Not joinable when the thread never started or was joined by an earlier call.
    if (worker.joinable()) {
        worker.join();
    }
}

void progress_line::put(const std::string& text) {
    // A terminal may take only part of the text, so the rest is written from `at` on; on an error
    // the remainder is dropped.
    for (std::size_t at = 0; at < text.size();) {
        auto n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}

void progress_line::run(std::chrono::milliseconds delay) {
    std::unique_lock lock{m};
    if (wake.wait_for(lock, delay, [this] { return done; })) {
        return;
    }
    std::size_t written = 101; // no percentage yet
    do {
        auto parts = progress.parts.load();
        auto percent = parts == 0 ? 0 : progress.done.load() * 100 / parts;
        // In a do-while, `continue` goes to the condition, so an unchanged percentage still waits
        // out the renewal.
        if (percent == written) {
            continue;
        }
        written = percent;
        std::string line(1, '\r');
        line += what;
        line += ": " + std::to_string(percent) + "%";
        auto width = line.size() - 1;
        // Blanks cover what a longer earlier line left behind; the test keeps the unsigned
        // difference from wrapping.
        line.append(shown > width ? shown - width : 0, ' ');
        put(line);
        shown = std::max(shown, width);
    } while (!wake.wait_for(lock, renewal, [this] { return done; }));
    std::string erase(1, '\r');
    erase.append(shown, ' ');
    erase += '\r';
    put(erase);
}

} // namespace pecksim::odds

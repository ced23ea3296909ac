#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace pecksim::platform {

// Starts a thread that runs `body`, or throws as std::thread does when the
// system has none to give (std::system_error) or no memory for it. Whoever
// starts threads takes one of these, so that a test can hand in one that fails.
using thread_starter = std::function<std::thread(std::function<void()> body)>;

inline std::thread start_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace pecksim::platform

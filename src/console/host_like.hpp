#pragma once

#include <concepts>
#include <cstdint>

namespace pecksim {

// Enough to peck until a key waits: a test for a key that never blocks.
template <class K>
concept keyboard_like = requires(K& keys) {
    { keys.kbhit() } -> std::convertible_to<int>;
};

// What the whole run needs of the machine it runs on.
template <class H>
concept host_like = keyboard_like<H> && requires(H& host, const H& seen) {
    { host.getch() } -> std::convertible_to<int>;
    { host.time() } -> std::convertible_to<std::int32_t>;
    host.begin_polling();
    { seen.utf8_terminal() } -> std::convertible_to<bool>;
    // No key can come any more.
    { seen.keys_ended() } -> std::convertible_to<bool>;
    // Nothing left but to wait for a signal to end the process.
    host.wait_for_signals();
};

} // namespace pecksim

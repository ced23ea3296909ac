#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/host_like.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::testing {

// A key that kbhit() only reports once the driver has pecked `after` times
// since the previous key was read.
struct scripted_key {
    int code;
    std::uint64_t after = 0;
};

// For a key that only a waiting getch() takes, as after a match.
inline constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

// Thrown when the driver asks for more than the script holds, so a faulty run
// ends the test instead of waiting or polling for ever.
struct script_overrun : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys, clock and kind of terminal from a script, with a record of what was asked.
class scripted_host {
  public:
    scripted_host(std::vector<scripted_key> keys, std::vector<std::int32_t> clock,
                  bool utf8 = false)
        : keys_(std::move(keys)), clock_(std::move(clock)), utf8_(utf8) {}

    int kbhit() {
        ++kbhits;
        if (next_ < keys_.size() && idle_polls_ >= keys_[next_].after) {
            return 1;
        }
        if (++idle_polls_total_ > poll_limit) {
            throw script_overrun("no key and no match after too many polls");
        }
        ++idle_polls_;
        return 0;
    }

    int getch() {
        if (next_ >= keys_.size()) {
            throw script_overrun("getch past the end of the script");
        }
        kbhits_at_getch.push_back(kbhits);
        generator_at_getch.push_back(pecksim::rand_state());
        idle_polls_ = 0;
        return keys_[next_++].code;
    }

    // The readings in turn; the last one repeats.
    std::int32_t time() {
        output_at_time.push_back(static_cast<std::streamoff>(std::cout.tellp()));
        auto i = std::min(output_at_time.size(), clock_.size()) - 1;
        return clock_[i];
    }

    void begin_polling() {
        ++polling_begun;
        clock_reads_at_polling = output_at_time.size();
        kbhits_at_polling = kbhits;
    }

    bool utf8_terminal() const { return utf8_; }

    // The script holds no key for kbhit() any more.
    bool keys_ended() const { return next_ >= keys_.size() || keys_[next_].after == never; }
    [[noreturn]] void wait_for_signals() { throw script_overrun("waits for a signal"); }

    std::size_t keys_read() const { return next_; }

    static constexpr std::uint64_t poll_limit = 2'000'000;

    std::uint64_t kbhits = 0;
    std::vector<std::uint64_t> kbhits_at_getch;
    // The generator at each key read: it tells how many draws the driver has made.
    std::vector<std::uint32_t> generator_at_getch;
    // Where the output stood at each clock reading.
    std::vector<std::streamoff> output_at_time;
    int polling_begun = 0;
    std::size_t clock_reads_at_polling = 0;
    std::uint64_t kbhits_at_polling = 0;

  private:
    std::vector<scripted_key> keys_;
    std::vector<std::int32_t> clock_;
    bool utf8_;
    std::size_t next_ = 0;
    std::uint64_t idle_polls_ = 0;
    std::uint64_t idle_polls_total_ = 0;
};

static_assert(host_like<scripted_host>);

} // namespace pecksim::testing

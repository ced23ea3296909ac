#pragma once

#include <cstdint>
#include <new>
#include <streambuf>

#include "platform/input.hpp"
#include "platform/terminal.hpp"
#include "platform/word_reader.hpp"

namespace pecksim::platform {

// This machine's keyboard, clock and standard streams. It owns standard input
// for the whole run and leaves the terminal as it found it. From its
// construction on, memory that runs out ends the process with one line on
// standard error and the status memory_exhausted_status, the terminal as
// found; a terminal that is gone ends it as a hang-up does.
class host {
  public:
    host();
    ~host();
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    // Nonzero when a key code waits; never blocks and consumes nothing.
    // It is also nonzero once the terminal is gone, for getch to end the run.
    int kbhit() { return keys.waiting() ? 1 : 0; }
    // Next key code, 0 to 255, without echo; -1 at once at the end of input.
    // While it waits, Ctrl-C is a key like any other.
    int getch();
    // No key can come any more: redirected input has ended.
    bool keys_ended() const { return keys.ended(); }
    // Sleeps until a signal ends the process; stops and continues leave it sleeping.
    [[noreturn]] void wait_for_signals();
    // Whole seconds since the epoch, held as 32 bits.
    std::int32_t time() const;
    // Pecking starts: from now on keys are gathered in the background.
    void begin_polling() { keys.start(); }
    // Whether standard output is a terminal that shows UTF-8.
    bool utf8_terminal() const { return utf8; }

  private:
    int checked(int code);

    std::new_handler found_new_handler;
    terminal term;
    input keys;
    word_reader typed_text; // what std::cin reads the typed word from
    std::streambuf* found_cin;
    bool utf8;
};

// Whether the locale of the environment encodes text in UTF-8.
bool locale_is_utf8();

// The exit status when memory runs out; 1 is the quit key's.
inline constexpr int memory_exhausted_status = 3;

} // namespace pecksim::platform

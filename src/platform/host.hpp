#pragma once

#include <cstdint>
#include <streambuf>

#include "platform/input.hpp"
#include "platform/terminal.hpp"
#include "platform/word_reader.hpp"

namespace pecksim::platform {

// This machine's keyboard, clock and standard streams. It owns standard input
// for the whole run and leaves the terminal as it found it.
class host {
  public:
    host();
    ~host();
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    // Nonzero when a key code waits; never blocks and consumes nothing.
    int kbhit() { return keys.waiting() ? 1 : 0; }
    // Next key code, 0 to 255, without echo; -1 at once at the end of input.
    // While it waits, Ctrl-C is a key like any other.
    int getch();
    // Whole seconds since the epoch, held as 32 bits.
    std::int32_t time() const;
    // Pecking starts: from now on keys are gathered in the background.
    void begin_polling() { keys.start(); }
    // Whether standard output is a terminal that shows UTF-8.
    bool utf8_terminal() const { return utf8; }

  private:
    terminal term;
    input keys;
    word_reader typed_text; // what std::cin reads the typed word from
    std::streambuf* found_cin;
    bool utf8;
};

// Whether the locale of the environment encodes text in UTF-8.
bool locale_is_utf8();

} // namespace pecksim::platform

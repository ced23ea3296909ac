#pragma once

#include <cstdint>
#include <streambuf>
#include <string_view>

#include "platform/input.hpp"
#include "platform/terminal.hpp"
#include "platform/word_reader.hpp"

namespace pecksim::platform {

// This host's keyboard, clock and standard streams, as the driver expects them.
// It owns standard input for the whole run and leaves the terminal as it found it.
class console {
  public:
    console();
    ~console();
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // Nonzero when a key code waits; never blocks and consumes nothing.
    int kbhit() const { return keys.waiting() ? 1 : 0; }
    // Next key code, 0 to 255, without echo; -1 at once at the end of input.
    // While it waits, Ctrl-C is a key like any other.
    int getch();
    // Whole seconds since the epoch, held as 32 bits.
    std::int32_t time() const;
    // Pecking starts: from now on keys are gathered in the background.
    void begin_polling() { keys.start(); }
    // What stands before each menu entry on this output.
    std::string_view menu_mark() const { return mark; }

  private:
    terminal term;
    input keys;
    word_reader words;
    std::streambuf* found_cin;
    std::string_view mark;
};

// Whether the locale of the environment encodes text in UTF-8.
bool locale_is_utf8();

} // namespace pecksim::platform

#pragma once

#include <cstdint>
#include <string_view>

namespace pecksim::platform {

// This host's keyboard, clock and standard streams, as the driver expects them.
class console {
  public:
    console();
    ~console();
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // Nonzero when a key code waits; never blocks and consumes nothing.
    int kbhit() const;
    // Next key code, 0 to 255, without echo; -1 at the end of input.
    int getch();
    // Whole seconds since the epoch, held as 32 bits.
    std::int32_t time() const;
    // Called once pecking starts: from then on keys are gathered in the background.
    void begin_polling();
    // What stands before each menu entry on this output.
    std::string_view menu_mark() const;
};

} // namespace pecksim::platform

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pecksim {

// Text from outside as the terminal may be shown it: bytes 32 to 126 as they
// are but the backslash, which is doubled; \a \b \t \n \v \f \r and \e for
// their controls; every other byte as \x and two lower-case hex digits.
std::string visible(std::string_view text);

// The same of at most the first `most` bytes, and "..." after when there were more:
// a message stays one short line whatever it was given.
std::string visible_start(std::string_view text, std::size_t most);

} // namespace pecksim

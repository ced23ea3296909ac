#pragma once

#include <cstdint>
#include <string>

#include "simulation/words.hpp"
#include "support/expected_menu.hpp"
#include "support/expected_text.hpp"

namespace pecksim::testing {

// Counted pecks the typist needs to match `target` when seeded at `now`.
inline std::uint32_t pecks_to_match(std::int32_t now, const char* target) {
    words typist(now);
    typist.set_target(target);
    for (;;) {
        if (typist.GetPeck() != 0 && typist.Chk4Wrd() > 0) {
            return typist.HowManyPecks();
        }
    }
}

} // namespace pecksim::testing

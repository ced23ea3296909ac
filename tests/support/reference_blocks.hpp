#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/reference_typist.hpp"

namespace pecksim::testing {

// The characters before the first that no peck produces.
inline std::size_t typable(std::string_view target) {
    auto at = std::find_if(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126;
    });
    return static_cast<std::size_t>(at - target.begin());
}

// A seed's blocks as the reference types them, one at a time: how many
// leading characters of the target each spells.
struct reference_blocks {
    reference_generator gen;
    std::string_view target;
    std::size_t typable_chars = testing::typable(target);
    std::uint64_t draws = 0;
    std::uint64_t pecks = 0;

    char peck() {
        for (;;) {
            auto code = gen.next_code();
            ++draws;
            if (code >= 32) {
                ++pecks;
                return static_cast<char>(code);
            }
        }
    }

    // The leading characters of the target that the next block spells; the
    // counts then stand at its comparing peck.
    std::size_t next() {
        std::size_t spelled = 0;
        bool on = true;
        for (std::size_t i = 0; i < target.size(); ++i) {
            auto c = peck();
            on = on && i < typable_chars && same_letter(c, target[i]);
            spelled += on ? 1 : 0;
        }
        peck();
        return spelled;
    }
};

// Steps a seed's blocks up to its `blocks`-th and says what is wrong with the
// claim that it is the first to spell `chars` characters, or nothing.
inline std::string first_block_to_spell(std::uint16_t seed, std::string_view target,
                                        std::uint64_t blocks, std::size_t chars,
                                        std::uint64_t& draws) {
    reference_blocks ref{{seed}, target};
    for (std::uint64_t j = 1; j < blocks; ++j) {
        if (ref.next() >= chars) {
            return "block " + std::to_string(j) + " comes as close";
        }
    }
    auto spelled = ref.next();
    draws = ref.draws;
    if (spelled != chars) {
        return "the block spells " + std::to_string(spelled);
    }
    return {};
}

} // namespace pecksim::testing

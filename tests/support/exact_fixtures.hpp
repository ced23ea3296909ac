#pragma once

// What the exactness tests share: a typist that pecks beside a twin, the
// loop as the reference runs it, and the targets they try.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/words.hpp"
#include "support/expected_text.hpp"

namespace pecksim::testing {

// Everything of a `words` object that pecking changes, and the generator state.
struct snapshot {
    std::uint32_t state;
    std::uint32_t pecks;
    std::uint32_t wraps;
    int ch;
    int wrdlngth;
    int match;
    std::string scrap; // positions 0 to L, terminator included
    bool operator==(const snapshot&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const snapshot& s) {
    os << "state " << s.state << " pecks " << s.pecks << " wraps " << s.wraps << " ch " << s.ch
       << " wrdlngth " << s.wrdlngth << " match " << s.match << " scrap [";
    for (unsigned char c : s.scrap) {
        os << (c >= 32 && c < 127 ? static_cast<char>(c) : '.');
    }
    return os << "]";
}

// A typist with its own generator state, so that two can peck side by side.
struct twin {
    words w{0};
    std::uint32_t state;

    twin(std::uint32_t seed, std::string_view target) : state(seed) {
        w.set_target(std::string(target).c_str());
        w.match = 0;
    }
    snapshot snap() const {
        return {state,
                w.pecks,
                w.wraps,
                w.ch,
                w.wrdlngth,
                w.match,
                std::string(w.word, static_cast<std::size_t>(w.target_length()) + 1)};
    }
};

// The loop as the reference runs it: one key test, one GetPeck and, when
// counted, one Chk4Wrd; the key is taken to wait after `draws` tests.
inline bool reference_draws(twin& t, std::uint64_t draws) {
    set_rand_state(t.state);
    bool matched = false;
    for (std::uint64_t i = 0; i < draws; ++i) {
        if (t.w.GetPeck() != 0 && t.w.Chk4Wrd() > 0) {
            matched = true;
            break;
        }
    }
    t.state = rand_state();
    return matched;
}

// Targets of every kind: the empty one, letters of either case, digits,
// punctuation, and bytes no counted peck produces.
inline const std::vector<std::string> short_targets = {"",
                                                       "a",
                                                       "Q",
                                                       "7",
                                                       "~",
                                                       " ",
                                                       "ab",
                                                       "Zz",
                                                       "42",
                                                       "!?",
                                                       "[",
                                                       "a\x01",
                                                       "\x01",
                                                       "\x7f",
                                                       "x\x7f"
                                                       "y",
                                                       "abc",
                                                       "A1b"};
inline const std::vector<std::string> long_targets = {"",
                                                      "a",
                                                      "ab",
                                                      "abc",
                                                      "abcd",
                                                      "Hello",
                                                      "x9!Yz.",
                                                      "pecksim",
                                                      "AbCdEfGh",
                                                      "\x01"
                                                      "bc",
                                                      std::string(prayer_text)};

// The characters of block `block` that the reference scrap of length `len`
// fills from `seed`: as a target, that block is the first to match.
inline std::string block_from(std::uint32_t seed, std::size_t len, std::size_t block) {
    words w{0};
    set_rand_state(seed);
    std::string text;
    for (std::size_t peck = 0; text.size() < len;) {
        if (w.GetPeck() != 0) {
            if (peck / (len + 1) == block && peck % (len + 1) < len) {
                text += static_cast<char>(w.ch);
            }
            ++peck;
        }
    }
    return text;
}

} // namespace pecksim::testing

#pragma once

#include <cstdint>

namespace pecksim {

// The one process-wide generator: a 32-bit linear congruential recurrence whose
// bits 16 to 30 are the draw. Its exact sequence is what makes runs reproducible.
inline constexpr std::uint32_t rand_multiplier = 22695477u;
inline constexpr std::uint32_t rand_increment = 1u;
inline constexpr int rand_max = 0x7fff;

// Codes 0 to 126 are drawn; 32 to 126 are printable and count as pecks.
inline constexpr int peck_codes = 127;
inline constexpr int first_counted = 32;

// The one statement of each rule that every path through the sequence follows.
constexpr std::uint32_t next_state(std::uint32_t state) {
    return state * rand_multiplier + rand_increment;
}
// The value drawn by the step that left `state`: bit 31 takes no part.
constexpr int draw_of(std::uint32_t state) {
    return static_cast<int>((state >> 16) & 0x7fffu);
}
constexpr int code_of(std::uint32_t state) {
    return draw_of(state) % peck_codes;
}
constexpr bool is_counted(int code) {
    return code >= first_counted && code < peck_codes;
}

namespace detail {
inline std::uint32_t rand_state = 1;
}

// Draws the next value, 0 to 32767.
inline int rand() {
    detail::rand_state = next_state(detail::rand_state);
    return draw_of(detail::rand_state);
}

inline void srand(std::uint16_t seed) {
    detail::rand_state = seed;
}

// The seed a clock reading gives: its low 16 bits. Wider readings than the
// 32 bits pecksim holds give the seed of those bits too.
constexpr std::uint16_t clock_seed(std::int64_t now) {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(now) & 0xffffu);
}

inline void randomize(std::int32_t now) {
    srand(clock_seed(now));
}

// The state itself, for code that must save and replay the sequence.
inline std::uint32_t rand_state() {
    return detail::rand_state;
}
inline void set_rand_state(std::uint32_t state) {
    detail::rand_state = state;
}

// The simulated typist.
class peckers {
  public:
    // Seeds the generator from the given clock reading.
    explicit peckers(std::int32_t now);

    // One random keystroke; 1 when it is printable and so counted.
    std::int16_t GetPeck() {
        auto c = rand() % peck_codes;
        ch = static_cast<std::int8_t>(c);
        auto counted = static_cast<std::int16_t>(is_counted(c));
        pecks += static_cast<std::uint32_t>(counted);
        wraps += static_cast<std::uint32_t>(counted != 0 && pecks == 0);
        return counted;
    }

    std::uint32_t HowManyPecks() const { return pecks; }

    // Every counted peck, wraps of `pecks` included: the count every display
    // shows, since pecking on every core wraps `pecks` within a second.
    std::uint64_t all_pecks() const { return (std::uint64_t{wraps} << 32) | pecks; }

    std::uint32_t pecks;
    std::int8_t ch;
    std::int16_t factor;
    // Times `pecks` has wrapped past 2^32 - 1.
    std::uint32_t wraps;
};

} // namespace pecksim

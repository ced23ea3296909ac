#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "simulation/peckers.hpp"

namespace pecksim {

inline constexpr std::size_t text_size = 500; // 499 characters and the terminator
inline constexpr const char* version = " 2.01 8oct95";
inline constexpr const char* default_target =
    "ourfatherinheavenhallowedbeyournameyourkingdomcomeyourwillbedoneonearthasitisinheaven"
    "giveustodayourdailybreadforgiveusourdebtsaswealsohaveforgivenourdebtorsandleadusnotinto"
    "temptationbutdeliverusfromtheevilone";

// The target text and the block of pecks gathered against it.
class words : public peckers {
  public:
    explicit words(std::int32_t now);

    // Offers to replace the target; `keys.getch()` answers the question.
    template <class Keys> void NewWord(Keys& keys) {
        ask_new_word();
        int ansr = keys.getch();
        if (ansr == 'y' || ansr == 'Y') {
            read_typed_word();
        }
    }

    // Reads one white-space delimited word from `in` as the new target.
    void read_word(std::istream& in);
    void set_target(const char* text);

    // Takes the last peck into the scrap: 1 on a match, 0 while filling, -1 on a miss.
    std::int16_t Chk4Wrd();

    void ShowWord() const;
    void ShowScrap() const;
    void Stats(std::int32_t start, std::int32_t stop) const;

    // Length of the target, kept since the target cannot change once pecking starts.
    std::int16_t target_length() const { return goldlngth; }

    char word[text_size];
    char goldword[text_size];
    std::int16_t wrdlngth;
    std::int16_t match;
    std::int16_t goldlngth;

  private:
    static void ask_new_word();
    // Out of line, so that the header needs no iostream.
    void read_typed_word();
};

// The white space that ends a typed word: tab, newline, vertical tab, form
// feed, CR, space.
constexpr bool is_blank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The other case of an ASCII letter; any other code is its own, since only
// the ASCII letters match in either case.
constexpr int other_case(int c) {
    if (c >= 'a' && c <= 'z') {
        return c - 32;
    }
    if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    return c;
}

// The one case a code is compared in: the lower of it and its other case,
// the upper case of a letter.
constexpr int compared_case(int c) {
    const int other = other_case(c);
    return other < c ? other : c;
}

// Case-blind comparison in which only the ASCII letters fold.
bool same_text(const char* scrap, const char* target);

// stop - start in wrapping 32-bit arithmetic, as the clock readings are held.
inline std::int32_t elapsed(std::int32_t start, std::int32_t stop) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(stop) -
                                     static_cast<std::uint32_t>(start));
}

// Pecks per second for the report; a zero-second span counts as one second.
// `pecks` is the full count: the 32-bit counter wraps within seconds when
// pecking runs batched.
std::uint64_t pecks_per_second(std::uint64_t pecks, std::int32_t start, std::int32_t stop);

} // namespace pecksim

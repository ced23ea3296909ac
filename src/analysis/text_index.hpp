#pragma once

// A text as the typist might spell it: its ASCII letters alone, in order,
// folded to one case, and an index that tells whether a string of letters is
// a passage of it (a run of consecutive letters) and where it first occurs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pecksim::analysis {

class machine;

// Letters as the index holds them: 1 to 26 for a to z in either case, 0 for
// every other byte.
std::uint8_t letter_symbol(unsigned char byte);

class text_index {
  public:
    // The index takes 17 bytes a letter (the letters, and a key and a place
    // for each) and 7 MB of tables. Beyond this many letters a text is refused.
    static constexpr std::size_t most_letters = std::size_t{1} << 23;
    // Letters packed in a key, five bits each.
    static constexpr std::size_t key_letters = 12;
    // Passages this long or shorter are looked up in tables.
    static constexpr std::size_t table_letters = 4;
    // The table of the last four symbols, five bits each: 2^20 contexts.
    static constexpr unsigned context_bits = 5;
    static constexpr std::size_t contexts = std::size_t{1} << (context_bits * table_letters);

    text_index() = default;
    // Builds the index of `letters`, each a symbol from 1 to 26, on the
    // machine's threads.
    text_index(std::vector<std::uint8_t> letters, const machine& on);

    std::size_t letters() const { return text.size(); }
    // Whether symbols [s, s + n) are a passage of the text (n >= 1).
    bool holds(const std::uint8_t* s, std::size_t n) const;
    // The place (in letters) where they first occur; letters() when nowhere.
    std::size_t first_at(const std::uint8_t* s, std::size_t n) const;
    // For the last four symbols a walk has seen, oldest highest (0 for a byte
    // that is no letter): the longest passage that the run of
    // letters at their end ends with, at most table_letters.
    std::uint8_t longest_ending(std::uint32_t context) const { return ending[context]; }
    // The same, less one, two bits a context (four to a byte, the first
    // lowest), for the contexts whose last symbol is a letter of the text:
    // small enough to stay near the core that reads it for every peck.
    const std::uint8_t* packed_endings() const { return packed_ending.data(); }
    // longest_ending's table, a byte a context: its first 32 KB, the contexts
    // of three symbols, stay near the core that reads them for every peck.
    const std::uint8_t* endings() const { return ending.data(); }
    // Bit s set for each symbol s of a letter that occurs in the text.
    std::uint32_t letters_held() const { return held; }

  private:
    struct entry {
        std::uint64_t key; // the key_letters letters from `at`, the first highest, 0 past the end
        std::uint32_t at;
    };
    // The entries whose keys begin with s[0, min(n, key_letters)).
    std::pair<const entry*, const entry*> range(const std::uint8_t* s, std::size_t n) const;
    bool rest_matches(const entry& e, const std::uint8_t* s, std::size_t n) const;

    std::vector<std::uint8_t> text;
    std::vector<entry> sorted;               // by key, then place
    std::vector<std::uint32_t> bucket_begin; // by the first four letters
    std::vector<std::uint64_t> fives;        // a bit for each passage of five letters
    std::vector<std::uint8_t> ending;        // by context
    std::vector<std::uint8_t> packed_ending; // by context
    std::uint32_t held = 0;
};

// Symbols as lower-case letters.
std::string lower_letters(const std::uint8_t* s, std::size_t n);

} // namespace pecksim::analysis

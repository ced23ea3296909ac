// The index of a text's letters, held against a plain search of the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/text_index.hpp"
#include "support/letter_symbols.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

// Where `query` first occurs in `text` (both lower case), or text.size().
std::size_t plain_first(const std::string& text, const std::string& query) {
    auto at = text.find(query);
    return at == std::string::npos ? text.size() : at;
}

TEST(TextIndex, LetterSymbolsFoldCaseAndDropEveryOtherByte) {
    const std::pair<unsigned char, int> cases[] = {
        {'a', 1}, {'A', 1}, {'z', 26}, {'Z', 26}, {'m', 13}, {'@', 0},  {'[', 0},
        {'`', 0}, {'{', 0}, {'0', 0},  {' ', 0},  {0xc1, 0}, {0xe1, 0}, {'\n', 0}};
    for (auto [byte, sym] : cases) {
        EXPECT_EQ(letter_symbol(byte), sym) << int{byte};
    }
}

// Each way a query is answered: the tables (up to four letters), the bits of
// the five-letter passages, the keys (up to twelve), and the text beyond them;
// at the text's start and end, and queries that run past its end.
TEST(TextIndex, PassagesAndTheirFirstPlacesAsAPlainSearchFindsThem) {
    const std::string text = "inthebeginninggodcreatedtheheavenandtheearthandtheearthwaswithoutform"
                             "andvoidanddarknesswasuponthefaceofthedeep";
    const text_index index(symbols(text), testing::test_machine(1));
    const std::vector<std::string> queries = {"i",
                                              "p",
                                              "q",
                                              "th",
                                              "pz",
                                              "the",
                                              "eep",
                                              "deep",
                                              "deepx",
                                              "earth",
                                              "earthz",
                                              "inthebe",
                                              "theearthand",
                                              "theearthandt",
                                              "theearthandth",
                                              "theearthwaswithoutform",
                                              "theearthwaswithoutformz",
                                              "thefaceofthedeep",
                                              "hefaceofthedeepx",
                                              "inthebeginning",
                                              "inthebeginningx",
                                              "zzzzzzzzzzzzzzzzzz",
                                              "andthe",
                                              "andtheearthwaswithoutformandvoid"};
    for (const auto& q : queries) {
        const auto s = symbols(q);
        const auto want = plain_first(text, q);
        EXPECT_EQ(index.holds(s.data(), s.size()), want != text.size()) << q;
        EXPECT_EQ(index.first_at(s.data(), s.size()), want) << q;
    }
}

// The table of the last four symbols against the plain search, over every
// kind of context: runs of every length, cut by bytes that are no letter.
TEST(TextIndex, LongestEndingOfEveryContextKind) {
    const std::string text = "abracadabraqxv";
    const text_index index(symbols(text), testing::test_machine(1));
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint8_t d[4];
        std::uint32_t context = 0;
        for (auto& x : d) {
            // Mostly the text's own letters, so that long endings come up.
            const auto pick = random() % 8;
            x = pick == 0 ? 0
                : pick == 1
                    ? static_cast<std::uint8_t>(random() % 26 + 1)
                    : letter_symbol(static_cast<unsigned char>(text[random() % text.size()]));
            context = context << text_index::context_bits | x;
        }
        std::size_t want = 0;
        for (std::size_t len = 1; len <= 4 && d[4 - len] != 0; ++len) {
            if (plain_first(text, lower_letters(d + 4 - len, len)) != text.size()) {
                want = len;
            }
        }
        ASSERT_EQ(index.longest_ending(context), want) << lower_letters(d, 4);
        const auto packed = index.packed_endings()[context >> 2] >> (context % 4 * 2) & 3u;
        if (want != 0) {
            ASSERT_EQ(packed + 1, want);
        }
    }
    EXPECT_EQ(index.letters_held(), (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 17) |
                                        (1u << 18) | (1u << 22) | (1u << 24));
}

TEST(TextIndex, AnEmptyTextHoldsNothing) {
    const text_index index(std::vector<std::uint8_t>{}, testing::test_machine(1));
    const auto s = symbols("a");
    EXPECT_FALSE(index.holds(s.data(), 1));
    EXPECT_EQ(index.first_at(s.data(), 1), 0u);
    EXPECT_EQ(index.letters_held(), 0u);
}

TEST(TextIndex, ATextBeyondTheBoundIsRefused) {
    EXPECT_THROW(text_index(std::vector<std::uint8_t>(text_index::most_letters + 1, 1),
                            testing::test_machine(1)),
                 std::length_error);
}

} // namespace
} // namespace pecksim::analysis

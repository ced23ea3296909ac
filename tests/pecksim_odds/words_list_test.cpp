// The word list's reader in-process: lines cut and kept across the reader's
// blocks, what pecksim takes from each, and the table of distinct targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pecksim_odds/words_list.hpp"
#include "support/list_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace pecksim::odds {
namespace {

using namespace std::string_literals;

// Puts the text in a file and reads it through a real descriptor, which stays open until the
// reader has answered for its error. A failed read would also end the loop, so error() is checked
// apart from the lines. One list_line serves every call of next, so a flag left over from the line
// before would show in the results.
std::vector<list_line> read_all(const std::string& text) {
    testing::list_file file(text);
    int fd = open(file.path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    line_reader reader(fd);
    std::vector<list_line> lines;
    for (list_line line; reader.next(line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(reader.error(), 0);
    close(fd);
    return lines;
}

TEST(LineReader, KeepsEachLinesFirst499CharactersAcrossItsBlocks) {
    constexpr std::size_t block = std::size_t{1} << 16;
    const std::string e499(499, 'e');
    struct row {
        const char* what;
        std::string text;
        std::vector<std::string> kept;
        std::vector<bool> overlong;
    };
    // The lengths are set against a block of 65536 bytes. In "across a block", 65533 x's and a
    // newline leave room for "ab", and "cdef" opens the next block. In "a short line across a
    // block", 65036 dashes and a newline leave exactly 499 bytes, so the e's fill the block and
    // their newline comes first in the next: the line must not count as overlong.
    const row rows[] = {
        {"nothing", "", {}, {}},
        {"one empty line", "\n", {""}, {false}},
        {"a last line without its newline", "a\nb", {"a", "b"}, {false, false}},
        {"empty lines between", "a\n\n\nb\n", {"a", "", "", "b"}, {false, false, false, false}},
        {"NULs and CRs are kept", "a\0b\r\n"s, {"a\0b\r"s}, {false}},
        {"499 characters", e499 + "\n", {e499}, {false}},
        {"500 characters", e499 + "f\nk\n", {e499, "k"}, {true, false}},
        // A line across the end of the first block, and one that fills blocks.
        {"across a block",
         std::string(block - 3, 'x') + "\nabcdef\nk\n",
         {std::string(499, 'x'), "abcdef", "k"},
         {true, false, false}},
        {"a line ending at a block's end",
         std::string(block - 1, 'y') + "\nz",
         {std::string(499, 'y'), "z"},
         {true, false}},
        {"a short line across a block",
         std::string(block - 500, '-') + "\n" + e499 + "\n",
         {std::string(499, '-'), e499},
         {true, false}},
        {"three blocks of one line", std::string(3 * block, 'w'), {std::string(499, 'w')}, {true}},
    };
    for (const auto& [what, text, kept, overlong] : rows) {
        SCOPED_TRACE(what);
        auto lines = read_all(text);
        // Stops here on a wrong count, as the loop indexes kept and overlong by the lines read.
        ASSERT_EQ(lines.size(), kept.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].kept, kept[i]) << i;
            EXPECT_EQ(lines[i].overlong, overlong[i]) << i;
        }
    }
}

TEST(LineReader, ALineIsTakenAsPecksimTakesAWord) {
    struct row {
        std::string kept;
        bool overlong;
        std::string target;
        bool blank, nul, cr_end;
    };
    // The target ends at the first NUL, but blank looks at all that was kept: "cat\0 x" gives
    // "cat" and is still blank for the space behind the NUL. A CR anywhere makes a line blank,
    // while cr_end needs it at the end of a line that was not cut.
    const row rows[] = {
        {"cat", false, "cat", false, false, false},
        {"cat\0dog"s, false, "cat", false, true, false},
        {"\0"s, false, "", false, true, false},
        {"cat\r", false, "cat\r", true, false, true},
        {"cat\0 x"s, false, "cat", true, true, false},
        {" cat", false, " cat", true, false, false},
        {"a\rb", false, "a\rb", true, false, false},
        // The CR past the 499 characters kept is dropped with the rest.
        {std::string(498, 'e') + "\r", true, std::string(498, 'e') + "\r", true, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kept.substr(0, 12));
        const list_line line{r.kept, r.overlong};
        auto t = take_line(line);
        EXPECT_EQ(t.target, r.target);
        EXPECT_EQ(t.blank, r.blank);
        EXPECT_EQ(t.nul, r.nul);
        EXPECT_EQ(t.cr_end, r.cr_end);
    }
}

TEST(ListTargets, CountsTheLinesAndKeepsEachTargetOnceAsFirstGiven) {
    list_targets list(std::size_t{1} << 20);
    const std::vector<list_line> lines = {
        {"Cat", false}, {"cAT", false}, {"cat\0x"s, false},     {"a b", false}, {"dog\r", false},
        {"", false},    {"\0"s, false}, {"caf\xc3\xa9", false}, {"k", true},
    };
    std::vector<std::uint32_t> index(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A blank line is no refusal: add returns true and gives none_target as its index.
        ASSERT_TRUE(list.add(lines[i], index[i]));
        EXPECT_EQ(list.index_of(lines[i]), index[i]);
    }
    // Case does not tell targets apart, and "cat\0x" is cut to "cat", so the first three share 0.
    // The two blank lines get no index and use none up, so the empty target, given by both "" and
    // "\0", is 1.
    const std::vector<std::uint32_t> expected = {0, 0, 0, none_target, none_target, 1, 1, 2, 3};
    EXPECT_EQ(index, expected);
    const std::vector<std::string> targets = {"Cat", "", "caf\xc3\xa9", "k"};
    EXPECT_EQ(list.targets(), targets);
    const auto& c = list.counts();
    // Blank lines count here too, and one line can count under several heads: "dog\r" is both
    // blank and cr_end.
    EXPECT_EQ(c.lines, 9u);
    EXPECT_EQ(c.blank, 2u);
    EXPECT_EQ(c.cr_end, 1u);
    EXPECT_EQ(c.nul, 2u);
    EXPECT_EQ(c.empty, 1u);
    EXPECT_EQ(c.unproducible, 1u);
    EXPECT_EQ(c.overlong, 1u);
}

TEST(ListTargets, ANewTargetBeyondTheRoomIsRefusedAndARepeatIsNot) {
    list_targets list(1000);
    std::uint32_t index = 0;
    std::size_t taken = 0;
    // Only a refusal ends the loop, and the room is checked after each target taken.
    for (int i = 0;; ++i) {
        list_line line{"word" + std::to_string(i), false};
        if (!list.add(line, index)) {
            break;
        }
        ++taken;
        ASSERT_LE(list.taken(), 1000u);
    }
    EXPECT_GT(taken, 0u);
    // The refused target must leave no entry behind.
    EXPECT_EQ(list.targets().size(), taken);
    // A line of a target already held takes no more room.
    EXPECT_TRUE(list.add({"WORD0", false}, index));
    EXPECT_EQ(index, 0u);
}

// The spool takes lines up to its bound and then no more, saying why; what
// it took comes back in order.
TEST(LineSpool, TakesLinesUpToItsBoundAndThenRefusesThem) {
    line_spool spool(std::uint64_t{3} << 20);
    ASSERT_EQ(spool.error(), "");
    const list_line line{std::string(1023, 'k'), false}; // a KiB with its newline
    int taken = 0;
    while (spool.put(line)) {
        ++taken;
    }
    // 3 MiB in lines of 1 KiB is 3072, so the line that exactly reaches the bound is still taken.
    EXPECT_EQ(taken, 3 << 10);
    EXPECT_NE(spool.error().find("more than 3 MiB"), std::string::npos) << spool.error();
    EXPECT_FALSE(spool.put({"x", false}));
}

TEST(LineSpool, GivesBackWhatItTookInOrder) {
    line_spool spool;
    ASSERT_EQ(spool.error(), "");
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(spool.put({"line" + std::to_string(i), false}));
    }
    // Replay starts once all lines are put. With their newlines they come to 188,890 bytes, more
    // than two blocks of 64 KiB.
    auto& back = spool.replay();
    int i = 0;
    for (list_line line; back.next(line); ++i) {
        ASSERT_EQ(line.kept, "line" + std::to_string(i));
    }
    // A replay that ended early would pass every check in the loop; only the count shows it.
    EXPECT_EQ(i, 20000);
    EXPECT_EQ(spool.error(), "");
}

} // namespace
} // namespace pecksim::odds

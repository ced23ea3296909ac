// The command line in-process: what each accepted one asks for.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pecksim_odds/options.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {
namespace {

parsed_options parse(std::vector<std::string> args) {
    // The name goes in before any pointer is taken, since inserting moves the strings and would
    // leave earlier pointers dangling.
    args.insert(args.begin(), "pecksim-odds");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // argv ends in a null pointer that argc does not count, as main receives it.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data());
}

TEST(Options, EachAcceptedLineAsksForItsOwn) {
    struct row {
        std::vector<std::string> args;
        std::optional<std::int64_t> at;
        bool all;
        std::optional<std::string> word;
    };
    // An empty WORD differs from none, and clock 0 from no clock. Leading zeros leave a number
    // decimal, so ...042 is 42, not octal 34. Options may be shortened or follow the word, while
    // after "--" even "--all" is a word.
    const row rows[] = {
        {{}, std::nullopt, false, std::nullopt},
        {{"--at", "0"}, 0, false, std::nullopt},
        {{"--at=2147483647", "k"}, 2147483647, false, "k"},
        {{"--at", "000000000000000000000000042"}, 42, false, std::nullopt},
        {{"--al", "cat"}, std::nullopt, true, "cat"},
        {{"cat", "--all"}, std::nullopt, true, "cat"},
        {{"--", "--all"}, std::nullopt, false, "--all"},
        {{"-"}, std::nullopt, false, "-"},
        {{""}, std::nullopt, false, ""},
        {{"\x1b[2J"}, std::nullopt, false, "\x1b[2J"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        auto p = parse(r.args);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.opts.at, r.at);
        EXPECT_EQ(p.opts.all, r.all);
        EXPECT_EQ(p.opts.word, r.word);
        EXPECT_FALSE(p.opts.help || p.opts.version);
    }
}

// A WORD is refused for a blank exactly where pecksim's prompt would end the
// word typed there: at every byte a line can hold.
TEST(Options, AWordHoldsABlankWherePecksimsPromptEndsIt) {
    // Zero is left out because an argument ends at its NUL.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        // The "z" makes a cut visible: if the prompt stops at a space, "a z" leaves "a", which
        // differs from what was typed.
        const std::string typed = std::string("a") + static_cast<char>(byte) + "z";
        pecksim::words w{0};
        std::istringstream in(typed);
        w.read_word(in);
        const bool ended = std::string_view(w.goldword) != typed;
        // The comparison works both ways: refusing a byte that the prompt keeps fails just as
        // accepting one that ends the word does.
        EXPECT_EQ(parse({typed}).error.empty(), !ended);
    }
}

TEST(Options, HelpAndVersionTakeTheirPrefixes) {
    // One letter is expected to be enough, so a new long option beginning with h or v could make
    // these ambiguous.
    for (const char* help : {"--help", "--he", "--h"}) {
        EXPECT_TRUE(parse({help}).opts.help) << help;
    }
    for (const char* version : {"--version", "--ver", "--v"}) {
        EXPECT_TRUE(parse({version}).opts.version) << version;
    }
}

} // namespace
} // namespace pecksim::odds

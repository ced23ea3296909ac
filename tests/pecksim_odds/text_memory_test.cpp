// pecksim-odds --text at the bound of its letters, in the shapes that keep the
// most beside them: a line for every letter, each line long enough to keep
// all of its start. Labelled `memory`, run from a build without sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/odds_runs.hpp"
#include "support/sanitizers.hpp"

namespace pecksim::testing {
namespace {

TEST(TextMemory, ATextAtTheBoundPeaksUnderOneGiBWhateverItsLines) {
    if (sanitized_build) {
        GTEST_SKIP() << "a sanitizer build's memory is not the program's: run it without one";
    }
    if (under_emulator()) {
        GTEST_SKIP() << "the emulator's memory would be counted with the program's";
    }
    constexpr std::uint64_t letters = std::uint64_t{1} << 23;
    struct shape {
        const char* what;
        std::size_t line_bytes; // with its newline
        bool binary;            // bytes of every value beside the letter
    };
    const shape shapes[] = {
        {"one-letter lines of 64 bytes and a newline", 65, false},
        {"one-letter lines of 300 bytes", 300, false},
        {"one-letter lines of binary bytes", 65, true},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        // 26 lines, a letter each, over and over.
        std::string pattern;
        for (char c = 'a'; c <= 'z'; ++c) {
            std::string line(1, c);
            for (std::size_t i = 1; i + 1 < s.line_bytes; ++i) {
                const auto b =
                    s.binary ? static_cast<char>(128 + i % 128) : static_cast<char>('0' + i % 10);
                line += b;
            }
            pattern += line + '\n';
        }
        // Under a limit on the address space, too, that leaves the run a tenth to
        // spare: what the threads reserve for themselves must not count against it.
        launch how{.args = {"--at=5", "--text=-"}, .env = utc, .address_space_kb = 1'100'000};
        how.input_pattern = pattern;
        how.input_bytes = letters * s.line_bytes;
        auto r = run_piped(PECKSIM_ODDS_BINARY, how, 3600);
        ASSERT_EQ(exit_status(r), 0) << r.err;
        EXPECT_NE(r.out.find(" 8,388,608 letters kept"), std::string::npos) << r.out;
        EXPECT_LT(r.peak_kib, 1024 * mib);
    }
}

} // namespace
} // namespace pecksim::testing

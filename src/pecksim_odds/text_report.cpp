/*
 * Writes the outcome of a text's sweep as a report or as CSV. Both read `runs`, where the index is
 * the seed, and a longest length of 0 marks a start that types no passage. The report first finds
 * the greatest length over all runs and gives it to the sections on the longest passages, which
 * are left out when it is 0.
 */
#include "pecksim_odds/text_report.hpp"

#include <algorithm>
#include <ostream>
#include <vector>

#include "pecksim_odds/format.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

constexpr std::size_t width = 80;
// A text with many passages of the longest length lists a handful of them.
constexpr std::size_t passages_shown = 5;

// The quickest of the runs whose longest passage is `len`: fewest draws, then
// the lowest seed.
std::size_t quickest_of(const analysis::text_odds& odds, std::size_t len) {
    // The size stands for "none yet", and is what the caller gets back if no run has this length.
    std::size_t best = odds.runs.size();
    for (std::size_t s = 0; s < odds.runs.size(); ++s) {
        const auto& run = odds.runs[s];
        // The strict comparison keeps the earlier seed when two runs need equally many draws.
        if (run.longest == len &&
            (best == odds.runs.size() || run.first.draws < odds.runs[best].first.draws)) {
            best = s;
        }
    }
    return best;
}

void write_passages(std::ostream& out, const text_input& text, const analysis::text_odds& odds,
                    std::size_t len) {
    out << "\nThe longest passage that some start types: " << plural(len, "letter", "letters")
        << ",\n"
        << (odds.longest_passages.size() == 1 ? "this one"
                                              : "these " + grouped(odds.longest_passages.size()))
        << " (where each first begins in the text):\n";
    const auto of = odds.longest_passages.size();
    for (std::size_t i = 0; i < std::min(of, passages_shown); ++i) {
        // `place` counts letters of the text, not bytes, which is what line_of() searches by.
        const auto& [passage, place] = odds.longest_passages[i];
        const auto line = line_of(text, place);
        // The passage and line number are laid out first, and the line's start gets the columns
        // that remain of the 80.
        const auto head = "  " + passage + "  line " + grouped(line.number) + ": ";
        out << head << shown_line(line.start, width - head.size()) << '\n';
    }
    if (of > passages_shown) {
        out << "  and " << grouped(of - passages_shown)
            << " more; --all lists every start's passage\n";
    }
}

// `len` must be the longest length of some run, so that quickest_of() finds a seed to index with.
void write_quickest(std::ostream& out, const analysis::text_odds& odds, std::size_t len,
                    const report_setting& at) {
    const auto q = quickest_of(odds, len);
    const auto& run = odds.runs[q];
    const auto seed = static_cast<std::uint16_t>(q);
    // The quickest run is tied to its seed, so the advice is the second at which the clock next
    // gives that seed, and the wait is counted from `now`.
    const auto when = next_second_of(at.now, seed);
    out << plural(odds.starts[len], "start types", "starts type") << " a passage of "
        << plural(len, "letter", "letters") << "; the quickest, seed " << seed << ",\n  types "
        << run.passage << " after " << plural(run.first.pecks, "counted peck", "counted pecks")
        << " and " << plural(run.first.draws, "draw", "draws") << ",\n  "
        << span(static_cast<double>(run.first.draws) / at.rate) << " at " << in_words(at.rate)
        << " draws per second (measured here);\n  start pecksim at " << local_time(when) << " (in "
        << grouped(static_cast<std::uint64_t>(when - at.now)) << " s) for it.\n";
}

// The lowest length has to be known before the starts that stop at it can be counted, hence two
// passes. Longest lengths of 3, 4 and 3 give a floor of 3 with two starts at it.
void write_floor(std::ostream& out, const analysis::text_odds& odds) {
    std::size_t floor = odds.runs.empty() ? 0 : odds.runs.front().longest;
    for (const auto& run : odds.runs) {
        floor = std::min(floor, run.longest);
    }
    std::size_t at_floor = 0;
    for (const auto& run : odds.runs) {
        at_floor += run.longest == floor ? 1 : 0;
    }
    out << "Every start types a passage of at least " << plural(floor, "letter", "letters") << "; "
        << plural(at_floor, "start", "starts") << "\n  type none longer.\n";
}

void write_lengths(std::ostream& out, const analysis::text_odds& odds) {
    out << "\nBy length:\n  letters            windows   starts typing one\n";
    // Begins at 1, since length 0 is no passage. The widths 9, 19 and 20 end each figure under the
    // last letter of its heading.
    for (std::size_t len = 1; len < odds.windows.size(); ++len) {
        out << padded_left(std::to_string(len), 9) << padded_left(grouped(odds.windows[len]), 19)
            << padded_left(grouped(odds.starts[len]), 20) << '\n';
    }
    out << "(windows: blocks of the cycle of 2^31 draws, at any counted index, that spell\n"
           "a passage of that many letters)\n";
}

void write_now(std::ostream& out, const analysis::text_odds& odds, const report_setting& at) {
    const auto seed = clock_seed(at.now);
    const auto& run = odds.runs[seed];
    out << "\nA run started at " << local_time(at.now) << " (clock " << at.now << ", seed " << seed
        << ")\n";
    // Such a run has no first match, so there are no pecks, draws or time to show.
    if (run.longest == 0) {
        out << "  never types a passage of the text.\n";
        return;
    }
    out << "  types at longest " << plural(run.longest, "letter", "letters") << ", " << run.passage
        << ",\n  first after " << plural(run.first.pecks, "counted peck", "counted pecks")
        << " and " << plural(run.first.draws, "draw", "draws") << ",\n  "
        << span(static_cast<double>(run.first.draws) / at.rate) << " at " << in_words(at.rate)
        << " draws per second (measured here).\n"
        << at.rate_why;
}

} // namespace

// Trims blanks at both ends and then adds characters while their shown form fits, so an escape is
// never cut. "\tab c\r" in 3 columns gives "ab ", as the blank inside the line counts. A line of
// blanks alone gives an empty string.
std::string shown_line(std::string_view line, std::size_t w) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // Finds something whenever the search from the front did, so `last` needs no test of its own.
    const auto last = line.find_last_not_of(" \t\r");
    std::string shown;
    for (auto i = first; i <= last; ++i) {
        auto c = visible(line.substr(i, 1));
        if (shown.size() + c.size() > w) {
            break;
        }
        shown += c;
    }
    return shown;
}

void write_text_report(std::ostream& out, const text_input& text, const analysis::text_odds& odds,
                       const report_setting& at) {
    out << "text: " << plural(text.bytes, "byte", "bytes") << " read, "
        << plural(text.letters.size(), "letter", "letters")
        << " kept\n(its ASCII letters in order, in either case; every other byte dropped).\n";
    std::size_t longest = 0;
    for (const auto& run : odds.runs) {
        longest = std::max(longest, run.longest);
    }
    // Comes before the test for a longest length of 0, which also holds for a text without letters
    // but would give the wrong reason.
    if (text.letters.empty()) {
        out << "\nThe text holds no letters: no start types any of it.\n";
        return;
    }
    // With no passage typed there is no longest one to list and no quickest run to name; the table
    // and the run asked about are still written.
    if (longest == 0) {
        out << "\nNo block of any start ever spells a passage of the text.\n";
    } else {
        write_passages(out, text, odds, longest);
        write_quickest(out, odds, longest, at);
        write_floor(out, odds);
    }
    write_lengths(out, odds);
    write_now(out, odds, at);
}

// Each row has five fields. A seed that types nothing leaves the last three empty, so seed 7 gives
// "7,0,,,".
void write_text_csv(std::ostream& out, const analysis::text_odds& odds) {
    out << "seed,longest,pecks,passage,draws\n";
    for (std::size_t s = 0; s < odds.runs.size(); ++s) {
        const auto& run = odds.runs[s];
        out << s << ',' << run.longest << ',';
        if (run.longest != 0) {
            out << run.first.pecks << ',' << run.passage << ',' << run.first.draws;
        } else {
            out << ",,";
        }
        out << '\n';
    }
}

} // namespace pecksim::odds

/*
 * Turns one target's finished analysis into either a report for people or a CSV with a row for
 * each seed. The report sorts the matching seeds by cost once and hands that list to its sections,
 * which look the seeds up in `runs`; an empty list means that no start matches, and the sections
 * that need a match then print nothing or a reason. Draws become times by dividing by the measured
 * rate, so the times hold for this machine while the draws and pecks do not depend on it.
 */
#include "pecksim_odds/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <utility>
#include <vector>

#include "analysis/seeds_by_cost.hpp"
#include "pecksim_odds/closeness_report.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

constexpr std::size_t soonest_shown = 5;
constexpr std::size_t text_width = 72;

// The target as shown, in lines of at most text_width columns; a character
// shown as an escape is never split.
void write_target(std::ostream& out, const analysis::target_odds& a) {
    out << "target: " << plural(a.target.size(), "character", "characters");
    if (a.target.empty()) {
        out << " (empty)\n";
        return;
    }
    std::string line;
    for (char c : a.target) {
        auto shown = visible(std::string_view(&c, 1));
        // Tested before the character is added, so an escape that would cross the width moves
        // whole to the next line.
        if (line.size() + shown.size() > text_width) {
            out << "\n  " << line;
            line.clear();
        }
        line += shown;
    }
    out << "\n  " << line << '\n';
}

// Why a run never matches, in a line or two.
std::string never_reason(const analysis::target_odds& a) {
    // The reasons are tried from the most basic on. A negative index means that every byte can be
    // produced; index 0 is shown as character 1. The byte goes through unsigned char, so that 200
    // is not shown as -56 where char is signed.
    if (a.unproducible_at >= 0) {
        auto byte =
            static_cast<unsigned char>(a.target[static_cast<std::size_t>(a.unproducible_at)]);
        return "character " + std::to_string(a.unproducible_at + 1) +
               " of the target is the byte " + std::to_string(byte) +
               ",\n  which no peck produces (only 32 to 126)";
    }
    if (a.windows == 0) {
        return "the target occurs nowhere in the cycle of 2^31 draws;\n  at most its first " +
               plural(a.longest_prefix, "character appears", "characters appear") +
               " in a row there";
    }
    // Here the target does occur in the cycle, but none of the blocks this run compares before it
    // repeats falls on it.
    return "the run repeats after " + plural(a.period.repeat_cycles, "cycle", "cycles") +
           " of 2^31 draws, by then\n  " + "having compared only " + grouped(a.period.blocks) +
           " distinct blocks, none of them the target";
}

void write_now(std::ostream& out, const analysis::target_odds& a, const report_setting& at) {
    auto seed = clock_seed(at.now);
    const auto& run = a.runs[seed];
    out << "\nA run started at " << local_time(at.now) << " (clock " << at.now << ", seed " << seed
        << ")\n";
    if (!run.matches()) {
        out << "  never matches: " << never_reason(a) << ".\n";
        // `closest` can be indexed by seed only when it has an entry for each one; otherwise the
        // run's closeness is left out, and the note on the rate with it.
        if (a.closest.size() == analysis::seed_count) {
            write_run_closeness(out, a, a.closest[seed], at);
            out << at.rate_why;
        }
        return;
    }
    out << "  matches after " << plural(run.pecks, "counted peck", "counted pecks") << " and "
        << plural(run.draws, "draw", "draws") << ",\n  "
        << span(static_cast<double>(run.draws) / at.rate) << " at " << in_words(at.rate)
        << " draws per second (measured here); pecksim shows\n"
        << "  \"word matched in " << run.pecks << " trys.\"\n"
        << at.rate_why;
}

// Takes `sorted` as the matching seeds from the cheapest to the dearest, so the starts that never
// match are the difference of the two sizes.
void write_starts(std::ostream& out, const analysis::target_odds& a, const report_setting& at,
                  const std::vector<std::uint16_t>& sorted) {
    auto never = a.runs.size() - sorted.size();
    out << "\nOver all " << grouped(a.runs.size()) << " starts: " << grouped(sorted.size())
        << " match, " << grouped(never) << " never " << (never == 1 ? "does" : "do") << ".\n";
    if (sorted.empty()) {
        // A byte that no peck produces is not named again: with no match at all, write_now has
        // given that reason already.
        if (a.unproducible_at < 0 || a.target.empty()) {
            out << "  No start ever matches: " << never_reason(a) << ".\n";
        }
        return;
    }
    // With an even number of matches the median is the lower of the middle two: of 4 seeds, (4 -
    // 1) / 2 takes index 1.
    const std::pair<const char*, std::uint16_t> rows[] = {
        {"quickest", sorted.front()},
        {"median  ", sorted[(sorted.size() - 1) / 2]},
        {"slowest ", sorted.back()}};
    for (auto [name, seed] : rows) {
        write_cost(out, name, a.runs[seed], seed, at);
    }
}

void write_ideal(std::ostream& out, const analysis::target_odds& a) {
    // The product is summed as logarithms, since a long target's would overflow a double. For "ab"
    // it is log10(3) + 2 log10(47.5), about 3.83, which is some 6,769 pecks.
    double log_pecks = std::log10(static_cast<double>(a.target.size() + 1));
    bool letters = true;
    for (char c : a.target) {
        bool letter = other_case(c) != c; // only letters have another case
        letters = letters && letter;
        log_pecks += std::log10(letter ? 95.0 / 2.0 : 95.0);
    }
    // From 10^15 on only the power of ten is shown: a sum of 20.7 gives "about 10^20".
    auto figure = log_pecks >= 15.0
                      ? "about 10^" + std::to_string(static_cast<long>(std::floor(log_pecks)))
                      : in_words(std::pow(10.0, log_pecks));
    out << "\nAn ideal random typist, every block new, would need on average\n  " << figure
        << (figure == "1" ? " counted peck: " : " counted pecks: ")
        << (letters ? "(L+1)(95/2)^L" : "(L+1) times 95/2 a letter\n  and 95 any other character")
        << ", with L = " << a.target.size() << ".\n";
}

// The start seconds from now on whose matches would appear first.
void write_soonest(std::ostream& out, const analysis::target_odds& a, const report_setting& at,
                   bool any) {
    if (!any) {
        return;
    }
    // Each pair holds the seconds from now to the match, that is the wait plus the run, and then
    // the wait alone. A start in 10 s whose run lasts 5 s scores 15 and goes before a start now
    // that takes 20. Equal ends are ordered by the shorter wait.
    std::vector<std::pair<double, std::int64_t>> ends;
    for (std::int64_t d = 0; d < static_cast<std::int64_t>(analysis::seed_count); ++d) {
        const auto& run = a.runs[clock_seed(at.now + d)];
        if (run.matches()) {
            ends.emplace_back(static_cast<double>(d) + static_cast<double>(run.draws) / at.rate, d);
        }
    }
    auto shown = std::min(soonest_shown, ends.size());
    // Only the few rows shown need to be in order, so the rest stay unsorted.
    std::partial_sort(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(shown), ends.end());
    out << "\nStart pecksim at one of these seconds for the soonest match:\n";
    for (std::size_t i = 0; i < shown; ++i) {
        auto d = ends[i].second;
        out << "  " << local_time(at.now + d) << "  in " << grouped(static_cast<std::uint64_t>(d))
            << " s, seed " << clock_seed(at.now + d) << ", match after "
            << span(static_cast<double>(a.runs[clock_seed(at.now + d)].draws) / at.rate) << '\n';
    }
}

// Short label of a bucket's lower bound: 1e7, 3.2e7.
std::string bound_label(double log10_bound) {
    char buf[32];
    // The small addition keeps a bound that rounding left just under a whole power in the right
    // decade. A bound of 7.5 gives e = 7 and m = 3.16, shown as 3.2e7.
    auto e = static_cast<int>(std::floor(log10_bound + 1e-9));
    auto m = std::pow(10.0, log10_bound - e);
    if (m < 1.05) {
        (void)std::snprintf(buf, sizeof buf, "1e%d", e);
    } else {
        (void)std::snprintf(buf, sizeof buf, "%.1fe%d", m, e);
    }
    return buf;
}

// Relies on the order of `sorted`: its first and last seeds give the ends of the scale.
void write_histogram(std::ostream& out, const analysis::target_odds& a,
                     const std::vector<std::uint16_t>& sorted) {
    if (sorted.empty()) {
        return;
    }
    auto lg = [](std::uint64_t v) { return std::log10(static_cast<double>(v)); };
    auto low = lg(a.runs[sorted.front()].pecks);
    auto high = lg(a.runs[sorted.back()].pecks);
    // Finer buckets when the costs span few decades.
    double step = high - low <= 2.0 ? 0.25 : high - low <= 5.0 ? 0.5 : 1.0;
    // The first bound is rounded down to a multiple of the step. Costs from 10^6.3 to 10^7.9 span
    // 1.6 decades, so the step is 0.25, the first bound 6.25 and the number of buckets floor(1.65
    // / 0.25) + 1 = 7.
    auto first = std::floor(low / step) * step;
    auto buckets = static_cast<std::size_t>(std::floor((high - first) / step)) + 1;
    std::vector<std::size_t> count(buckets);
    for (auto s : sorted) {
        // The addition puts a cost that lies on a bound into the bucket that begins there, despite
        // rounding. It could also push the dearest one past the end, hence the limit on the next
        // line.
        auto b = static_cast<std::size_t>(std::floor((lg(a.runs[s].pecks) - first) / step + 1e-12));
        ++count[std::min(b, buckets - 1)];
    }
    auto never = a.runs.size() - sorted.size();
    // The row of starts that never match shares the scale, so its bar can be compared with the
    // others. `most` is at least 1, because some bucket holds a seed.
    auto most = std::max(never, *std::max_element(count.begin(), count.end()));
    out << "\nStarts by counted pecks to the match, each row from its bound (log scale):\n";
    for (std::size_t b = 0; b < buckets; ++b) {
        out << "  " << padded_right(bound_label(first + static_cast<double>(b) * step), 8) << " |"
            << bar(count[b], most) << ' ' << grouped(count[b]) << '\n';
    }
    if (never != 0) {
        out << "  " << padded_right("never", 8) << " |" << bar(never, most) << ' ' << grouped(never)
            << '\n';
    }
}

} // namespace

// One row of the starts: its time and seed go on a line of their own where
// the row would not fit 80 columns, as on a slow machine, whose spans are long.
void write_cost(std::ostream& out, const char* name, const analysis::outcome& o, std::uint16_t seed,
                const report_setting& at) {
    // With a name padded to eight characters the counts begin at column 13, which is where a tail
    // moved to its own line is indented to.
    auto head = "  " + std::string(name) + "  " + plural(o.pecks, "counted peck", "counted pecks") +
                ", " + plural(o.draws, "draw", "draws") + ",";
    auto tail =
        span(static_cast<double>(o.draws) / at.rate) + " (seed " + std::to_string(seed) + ")";
    bool fits = head.size() + 1 + tail.size() <= 80;
    out << head << (fits ? " " : "\n            ") << tail << '\n';
}

// The sections go from the run asked about to all starts, and from there to advice on when to
// start.
void write_report(std::ostream& out, const analysis::target_odds& a, const report_setting& at) {
    write_target(out, a);
    write_now(out, a, at);
    const auto sorted = analysis::seeds_by_cost(a);
    write_starts(out, a, at, sorted);
    write_closeness(out, a, at);
    write_ideal(out, a);
    write_soonest(out, a, at, !sorted.empty());
    write_histogram(out, a, sorted);
}

// Every row has five fields, so a missing pair still writes its comma: seed 7 with neither a match
// nor a closest block gives "7,,,,".
void write_all(std::ostream& out, const analysis::target_odds& a) {
    out << "seed,draws,pecks,closest,closest_pecks\n";
    for (std::size_t s = 0; s < a.runs.size(); ++s) {
        out << s << ',';
        if (a.runs[s].matches()) {
            out << a.runs[s].draws << ',' << a.runs[s].pecks;
        } else {
            out << ',';
        }
        out << ',';
        // `closest` may be shorter than `runs`, or empty, so each index is checked before it is
        // used.
        if (s < a.closest.size()) {
            out << a.closest[s].chars << ',' << a.closest[s].block.pecks;
        } else {
            out << ',';
        }
        out << '\n';
    }
}

} // namespace pecksim::odds

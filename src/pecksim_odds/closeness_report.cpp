/*
 * Turns the closeness results of an analysis into report text, for one run or over all starts. The
 * table over all starts first counts them by the leading characters they reach, reads the highest
 * and lowest count reached off that, then looks up the quickest start at the top. Both reports
 * spell the reached prefix through one helper, which cuts it to a fixed width. Positions in
 * `closest` serve as seeds.
 */
#include "pecksim_odds/closeness_report.hpp"

#include <algorithm>
#include <ostream>
#include <vector>

#include "pecksim_odds/format.hpp"

namespace pecksim::odds {

namespace {

constexpr std::size_t spelled_width = 40; // columns of a spelled prefix, at most

// Starts by closeness: index k holds those that come k characters close.
std::vector<std::size_t> by_closeness(const analysis::target_odds& a) {
    // One slot more than the target has characters, since 0 up to the full length can occur; the
    // last slot counts the starts that type it whole.
    std::vector<std::size_t> count(a.target.size() + 1);
    for (const auto& c : a.closest) {
        ++count[c.chars];
    }
    return count;
}

// The quickest run among those that come `chars` close: fewest draws, then lowest seed.
std::uint16_t quickest_at(const analysis::target_odds& a, std::size_t chars) {
    // The list's size stands for "none yet". The strict comparison below keeps the lower seed when
    // draws are equal. Some entry must have `chars`, or the result names no such run.
    std::size_t best = a.closest.size();
    for (std::size_t s = 0; s < a.closest.size(); ++s) {
        const auto& c = a.closest[s];
        if (c.chars == chars &&
            (best == a.closest.size() || c.block.draws < a.closest[best].block.draws)) {
            best = s;
        }
    }
    return static_cast<std::uint16_t>(best);
}

} // namespace

std::string spelled(const analysis::target_odds& a, std::size_t chars) {
    auto text = grouped(chars) + " of " + plural(a.target.size(), "character", "characters");
    if (chars == 0) {
        return text;
    }
    auto shown = visible(a.target.substr(0, chars));
    if (shown.size() > spelled_width) {
        // Cut between characters, never inside one shown as an escape.
        shown.clear();
        for (std::size_t i = 0; i < chars; ++i) {
            auto next = visible(a.target.substr(i, 1));
            // Three columns are kept for the dots, so a cut text holds at most 37 before them.
            if (shown.size() + next.size() > spelled_width - 3) {
                break;
            }
            shown += next;
        }
        shown += "...";
    }
    return text + ", \"" + shown + "\"";
}

void write_run_closeness(std::ostream& out, const analysis::target_odds& a,
                         const analysis::closeness& c, const report_setting& at) {
    out << wrapped("It comes closest with " + spelled(a, c.chars) + ",", 2) << "  first after "
        << plural(c.block.pecks, "counted peck", "counted pecks") << " and "
        << plural(c.block.draws, "draw", "draws") << ",\n  "
        << span(static_cast<double>(c.block.draws) / at.rate) << " at " << in_words(at.rate)
        << " draws per second (measured here).\n";
}

void write_closeness(std::ostream& out, const analysis::target_odds& a, const report_setting& at) {
    if (a.closest.size() != analysis::seed_count) {
        return;
    }
    const auto count = by_closeness(a);
    if (count.back() == analysis::seed_count) {
        return; // every start types it
    }
    auto most = count.size() - 1;
    // Stops in range: the counts add up to seed_count, so one of them is not zero. The search
    // upwards ends for the same reason.
    while (count[most] == 0) {
        --most;
    }
    std::size_t least = 0;
    while (count[least] == 0) {
        ++least;
    }
    const auto seed = quickest_at(a, most);
    const auto start = next_second_of(at.now, seed);
    out << "\nHow close the runs come, in leading characters of the target spelled:\n"
        << wrapped("closest any start comes: " + spelled(a, most) + ";", 2) << "  from "
        << plural(count[most], "start", "starts") << ", the quickest of them:\n";
    write_cost(out, "quickest", a.closest[seed].block, seed, at);
    out << "            start pecksim for it at " << local_time(start) << ", in "
        << grouped(static_cast<std::uint64_t>(start - at.now)) << " s\n"
        << wrapped("closest every start comes: " + spelled(a, least) + ".", 2);
    const auto widest = *std::max_element(count.begin(), count.end());
    out << "  characters |\n";
    // k is tested before it is lowered, so an unsigned k ends rightly even when `least` is 0; with
    // most 4 and least 2 the rows are 4, 3, 2.
    for (auto k = most + 1; k-- > least;) {
        out << "  " << padded_left(grouped(k), 10) << " |" << bar(count[k], widest) << ' '
            << grouped(count[k]) << '\n';
    }
}

} // namespace pecksim::odds

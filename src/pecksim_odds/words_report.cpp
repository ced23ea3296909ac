/*
 * Turns the counts of a list and the odds of its distinct targets into text for people or rows of
 * CSV. Everything hangs on one index: a target's place in a.list.targets() is also its place in
 * a.odds, so both must come from the same list. The report sorts vectors of such indices and
 * leaves the odds where they are, while the CSV asks the list for the index of each line it reads.
 * Without targets the report ends after its first section, as the others would have nothing to
 * tell.
 */
#include "pecksim_odds/words_report.hpp"

#include <algorithm>
#include <ctime>
#include <ostream>

#include "analysis/target.hpp"
#include "pecksim_odds/report.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::odds {

namespace {

// Lists that grow with the input stop at a handful, so that the report stays readable.
constexpr std::size_t longest_shown = 5; // longest targets typed
constexpr std::size_t next_shown = 5;    // targets of the next length after the longest
constexpr std::size_t soonest_shown = 5; // targets the chosen run matches first

// An empty target would print as nothing and leave its column bare, so it gets words of its own.
std::string as_shown(const std::string& target) {
    return target.empty() ? "(empty)" : visible(target);
}

// Each kind of line is mentioned only if it occurs. The counts can overlap: a line that is too
// long and has a blank among its kept characters is in both `overlong` and `blank`, so they need
// not add up to `lines`.
void write_overview(std::ostream& out, const words_answer& a) {
    const auto& c = a.list.counts();
    out << plural(c.lines, "line", "lines") << ", "
        << plural(a.list.targets().size(), "distinct target", "distinct targets")
        << " as pecksim matches them\n(letters in either case, the first 499 characters of a "
           "line).\n";
    if (c.unproducible != 0) {
        out << "  " << plural(c.unproducible, "line holds", "lines hold")
            << " a byte that no peck produces (only 32 to 126 do).\n";
    }
    if (c.nul != 0) {
        out << "  " << plural(c.nul, "line holds", "lines hold")
            << " a NUL: pecksim ends its word at a NUL, so the target is\n  what comes before "
            << (c.nul == 1 ? "it" : "the first in each") << ".\n";
    }
    if (c.blank != 0) {
        out << "  " << plural(c.blank, "line holds", "lines hold")
            << " a blank: pecksim ends its word at a blank, so it never\n  pecks for "
            << (c.blank == 1 ? "it" : "them") << " and no start types "
            << (c.blank == 1 ? "it" : "them") << ".\n";
    }
    if (c.cr_end != 0) {
        // `cr_end` counts only lines with a blank, so it is at most `blank`: where that is 1, the
        // CR is in the one line just spoken of. With 3 such lines, 2 of them ending in CR, it says
        // "2 of them end".
        const auto who = c.blank == 1    ? std::string("It ends")
                         : c.cr_end == 1 ? std::string("1 of them ends")
                                         : grouped(c.cr_end) + " of them end";
        out << "  " << who
            << " in CR, as the lines of a list with CR LF line ends do:\n  the CR is a blank "
               "(tr -d '\\r' takes the CRs out).\n";
    }
    // A line that begins with a NUL gives the empty target too, but it is counted under `nul` and
    // not here.
    if (c.empty != 0) {
        out << "  " << plural(c.empty, "line is", "lines are")
            << " empty: the empty target, matched at the first counted peck.\n";
    }
    if (c.overlong != 0) {
        out << "  " << plural(c.overlong, "line is", "lines are")
            << " longer than 499 characters: pecksim keeps the first 499.\n";
    }
}

// A target typed from all starts is also typed from some, so every <= some <= targets holds.
struct typed_counts {
    std::size_t targets = 0;
    std::size_t some = 0;  // from at least one start
    std::size_t every = 0; // from all of them
};

void count(typed_counts& t, const analysis::word_odds& o) {
    ++t.targets;
    t.some += o.starts != 0 ? 1 : 0;
    t.every += o.starts == analysis::seed_count ? 1 : 0;
}

void write_typed(std::ostream& out, const words_answer& a) {
    typed_counts all;
    for (const auto& o : a.odds) {
        count(all, o);
    }
    // The last number is a difference: of 10 targets with 7 typed from some start, 3 are typed
    // from none. Those typed from every start are among the 7.
    out << "\nOf the " << plural(all.targets, "target", "targets") << ", pecksim types\n  "
        << grouped(all.some) << " from at least one of the " << grouped(analysis::seed_count)
        << " starts,\n  " << grouped(all.every) << " from every start, and "
        << grouped(all.targets - all.some) << " from none.\n";
}

// The length is that of the target, without what a NUL cut off. A first target of 7 characters
// grows the table to 8 entries, for 0 to 7; lengths that no target has stay at zero and get no
// row. As a line keeps at most 499 characters, the table never passes 500 entries.
void write_lengths(std::ostream& out, const words_answer& a) {
    std::vector<typed_counts> by_length;
    for (std::size_t t = 0; t < a.list.targets().size(); ++t) {
        auto len = a.list.targets()[t].size();
        if (by_length.size() <= len) {
            by_length.resize(len + 1);
        }
        count(by_length[len], a.odds[t]);
    }
    out << "\nBy length:\n  characters   targets   from some start   from every start\n";
    for (std::size_t len = 0; len < by_length.size(); ++len) {
        const auto& c = by_length[len];
        if (c.targets == 0) {
            continue;
        }
        out << "  " << padded_left(grouped(len), 10) << padded_left(grouped(c.targets), 10)
            << padded_left(grouped(c.some), 18) << padded_left(grouped(c.every), 19) << '\n';
    }
}

// The width of the widest of some targets, as shown.
template <class It> std::size_t widest(const words_answer& a, It from, It to) {
    std::size_t w = 0;
    for (auto i = from; i != to; ++i) {
        // Measured on the text as shown, since an escape takes more columns than the character it
        // stands for.
        w = std::max(w, as_shown(a.list.targets()[*i]).size());
    }
    return w;
}

// One typed target: how many starts type it, and the quickest of them.
void write_typed_target(std::ostream& out, const words_answer& a, std::size_t t,
                        std::size_t width) {
    // The callers pass only targets with at least one start, so there is a quickest seed to name.
    const auto& o = a.odds[t];
    auto head = "  " + padded_right(as_shown(a.list.targets()[t]), width) + "  ";
    auto tail = plural(o.starts, "start", "starts") + ", quickest: seed " +
                std::to_string(o.quickest_seed) + ", " +
                plural(o.quickest.pecks, "counted peck", "counted pecks");
    // Head and tail of 80 columns together stay on one line; at 81 the tail moves to the next,
    // indented by 4.
    out << head << (head.size() + tail.size() <= 80 ? "" : "\n    ") << tail << '\n';
}

void write_longest(std::ostream& out, const words_answer& a) {
    // Holds indices of targets, so that sorting does not part a target from its odds. Those that
    // no start types are left out, as they have no quickest start to compare.
    std::vector<std::size_t> typed;
    for (std::size_t t = 0; t < a.list.targets().size(); ++t) {
        if (a.odds[t].starts != 0) {
            typed.push_back(t);
        }
    }
    if (typed.empty()) {
        return;
    }
    // Longest first; then typed from the most starts, then quickest, then as listed.
    std::stable_sort(typed.begin(), typed.end(), [&](auto x, auto y) {
        const auto &ox = a.odds[x], &oy = a.odds[y];
        if (a.list.targets()[x].size() != a.list.targets()[y].size()) {
            return a.list.targets()[x].size() > a.list.targets()[y].size();
        }
        if (ox.starts != oy.starts) {
            return ox.starts > oy.starts;
        }
        // The order goes by draws, though the line printed for a target gives its counted pecks.
        return ox.quickest.draws < oy.quickest.draws;
    });
    const auto longest = a.list.targets()[typed.front()].size();
    // The sort has put equal lengths side by side, so the first other length ends the group. For
    // lengths 7, 7, 6, 6, 6, 5 `at` is at position 2, and the search for `end` below stops at 5,
    // which makes 3 targets of length 6.
    auto at = std::find_if(typed.begin(), typed.end(),
                           [&](auto t) { return a.list.targets()[t].size() != longest; });
    const auto of_longest = static_cast<std::size_t>(at - typed.begin());
    out << "\nThe longest targets ever typed, " << plural(longest, "character", "characters");
    if (of_longest > longest_shown) {
        out << ", " << grouped(of_longest) << " of them;\nthose typed from the most starts";
    }
    out << ":\n";
    const auto shown_end =
        typed.begin() + static_cast<std::ptrdiff_t>(std::min(of_longest, longest_shown));
    auto width = widest(a, typed.begin(), shown_end);
    for (auto i = typed.begin(); i != shown_end; ++i) {
        write_typed_target(out, a, *i, width);
    }
    // The two differ only when the group is larger than longest_shown: of 8 targets 5 are listed,
    // and this line tells of 3 more.
    if (shown_end != at) {
        out << "  and " << grouped(of_longest - longest_shown) << " more; --all lists every line\n";
    }
    if (at == typed.end()) {
        return;
    }
    // The next length that has a typed target, which need not be one less: after 9 it is 7 if no
    // target of 8 is typed.
    const auto next = a.list.targets()[*at].size();
    auto end =
        std::find_if(at, typed.end(), [&](auto t) { return a.list.targets()[t].size() != next; });
    auto of = static_cast<std::size_t>(end - at);
    auto shown = std::min(of, next_shown);
    const auto length = plural(next, "character", "characters");
    if (of == 1) {
        out << "And the one of " << length << ":\n";
    } else if (shown == of) {
        out << "And all " << grouped(of) << " of " << length << ":\n";
    } else {
        out << "And of " << length << ", " << grouped(shown) << " of " << grouped(of)
            << ", those typed from the most starts:\n";
    }
    auto last = at + static_cast<std::ptrdiff_t>(shown);
    width = widest(a, at, last);
    for (auto i = at; i != last; ++i) {
        write_typed_target(out, a, *i, width);
    }
}

// `chosen` holds the answer for the one seed the sweep was given, so `now` must be the reading
// that seed came from; otherwise the heading would name another run than the matches below it.
void write_run(std::ostream& out, const words_answer& a, std::int64_t now) {
    const auto seed = clock_seed(now);
    out << "\nA run started at " << local_time(now) << " (clock " << now << ", seed " << seed
        << ")\n";
    std::vector<std::size_t> matched;
    for (std::size_t t = 0; t < a.list.targets().size(); ++t) {
        if (a.odds[t].chosen.matches()) {
            matched.push_back(t);
        }
    }
    if (matched.empty()) {
        out << "  matches none of the targets.\n";
        return;
    }
    // Fewest draws first; targets matched at the same draw stay in the order of the list.
    std::stable_sort(matched.begin(), matched.end(), [&](auto x, auto y) {
        return a.odds[x].chosen.draws < a.odds[y].chosen.draws;
    });
    auto shown = std::min(matched.size(), soonest_shown);
    auto last = matched.begin() + static_cast<std::ptrdiff_t>(shown);
    auto width = widest(a, matched.begin(), last);
    out << "  would match " << grouped(matched.size()) << " of the targets, these soonest:\n";
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& o = a.odds[matched[i]].chosen;
        auto head = "    " + padded_right(as_shown(a.list.targets()[matched[i]]), width) + "  ";
        auto tail = "after " + plural(o.pecks, "counted peck", "counted pecks") + ", " +
                    plural(o.draws, "draw", "draws");
        out << head << (head.size() + tail.size() <= 80 ? "" : "\n      ") << tail << '\n';
    }
}

} // namespace

void write_words_report(std::ostream& out, const words_answer& a, std::int64_t now) {
    write_overview(out, a);
    if (a.list.targets().empty()) {
        return;
    }
    write_typed(out, a);
    write_lengths(out, a);
    write_longest(out, a);
    write_run(out, a, now);
}

// The lines must be those the list was built from: index_of() only looks up, and a target never
// added would get the same row as a line with a blank. Repeated lines each get a row, and `Word`
// and `word` share their numbers but keep their own spelling.
void write_words_csv(std::ostream& out, const words_answer& a, line_reader& lines) {
    out << "word,starts,pecks,draws\n";
    for (list_line line; lines.next(line);) {
        out << csv_field(line.kept) << ',';
        const auto t = a.list.index_of(line);
        if (t == none_target) {
            // No start types a line with a blank; the two commas keep the row at four fields.
            out << "0,,\n";
            continue;
        }
        const auto& o = a.odds[t];
        out << o.starts << ',';
        if (o.chosen.matches()) {
            out << o.chosen.pecks << ',' << o.chosen.draws;
        } else {
            // A word typed from 12 starts, but not by the chosen run, ends its row in "12,,": one
            // comma was written after the starts, and this one parts the two empty fields.
            out << ',';
        }
        out << '\n';
    }
}

std::string csv_field(const std::string& text) {
    // A lone CR calls for quotes too, so the CR kept from a CR LF line end stays inside its field.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        // The quote just copied is written once more: a"b becomes "a""b" with the outer quotes.
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

} // namespace pecksim::odds

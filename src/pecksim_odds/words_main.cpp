/*
 * Answers a word list from start to finish: reads it, sweeps for its distinct targets, and writes
 * the report or the CSV. The sweep takes the whole set of targets at once, so the list is read to
 * its end first; with opts.all its lines are spooled meanwhile and replayed for the CSV
 * afterwards. The table of targets and the sweep share one memory allowance. A failure met before
 * the output begins gives status 1 and a reason on standard error.
 */
#include <algorithm>
#include <iostream>
#include <optional>

#include "pecksim_odds/format.hpp"
#include "pecksim_odds/input_file.hpp"
#include "pecksim_odds/progress.hpp"
#include "pecksim_odds/report.hpp"
#include "pecksim_odds/words_list.hpp"
#include "pecksim_odds/words_main.hpp"
#include "pecksim_odds/words_report.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::odds {

namespace {

int fail(const std::string& why) {
    std::cerr << program_name << ": " << why << '\n';
    return 1;
}

std::string mebibytes(std::size_t bytes) {
    // Rounded up, so that one byte over 3 MiB reads as 4 MiB.
    return grouped((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string too_many(const input_file& in) {
    return in.message("more distinct targets than fit in " + mebibytes(list_memory_room()) +
                      " of memory; split the list");
}

// Reads the list into `list`, and its lines into `spool` when there is one;
// the reason it could not, or empty.
std::string read_list(const input_file& in, list_targets& list, line_spool* spool) {
    if (in.fd() < 0) {
        return in.opening_error();
    }
    line_reader lines(in.fd());
    std::uint32_t index = 0;
    for (list_line line; lines.next(line);) {
        if (!list.add(line, index)) {
            return too_many(in);
        }
        if (spool != nullptr && !spool->put(line)) {
            return spool->error();
        }
    }
    return lines.error() != 0 ? in.failure(lines.error()) : std::string();
}

} // namespace

int answer_word_list(const options& opts, const analysis::machine& on) {
    const auto room = list_memory_room();
    list_targets list(room);
    // The CSV answers line by line, once every target is known: the lines
    // wait on disk, not in memory.
    std::optional<line_spool> spool;
    if (opts.all) {
        spool.emplace();
        if (!spool->error().empty()) {
            return fail(spool->error());
        }
    }
    const input_file in(*opts.words);
    if (auto why = read_list(in, list, spool ? &*spool : nullptr); !why.empty()) {
        return fail(why);
    }
    if (spool && !spool->flush()) {
        return fail(spool->error());
    }
    // One clock reading serves both the seed given to the sweep and the report, whose section on
    // that run must speak of the same start.
    const auto now = run_clock(opts);
    const auto seed = clock_seed(now);
    const auto lines = list.counts().lines;
    analysis::sweep_progress progress;
    auto line =
        progress_on_terminal(progress, "sweeping the cycle for " + plural(lines, "line", "lines"));
    words_answer answer{list, {}};
    try {
        // A list that gives no targets, being empty or having a blank in every line, skips the
        // sweep and leaves `odds` empty; both writers manage without it.
        if (!list.targets().empty()) {
            // The sweep may use only what the table has left of the room: with 2048 MiB in all and
            // 500 taken, 1548.
            answer.odds = analysis::sweep_words(list.targets(), seed, on, &progress,
                                                room - std::min(room, list.taken()));
        }
    } catch (const analysis::too_many_targets&) {
        return fail(too_many(in));
    }
    if (line) {
        line->stop();
    }
    if (!opts.all) {
        write_words_report(std::cout, answer, now);
        return 0;
    }
    write_words_csv(std::cout, answer, spool->replay());
    return spool->error().empty() ? 0 : fail(spool->error());
}

} // namespace pecksim::odds

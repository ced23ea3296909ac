/*
 * Takes a text from its file to the finished answer: read, index, sweep the cycle, then print. A
 * reading error ends it with status 1 before any sweep.
 */
#include "pecksim_odds/text_main.hpp"

#include <iostream>

#include "analysis/text_sweep.hpp"
#include "pecksim_odds/format.hpp"
#include "pecksim_odds/options.hpp"
#include "pecksim_odds/progress.hpp"
#include "pecksim_odds/rate.hpp"
#include "pecksim_odds/text_report.hpp"

namespace pecksim::odds {

int answer_text(const options& opts, const analysis::machine& on) {
    auto text = read_text(*opts.text);
    if (!text.error.empty()) {
        std::cerr << program_name << ": " << text.error << '\n';
        return 1;
    }
    // Read before the sweep, so that a long one does not shift the start asked about.
    const auto now = run_clock(opts);
    const analysis::text_index index(text.letters, on);
    analysis::sweep_progress progress;
    auto line =
        progress_on_terminal(progress, "sweeping the cycle for a text of " +
                                           plural(text.letters.size(), "letter", "letters"));
    // A text without letters is not swept; it gets one default run per seed, so that the writers
    // can still index by seed.
    const auto odds =
        text.letters.empty()
            ? analysis::text_odds{std::vector<analysis::passage_run>(analysis::seed_count),
                                  {},
                                  {},
                                  {}}
            : analysis::sweep_text(index, on, &progress);
    // Null when standard error is no terminal. Stopped before any output, so that the erasing
    // cannot mix with it.
    if (line) {
        line->stop();
    }
    if (opts.all) {
        write_text_csv(std::cout, odds);
    } else {
        // The rate depends on the target, so it is measured on a longest passage, or on one letter
        // if there is none. The CSV has no times and skips this.
        const auto target =
            odds.longest_passages.empty() ? std::string("a") : odds.longest_passages.front().first;
        const auto rate = pecking_rate(target);
        write_text_report(std::cout, text, odds, {now, rate.draws_per_second, why_slower(rate)});
    }
    return 0;
}

} // namespace pecksim::odds

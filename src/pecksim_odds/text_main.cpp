#include "pecksim_odds/text_main.hpp"

#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "analysis/text_sweep.hpp"
#include "pecksim_odds/progress.hpp"
#include "pecksim_odds/rate.hpp"
#include "pecksim_odds/text_report.hpp"

namespace pecksim::odds {

namespace {

constexpr double rate_seconds = 0.05;

} // namespace

int answer_text(const options& opts, const machine& on) {
    auto text = read_text(*opts.text);
    if (!text.error.empty()) {
        std::cerr << program_name << ": " << text.error << '\n';
        return 1;
    }
    const auto now = opts.at.value_or(static_cast<std::int64_t>(std::time(nullptr)));
    const text_index index(text.letters, on);
    sweep_progress progress;
    std::optional<progress_line> line;
    if (isatty(2) != 0) {
        line.emplace(2, progress, std::chrono::seconds(1),
                     std::string(program_name) + ": sweeping the cycle for a text of " +
                         grouped(text.letters.size()) +
                         (text.letters.size() == 1 ? " letter" : " letters"));
    }
    const auto odds = text.letters.empty()
                          ? text_odds{std::vector<passage_run>(seed_count), {}, {}, {}}
                          : sweep_text(index, on, &progress);
    if (line) {
        line->stop();
    }
    if (opts.all) {
        write_text_csv(std::cout, odds);
    } else {
        const auto target =
            odds.longest_passages.empty() ? std::string("a") : odds.longest_passages.front().first;
        write_text_report(std::cout, text, odds, {now, pecking_rate(target, rate_seconds)});
    }
    return 0;
}

} // namespace pecksim::odds

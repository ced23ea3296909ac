#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "pecksim_odds/progress.hpp"
#include "pecksim_odds/report.hpp"
#include "pecksim_odds/words_main.hpp"
#include "pecksim_odds/words_report.hpp"
#include "platform/cores.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::odds {

int answer_word_list(const options& opts) {
    auto list = read_word_list(*opts.words);
    if (!list.error.empty()) {
        std::cerr << program_name << ": " << list.error << '\n';
        return 1;
    }
    const auto now = opts.at.value_or(static_cast<std::int64_t>(std::time(nullptr)));
    const auto seed = clock_seed(now);
    const auto lines = list.lines.size();
    sweep_progress progress;
    std::optional<progress_line> line;
    if (isatty(2) != 0) {
        line.emplace(2, progress, std::chrono::seconds(1),
                     std::string(program_name) + ": sweeping the cycle for " + grouped(lines) +
                         (lines == 1 ? " line" : " lines"));
    }
    auto answer = answer_words(std::move(list.lines), seed, platform::usable_cores(), &progress);
    if (line) {
        line->stop();
    }
    if (opts.all) {
        write_words_csv(std::cout, answer);
    } else {
        write_words_report(std::cout, answer, now);
    }
    return 0;
}

} // namespace pecksim::odds

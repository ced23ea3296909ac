#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <unistd.h>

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
    return grouped((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string too_many(const std::string& file) {
    return visible(file) + ": more distinct targets than fit in " + mebibytes(list_memory_room()) +
           " of memory; split the list";
}

// Reads the list into `list`, and its lines into `spool` when there is one;
// the reason it could not, or empty.
std::string read_list(const std::string& file, list_targets& list, line_spool* spool) {
    const bool standard_input = file == "-";
    const int fd = standard_input ? 0 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return visible(file) + ": " + std::strerror(errno);
    }
    line_reader lines(fd);
    std::string why;
    std::uint32_t index = 0;
    for (list_line line; why.empty() && lines.next(line);) {
        if (!list.add(line, index)) {
            why = too_many(file);
        } else if (spool != nullptr) {
            spool->put(line);
        }
    }
    if (why.empty() && lines.error() != 0) {
        why = visible(file) + ": " + std::strerror(lines.error());
    }
    if (!standard_input) {
        close(fd);
    }
    return why;
}

} // namespace

int answer_word_list(const options& opts, const machine& on) {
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
    if (auto why = read_list(*opts.words, list, spool ? &*spool : nullptr); !why.empty()) {
        return fail(why);
    }
    if (spool && !spool->error().empty()) {
        return fail(spool->error());
    }
    const auto now = opts.at.value_or(static_cast<std::int64_t>(std::time(nullptr)));
    const auto seed = clock_seed(now);
    const auto lines = list.counts().lines;
    sweep_progress progress;
    std::optional<progress_line> line;
    if (isatty(2) != 0) {
        line.emplace(2, progress, std::chrono::seconds(1),
                     std::string(program_name) + ": sweeping the cycle for " + grouped(lines) +
                         (lines == 1 ? " line" : " lines"));
    }
    words_answer answer{list, {}};
    try {
        if (!list.targets().empty()) {
            answer.odds = sweep_words(list.targets(), seed, on, &progress,
                                      room - std::min(room, list.taken()));
        }
    } catch (const too_many_targets&) {
        return fail(too_many(*opts.words));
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

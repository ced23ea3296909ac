// pecksim-odds: what every run of pecksim does for a target, worked out
// exactly instead of pecked.
#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "analysis/machine.hpp"
#include "analysis/target_odds.hpp"
#include "engine/kernel.hpp"
#include "pecksim_odds/options.hpp"
#include "pecksim_odds/rate.hpp"
#include "pecksim_odds/report.hpp"
#include "pecksim_odds/text_main.hpp"
#include "pecksim_odds/words_main.hpp"
#include "platform/cores.hpp"
#include "simulation/words.hpp"

namespace {

using namespace pecksim::odds;
namespace analysis = pecksim::analysis;

// Writes to the stream it is given and leaves the check for failed writes to `finish`.
void usage(std::ostream& out) {
    out << "Usage: " << program_name << " [OPTION]... [WORD]\n"
        << "  or:  " << program_name << " [OPTION]... --words=FILE\n"
        << "  or:  " << program_name << " [OPTION]... --text=FILE\n"
        << "Tell exactly what pecksim does for WORD from every one of its 65,536 starts:\n"
        << "whether and after how many pecks it matches, which start seconds match\n"
        << "soonest, and how close the runs come that never match. WORD is taken as\n"
        << "pecksim takes it at its prompt: as typed, its first 499 characters, letters\n"
        << "matching in either case. Without WORD, the default 208-letter prayer. Put --\n"
        << "before a WORD that begins with '-'.\n"
        << "\n"
        << "      --at=SECONDS  a run started at this clock reading (seconds since 1970)\n"
        << "                    instead of now\n"
        << "      --all         CSV instead of the report, a row for every seed 0 to 65535:\n"
        << "                    seed,draws,pecks,closest,closest_pecks; draws and pecks\n"
        << "                    empty for a seed that never matches, closest the most\n"
        << "                    leading characters of WORD any of its blocks spells\n"
        << "      --words=FILE  every line of FILE (- for standard input) as a target, in\n"
        << "                    one pass; with --all, CSV: word,starts,pecks,draws\n"
        << "      --text=FILE   the longest passage of FILE (- for standard input), its\n"
        << "                    letters alone, that each start types; with --all, CSV:\n"
        << "                    seed,longest,pecks,passage,draws\n"
        << "  -h, --help        display this help and exit\n"
        << "      --version     output version information and exit\n"
        << "\n"
        << "pecksim takes its seed, the low 16 bits of the clock, when it starts, before\n"
        << "its question; the \"start seconds\" of its report is when pecking began, later by\n"
        << "however long the answer and the word took. The start seconds here are the\n"
        << "moment pecksim is started.\n"
        << "\n"
        << "Exit status: 0 when the answer was written, 1 when it could not be, 2 for\n"
        << "a wrong option or argument.\n";
}

void version(std::ostream& out) {
    out << program_name << " (pecksim) " << PECKSIM_VERSION << "\n"
        << "The odds of pecksim" << pecksim::version << ", worked out exactly.\n";
}

// Flushes before it tests the stream, because buffered output may fail only when it is really
// written, as on a full disk. Without this a lost answer would still end with status 0.
int finish(std::ostream& out) {
    out.flush();
    if (!out) {
        std::cerr << program_name << ": write error on standard output\n";
        return 1;
    }
    return 0;
}

// Writes what the options ask for on `on`; returns the exit status.
int answer(const options& opts, const analysis::machine& on) {
    // Help comes before version, so it wins when both are given. Both return before any analysis
    // is made.
    if (opts.help) {
        usage(std::cout);
        return finish(std::cout);
    }
    if (opts.version) {
        version(std::cout);
        return finish(std::cout);
    }
    // Parsing has already turned down --text together with --words, so the order of these two
    // branches decides nothing.
    if (opts.text) {
        auto status = answer_text(opts, on);
        // A status other than 0 is passed on as it is; output is flushed and checked only after
        // success.
        return status != 0 ? status : finish(std::cout);
    }
    if (opts.words) {
        auto status = answer_word_list(opts, on);
        return status != 0 ? status : finish(std::cout);
    }
    // The default stands in only when no word was given at all. An empty word on the command line
    // is still a value and is analysed as such.
    auto a = analysis::analyse(opts.word.value_or(pecksim::default_target), on);
    if (opts.all) {
        write_all(std::cout, a);
    } else {
        // Only the report needs the pecking rate, so the CSV of --all is written without measuring
        // it.
        const auto rate = pecking_rate(a.target);
        // Without --at the clock is read here, after the analysis and the measurement, so the
        // waits in the report count from about the time it is written rather than from the
        // program's start.
        report_setting at{run_clock(opts), rate.draws_per_second, why_slower(rate)};
        write_report(std::cout, a, at);
    }
    return finish(std::cout);
}

int run(int argc, char** argv) {
    // Parsing stops at the first error and hands back its text; an empty text means the options
    // can be used.
    auto parsed = parse_options(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << program_name << ": " << parsed.error << "\nTry '" << program_name
                  << " --help' for more information.\n";
        return 2;
    }
    // A refused kernel ends the run before any analysis, with the same status as a wrong option.
    // Help and version are exempt, so they can be read even then.
    if (const auto& refusal = pecksim::kernel_refusal();
        !refusal.empty() && !parsed.opts.help && !parsed.opts.version) {
        std::cerr << program_name << ": " << refusal << '\n';
        return 2;
    }
    // The one machine every analysis of this run takes.
    const analysis::machine on{pecksim::chosen_kernel(), pecksim::platform::work_threads()};
    // The machine is passed by reference and lives until the answer is finished.
    return answer(parsed.opts, on);
}

} // namespace

// Sets up the process before any work starts, then turns whatever `run` throws into a message and
// status 1. The limits and signals must be dealt with first, since they bear on the threads and
// writes that follow.
int main(int argc, char** argv) {
    // Under `ulimit -v` what a run needs decides whether it fits, not its count of threads.
    pecksim::platform::share_reservations_under_limit();
    // A closed pipe, or a file grown to `ulimit -f`, shows up as a failed write, reported.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // Writing a fixed text takes no memory, so the messages get out when memory has run out.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and print
        // the library's own text instead.
        std::cerr << program_name << ": memory exhausted\n";
    } catch (const std::exception& e) {
        std::cerr << program_name << ": " << e.what() << '\n';
    }
    // Reached only from the handlers above, as `run` otherwise returns its own status. Part of an
    // answer may already have been written by then, so the status is what tells a caller that it
    // is not whole.
    return 1;
}

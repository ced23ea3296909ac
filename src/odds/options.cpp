/*
 * Turns the command line into option values and at most one word, or an error message. getopt_long
 * takes the options first, then a second loop takes the operands left over. The first problem ends
 * the parse with the error set, and the options read before it stay filled in.
 */
#include "odds/options.hpp"

#include <cerrno>
#include <cstdlib>
#include <getopt.h>

namespace pecksim::odds {

namespace {

// Numbered from 1, clear of the ':' and '?' that getopt_long returns for errors.
enum option_id { opt_at = 1, opt_all, opt_help, opt_version, opt_words };

// The blanks that end a word at pecksim's prompt.
bool has_blank(const std::string& word) {
    for (char c : word) {
        // The range from tab to carriage return also takes in newline, vertical tab and form feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            return true;
        }
    }
    return false;
}

std::optional<std::int64_t> clock_reading(const char* text) {
    // strtoll reports overflow only through errno and never clears it, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    auto v = std::strtoll(text, &end, 10);
    // The whole text must be a number: "12x" stops at the x, and empty text leaves end at its
    // start.
    if (errno != 0 || end == text || *end != '\0') {
        return std::nullopt;
    }
    return v;
}

} // namespace

parsed_options parse_options(int argc, char** argv) {
    static const option longs[] = {{"at", required_argument, nullptr, opt_at},
                                   {"all", no_argument, nullptr, opt_all},
                                   {"help", no_argument, nullptr, opt_help},
                                   {"version", no_argument, nullptr, opt_version},
                                   {"words", required_argument, nullptr, opt_words},
                                   {nullptr, 0, nullptr, 0}};
    parsed_options p;
    opterr = 0; // the messages are our own, one line each
    optind = 0; // a fresh scan, also when called again
    // The leading ':' makes a missing argument return ':' rather than '?', so it gets its own
    // message.
    for (int c; (c = getopt_long(argc, argv, ":", longs, nullptr)) != -1;) {
        const std::string given = argv[optind - 1];
        switch (c) {
        case opt_at:
            p.opts.at = clock_reading(optarg);
            if (!p.opts.at) {
                p.error = std::string("invalid clock reading '") + optarg + "' for --at";
                return p;
            }
            break;
        case opt_all:
            p.opts.all = true;
            break;
        case opt_help:
            p.opts.help = true;
            break;
        case opt_version:
            p.opts.version = true;
            break;
        case opt_words:
            p.opts.words = optarg;
            break;
        case ':':
            p.error = "option '" + given.substr(0, given.find('=')) + "' requires an argument";
            return p;
        default:
            // An unknown long option leaves optopt at 0; an unknown short one puts its character
            // there.
            if (optopt != 0) {
                p.error = std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
            } else {
                p.error = "unrecognized option '" + given + "'";
            }
            return p;
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (p.opts.word) {
            p.error = std::string("extra operand '") + argv[i] + "': pecksim reads one word";
            return p;
        }
        p.opts.word = argv[i];
        if (has_blank(*p.opts.word)) {
            p.error = "'" + *p.opts.word + "' holds a blank: pecksim reads one word";
            return p;
        }
    }
    return p;
}

} // namespace pecksim::odds

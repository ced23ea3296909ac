#include "pecksim_odds/options.hpp"

#include <algorithm>
#include <ctime>
#include <getopt.h>
#include <string_view>
#include <utility>

#include "analysis/target.hpp"
#include "pecksim_odds/report.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

// Above every byte, so that getopt_long's optopt tells a long option from a short one.
enum option_id { opt_at = 256, opt_all, opt_help, opt_version, opt_words, opt_text };

constexpr option longs[] = {{"at", required_argument, nullptr, opt_at},
                            {"all", no_argument, nullptr, opt_all},
                            {"help", no_argument, nullptr, opt_help},
                            {"version", no_argument, nullptr, opt_version},
                            {"words", required_argument, nullptr, opt_words},
                            {"text", required_argument, nullptr, opt_text},
                            {nullptr, 0, nullptr, 0}};

// Text from the command line in a message: in quotes, and shown, not obeyed.
std::string quoted(std::string_view text) {
    // Appended, not added: GCC 12 sees overlap in "'" + std::string where there is none.
    std::string q = "'";
    q += visible(text);
    q += '\'';
    return q;
}

std::string long_name(int id) {
    for (const auto& o : longs) {
        if (o.val == id) {
            return std::string("--") + o.name;
        }
    }
    return "--";
}

// What getopt_long says of a long option (`given`, as typed) that names no
// option or more than one: its own words, with the text shown visibly.
std::string not_one_option(std::string_view given) {
    const auto name = given.substr(2, given.find('=') - 2);
    std::string could_be;
    int matches = 0;
    for (const auto* o = longs; o->name != nullptr; ++o) {
        if (std::string_view(o->name).starts_with(name)) {
            could_be += " '--" + std::string(o->name) + "'";
            ++matches;
        }
    }
    if (matches > 1) {
        return "option " + quoted(given) + " is ambiguous; possibilities:" + could_be;
    }
    return "unrecognized option " + quoted(given);
}

// What getopt_long says when it returns `c` for an option it did not take.
std::string option_error(int c, const char* given) {
    if (c == ':') {
        return "option '" + long_name(optopt) + "' requires an argument";
    }
    if (optopt >= opt_at) {
        return "option '" + long_name(optopt) + "' doesn't allow an argument";
    }
    if (optopt != 0) {
        return "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt)));
    }
    return not_one_option(given);
}

// SECONDS is decimal digits alone, with no sign or blank, and a reading
// pecksim's clock can give. Returns why not, or nothing.
std::string take_clock(std::string_view text, options& o) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return "invalid clock reading " + quoted(text) + " for --at";
    }
    std::int64_t v = 0;
    for (char c : text) {
        v = std::min(v * 10 + (c - '0'), max_clock + 1);
    }
    if (v > max_clock) {
        return "clock reading " + quoted(text) + " for --at is out of range: pecksim reads 0 to " +
               std::to_string(max_clock);
    }
    o.at = v;
    return {};
}

// What the options and operands together ask that cannot be done, or nothing.
std::string conflict(const options& o) {
    for (const auto& [file, name] :
         {std::pair{&o.words, "--words"}, std::pair{&o.text, "--text"}}) {
        if (*file && (*file)->empty()) {
            return std::string("empty file name for ") + name;
        }
    }
    if (o.text && o.words) {
        return "--text and --words cannot be given together";
    }
    if (o.word && (o.text || o.words)) {
        return "extra operand " + quoted(*o.word) +
               (o.text ? ": --text reads the text from FILE"
                       : ": --words reads the targets from FILE");
    }
    return {};
}

} // namespace

parsed_options parse_options(int argc, char** argv) {
    parsed_options p;
    opterr = 0; // the messages are our own, the text in them shown visibly
    optind = 0; // a fresh scan, also when called again
    for (int c; (c = getopt_long(argc, argv, ":h", longs, nullptr)) != -1;) {
        switch (c) {
        case opt_at:
            p.error = take_clock(optarg, p.opts);
            break;
        case opt_all:
            p.opts.all = true;
            break;
        case 'h':
        case opt_help:
            p.opts.help = true;
            break;
        case opt_version:
            p.opts.version = true;
            break;
        case opt_words:
            p.opts.words = optarg;
            break;
        case opt_text:
            p.opts.text = optarg;
            break;
        default:
            p.error = option_error(c, argv[optind - 1]);
            break;
        }
        if (!p.error.empty()) {
            return p;
        }
    }
    if (p.opts.help || p.opts.version) {
        return p; // nothing else on the line matters then
    }
    for (int i = optind; i < argc; ++i) {
        if (p.opts.word) {
            p.error = "extra operand " + quoted(argv[i]) + ": pecksim reads one word";
            return p;
        }
        p.opts.word = argv[i];
        if (p.error = conflict(p.opts); !p.error.empty()) {
            return p;
        }
        if (analysis::holds_blank(*p.opts.word)) {
            p.error = quoted(*p.opts.word) + " holds a blank: pecksim reads one word";
            return p;
        }
    }
    p.error = conflict(p.opts);
    return p;
}

std::int64_t run_clock(const options& o) {
    return o.at.value_or(static_cast<std::int64_t>(std::time(nullptr)));
}

} // namespace pecksim::odds

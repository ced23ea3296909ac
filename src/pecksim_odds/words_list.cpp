/*
 * Splits a word list into capped lines, merges them into distinct targets, and can put the lines
 * aside on disk to be read again. Input passes from the descriptor through fill()'s buffer into
 * next(), which gives one line at a time; add() runs it through take_line() and files its target
 * under a folded key. index_of() later repeats those same two steps, so a line read back from the
 * spool finds the index it was first given.
 */
#include "pecksim_odds/words_list.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>

#include "analysis/target.hpp"
#include "pecksim_odds/format.hpp"
#include "pecksim_odds/report.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

// What one more distinct target takes in the table: its text twice (as given
// and folded), beyond what a short string holds in place, a node of the map,
// its bucket and its place in the vector, with room for their growth.
std::size_t target_cost(std::size_t length) {
    constexpr std::size_t in_place = 15;
    // The length and its terminator rounded up to 16, and 16 more: 16 characters give 32 + 16 =
    // 48, so the target costs 2 * 48 + 200 = 296, while one of 15 costs only 200.
    const std::size_t heap = length > in_place ? (length + 16) / 16 * 16 + 16 : 0;
    return 2 * heap + 200;
}

} // namespace

bool line_reader::fill() {
    // The end is remembered, so a terminal is not asked for more input after it has signalled end
    // of file.
    if (ended) {
        return false;
    }
    for (;;) {
        auto got = read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ended = true;
            failed = got < 0 ? errno : 0;
            return false;
        }
        at = 0;
        end = static_cast<std::size_t>(got);
        return true;
    }
}

bool line_reader::next(list_line& line) {
    line.kept.clear();
    line.overlong = false;
    bool any = false;
    for (;;) {
        if (at == end && !fill()) {
            // A last line without a newline is still given, as `any` shows that it had characters;
            // after a read error the partial line is dropped, since it may be cut anywhere.
            return any && failed == 0;
        }
        any = true;
        const char* from = buf.data() + at;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end - at));
        const auto upto = newline != nullptr ? static_cast<std::size_t>(newline - from) : end - at;
        // With 490 characters kept and 20 more before the newline, 9 are taken and the line is
        // overlong; `at` still passes all 20, so the next line starts in the right place.
        const auto take = std::min(upto, text_size - 1 - line.kept.size());
        line.kept.append(from, take);
        line.overlong = line.overlong || take < upto;
        at += upto;
        if (newline != nullptr) {
            ++at;
            return true;
        }
    }
}

line_take take_line(const list_line& line) {
    const std::string_view kept = line.kept;
    line_take t;
    t.blank = analysis::holds_blank(kept);
    const auto nul = kept.find('\0');
    t.nul = nul != std::string_view::npos;
    t.target = kept.substr(0, nul);
    // The last kept character is the line's own end only if nothing was dropped after it.
    t.cr_end = !line.overlong && !kept.empty() && kept.back() == '\r';
    return t;
}

bool list_targets::add(const list_line& line, std::uint32_t& index) {
    const auto t = take_line(line);
    index = none_target;
    if (!t.blank) {
        auto key = analysis::folded(t.target);
        auto it = by_folded.find(key);
        if (it == by_folded.end()) {
            const auto cost = target_cost(t.target.size());
            // Checked before anything changes, so a refused line is neither filed nor counted. The
            // min() keeps the unsigned subtraction from wrapping.
            if (cost > room - std::min(room, used)) {
                return false;
            }
            used += cost;
            // The index is the size of `given` before the append below, which keeps map and vector
            // in step: `WORD` after `word` finds the index of `word`.
            it = by_folded.emplace(std::move(key), static_cast<std::uint32_t>(given.size())).first;
            given.emplace_back(t.target);
        }
        index = it->second;
    }
    ++counted.lines;
    counted.overlong += line.overlong ? 1 : 0;
    if (t.blank) {
        ++counted.blank;
        counted.cr_end += t.cr_end ? 1 : 0;
        return true;
    }
    counted.nul += t.nul ? 1 : 0;
    counted.empty += line.kept.empty() ? 1 : 0;
    counted.unproducible += analysis::first_unproducible(t.target) >= 0 ? 1 : 0;
    return true;
}

std::uint32_t list_targets::index_of(const list_line& line) const {
    const auto t = take_line(line);
    if (t.blank) {
        return none_target;
    }
    auto it = by_folded.find(analysis::folded(t.target));
    return it == by_folded.end() ? none_target : it->second;
}

std::size_t list_memory_room() {
    constexpr std::uint64_t most = std::uint64_t{2} << 30;
    const auto pages = sysconf(_SC_PHYS_PAGES);
    const auto page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) {
        return most;
    }
    const auto half = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
    return static_cast<std::size_t>(std::min(most, half));
}

line_spool::line_spool(std::uint64_t most) {
    const char* tmpdir = std::getenv("TMPDIR");
    dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: one named, and unlinked at once.
        std::string name = dir + "/pecksim-odds-XXXXXX";
        // mkostemp writes the name it chose into `name`, which the unlink then needs.
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            unlink(name.c_str());
        }
    }
    if (fd < 0) {
        failure = "a temporary file in " + visible(dir) + ": " + std::strerror(errno);
        return;
    }
    struct statvfs fs = {};
    room = most;
    if (room == 0) {
        room = fstatvfs(fd, &fs) == 0 ? std::uint64_t{fs.f_bavail} * fs.f_frsize / 2
                                      : std::numeric_limits<std::uint64_t>::max();
    }
}

line_spool::~line_spool() {
    if (fd >= 0) {
        close(fd);
    }
}

bool line_spool::put(const list_line& line) {
    if (!failure.empty()) {
        return false;
    }
    // Only the kept characters and a newline go to the file. The overlong mark is lost, but
    // index_of() does not need it.
    taken += line.kept.size() + 1;
    if (taken > room) {
        failure = "the lines of the list would take more than " + grouped(room >> 20) + " MiB in " +
                  visible(dir) + ", half the space free there; split the list";
        return false;
    }
    pending += line.kept;
    pending += '\n';
    return pending.size() < std::size_t{1} << 16 || flush();
}

bool line_spool::flush() {
    std::size_t done = 0;
    while (failure.empty() && done < pending.size()) {
        auto put = write(fd, pending.data() + done, pending.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            failure = std::string("the temporary file: ") + std::strerror(errno);
            break;
        }
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        done += static_cast<std::size_t>(put);
    }
    pending.clear();
    return failure.empty();
}

line_reader& line_spool::replay() {
    if (flush() && lseek(fd, 0, SEEK_SET) < 0) {
        failure = std::string("the temporary file: ") + std::strerror(errno);
    }
    // A fresh reader forgets the buffer and the end mark of the last one. After a failure it gets
    // -1, on which the first read fails, so it gives no lines.
    reader = line_reader(failure.empty() ? fd : -1);
    return reader;
}

} // namespace pecksim::odds

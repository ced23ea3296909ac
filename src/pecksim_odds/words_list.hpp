#pragma once

// pecksim-odds --words: the lines of a word list, read one at a time and kept
// only as far as their answers show them, and the distinct targets they give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pecksim::odds {

// What a line of a list keeps: its first 499 characters, as many as pecksim's
// word holds; the rest of a longer line is dropped as it comes.
struct list_line {
    std::string kept;
    bool overlong = false; // the line went on past them
};

// The lines of an open descriptor, one at a time. A line ends at a newline; a
// last line without one still counts.
class line_reader {
  public:
    explicit line_reader(int fd) : fd(fd) {}

    // The next line into `line`; false at the end of the input or on an error.
    bool next(list_line& line);
    // The errno of a failed read, or 0.
    int error() const { return failed; }

  private:
    bool fill();

    int fd;
    int failed = 0;
    bool ended = false;
    std::size_t at = 0;
    std::size_t end = 0;
    std::array<char, std::size_t{1} << 16> buf{};
};

// A line as pecksim takes a word: it ends its word at a NUL, and at a blank.
struct line_take {
    std::string_view target; // the kept characters before the first NUL
    bool blank = false;      // a blank among the kept characters: no word pecksim takes
    bool nul = false;        // a NUL among them, where the target ends
    bool cr_end = false;     // the line ends in CR, as in a list with CR LF line ends
};

// The take's target views `line`.
line_take take_line(const list_line& line);

inline constexpr std::uint32_t none_target = 0xffffffffu;

// What the lines are, beyond the targets they give.
struct line_counts {
    std::uint64_t lines = 0;
    std::uint64_t blank = 0;
    std::uint64_t cr_end = 0; // of the lines with a blank
    std::uint64_t nul = 0;    // of the lines without one
    std::uint64_t unproducible = 0;
    std::uint64_t empty = 0;
    std::uint64_t overlong = 0;
};

// The distinct targets of a list, each as first given, and its lines counted.
class list_targets {
  public:
    // `room` is the memory the table may take, in bytes, by its own estimate.
    explicit list_targets(std::size_t room) : room(room) {}

    // Counts the line and gives its target's index, or none_target for a line
    // with a blank; false when a new target would take more than the room.
    bool add(const list_line& line, std::uint32_t& index);
    // The target's index of a line already added, or none_target.
    std::uint32_t index_of(const list_line& line) const;

    const std::vector<std::string>& targets() const { return given; }
    const line_counts& counts() const { return counted; }
    // The table's memory, as it estimates it.
    std::size_t taken() const { return used; }

  private:
    std::size_t room;
    std::size_t used = 0;
    std::vector<std::string> given;
    std::unordered_map<std::string, std::uint32_t> by_folded;
    line_counts counted;
};

// The most memory the targets of a list may take, in its table and in the
// sweep together: 2 GiB, or half of the machine's memory where that is less.
std::size_t list_memory_room();

// Lines put aside in an unlinked temporary file, in TMPDIR or /tmp, to be read
// back in order once the answer is known; so a list is never held in memory.
// The file takes at most `most` bytes, or without it half the space free
// where it is made, so that an endless list never fills a shared disk.
class line_spool {
  public:
    explicit line_spool(std::uint64_t most = 0);
    ~line_spool();
    line_spool(const line_spool&) = delete;
    line_spool& operator=(const line_spool&) = delete;

    // Why the file could not be made, written, read back or take more lines:
    // "reason", or empty.
    const std::string& error() const { return failure; }
    // False once the file has failed or is full.
    bool put(const list_line& line);
    // Writes the lines still held, so that a failure shows before the sweep;
    // false once the file has failed.
    bool flush();
    // Back to its first line; the reader of what was put, valid until the next call.
    line_reader& replay();

  private:
    int fd = -1;
    std::string dir;
    std::uint64_t room = 0;
    std::uint64_t taken = 0;
    std::string pending;
    std::string failure;
    line_reader reader{-1};
};

} // namespace pecksim::odds

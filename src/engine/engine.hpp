#pragma once

// The batched engine: pecks 256 draws at a time, a kernel classifying each
// batch at once, with the outcome of the original's one draw at a time. Its
// state is plain data, so that each kernel's unit steps it with code built
// for that unit; the programs peck through batch_stepper (the split typist
// drives it), and peck_batched steps one alone for the tests and a benchmark.

#include <cstdint>
#include <string_view>

#include "engine/kernel.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// Where the engine stands between batches: the state the next draw follows,
// the scrap position of the next counted peck (0 to L), and the draws and
// counted pecks so far. A replay may start from any such place.
struct engine_position {
    std::uint32_t state;
    std::uint32_t phase;
    std::uint64_t drawn;
    std::uint64_t counted;
};
using replay_mark = engine_position;

// Sums of a phase and a batch's pecks are below this.
inline constexpr std::size_t phase_sums = text_size + batch_draws;

// What the batched path keeps between batches: plain data, so that each
// kernel's translation unit can step it with code built for that kernel.
struct batch_engine : engine_position {
    std::uint32_t len;     // target length L
    std::uint32_t modulus; // L + 1 counted pecks per block
    std::uint64_t inverse; // 2^32 / modulus rounded up, for quotients of small numbers
    std::uint16_t want[text_size];
    std::uint16_t alt[text_size];
    first_char first;  // the first character, as the kernel looks for it
    first_char second; // the second, looked for in the same pass where a kernel can
    first_char none;   // nothing to look for

    std::uint64_t match_at; // draws after which a match is known to come, 0 for none
    replay_mark latest;     // the batch holding the latest comparison
    replay_mark earlier;    // the one holding the comparison before it
    draw_lanes lanes;       // the draws of the next batch, while lanes.state == state
    // For each sum x of a phase and some of a batch's pecks: bit j of
    // starts_at[x] is set where x + j is a multiple of the modulus (a block
    // starts j pecks on), and x divided by it is blocks_at[x], phase_at[x] over.
    std::uint64_t starts_at[phase_sums];
    std::uint16_t phase_at[phase_sums];
    std::uint16_t blocks_at[phase_sums];
};

namespace {
// Internal to each unit, as jump() is, so that the copy a kernel builds for its
// instruction set never stands in for the portable one.

// The engine's place as a replay mark, field by field: a mark put together
// elsewhere and copied whole would be read wide from narrow stores just
// made, which waits for them to leave the store queue.
inline void mark_here(replay_mark& m, const batch_engine& e) {
    m.state = e.state;
    m.phase = e.phase;
    m.drawn = e.drawn;
    m.counted = e.counted;
}

// A mark copied field by field, for the same reason: the latest mark was
// stored so a batch or so before.
inline void copy_mark(replay_mark& to, const replay_mark& from) {
    to.state = from.state;
    to.phase = from.phase;
    to.drawn = from.drawn;
    to.counted = from.counted;
}

// Draws from the engine's place that complete `k` blocks hold their
// comparisons: the latest replay mark moves to the stretch, and the earlier
// one to the mark before it, or to the stretch too when it holds two or more.
// A branch costs less here than moving every field by a select.
inline void mark_comparisons(batch_engine& e, std::uint64_t k) {
    if (k != 0) {
        if (k == 1) {
            copy_mark(e.earlier, e.latest);
        } else {
            mark_here(e.earlier, e);
        }
        mark_here(e.latest, e);
    }
}
} // namespace

// A run from `state` with an empty scrap, as pecking starts. The target is
// taken as the scrap compares it: its first 499 bytes, letters in either case.
batch_engine make_engine(std::string_view target, std::uint32_t state);

// Steps on from a block whose first `pos` characters match, from the state
// after the last of them: the draws up to the comparison that finds the match,
// or 0 at the first wrong peck.
std::uint64_t verify(const batch_engine& e, std::uint32_t state, std::uint32_t pos);

// Pecks for a `words` object in batches of at most 256 draws, with the same
// outcome as one GetPeck and, when counted, one Chk4Wrd per draw. Between
// batches the object is left as it was at construction; settle() writes back
// what the stepping would hold after the draws made so far.
class batch_stepper {
  public:
    explicit batch_stepper(words& typist, const kernel& k = chosen_kernel());

    // Draws one batch; true when its last draw completed a match.
    bool next_batch() { return step(e, 1); }
    // Draws up to `n` batches, fewer at a match; true when the last draw completed it.
    bool next_batches(std::uint32_t n) { return step(e, n); }
    // Brings the object to the state the draws so far leave it in; call it once.
    void settle();

    std::uint64_t draws() const { return e.drawn; }

    // For segments of draws classified apart (pecking/segments.hpp).
    batch_engine& engine() { return e; }
    const kernel& kernel_in_use() const { return kind; }

  private:
    words& typist;
    const kernel& kind;
    step_fn step;
    std::uint32_t pecks0;
    batch_engine e;
};

// Batches drawn between key tests: 8,192 draws, about a quarter microsecond,
// so a key is still answered at once, and the cost of entering and leaving
// the group step is spread over a group as long as it takes.
inline constexpr std::uint32_t batches_per_key_test = 32;

// The batches of the next group when `left` are left to draw.
constexpr std::uint32_t next_group(std::uint64_t left) {
    return left < batches_per_key_test ? static_cast<std::uint32_t>(left) : batches_per_key_test;
}

// Pecks until `key_waiting()` is true before a group of batches, or a match;
// true on a match.
template <class KeyWaiting>
bool peck_batched(words& typist, KeyWaiting&& key_waiting, const kernel& k = chosen_kernel()) {
    batch_stepper t{typist, k};
    bool matched = false;
    while (!key_waiting()) {
        if (t.next_batches(batches_per_key_test)) {
            matched = true;
            break;
        }
    }
    t.settle();
    return matched;
}

} // namespace pecksim

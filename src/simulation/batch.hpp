#pragma once

#include <cstdint>

#include "simulation/batch_kernel.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// Where a replay may start: the scrap can be rebuilt from any such point.
struct replay_mark {
    std::uint32_t state;
    std::uint32_t phase;
    std::uint64_t drawn;
    std::uint64_t counted;
};

// What the batched path keeps between batches: plain data, so that each
// kernel's translation unit can step it with code built for that kernel.
struct batch_engine {
    std::uint32_t len;     // target length L
    std::uint32_t modulus; // L + 1 counted pecks per block
    std::uint64_t inverse; // 2^32 / modulus rounded up, for quotients of small numbers
    std::uint32_t starts;  // most block starts one batch can hold
    std::uint16_t want[text_size];
    std::uint16_t alt[text_size];
    std::uint16_t want0; // the first character, as the kernel looks for it
    std::uint16_t alt0;

    std::uint32_t state;
    std::uint32_t phase; // scrap position of the next counted peck, 0 to L
    std::uint64_t drawn;
    std::uint64_t counted;
    std::uint64_t match_at; // draws after which a match is known to come, 0 for none
    replay_mark latest;     // the batch holding the latest comparison
    replay_mark earlier;    // the one holding the comparison before it
    draw_lanes lanes;       // the draws of the next batch, while lanes.state == state
};

// One batch of at most 256 draws; true when its last draw completed a match.
bool step_plain(batch_engine& e);
#if defined(PECKSIM_HAVE_SSE2_KERNEL)
bool step_sse2(batch_engine& e);
#endif
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
bool step_avx2(batch_engine& e);
#endif

// Pecks for a `words` object in batches of at most 256 draws, with the same
// outcome as one GetPeck and, when counted, one Chk4Wrd per draw. Between
// batches the object is left as it was at construction; Settle() writes back
// what the stepping would hold after the draws made so far.
class typist {
  public:
    explicit typist(words& prayer, kernel_kind kind = best_kernel());

    // Draws one batch; true when its last draw completed a match.
    bool Step() { return step(e); }
    // Brings the object to the state the draws so far leave it in; call it once.
    void Settle();

    std::uint64_t Drawn() const { return e.drawn; }

  private:
    void Place(bool matched);

    words& prayer;
    bool (*step)(batch_engine&);
    std::uint32_t pecks0;
    batch_engine e;
};

// Pecks until `key_waiting()` is true before a batch, or a match; true on a match.
template <class KeyWaiting>
bool peck_batched(words& prayer, KeyWaiting&& key_waiting, kernel_kind kind = best_kernel()) {
    typist t{prayer, kind};
    bool matched = false;
    while (!key_waiting()) {
        if (t.Step()) {
            matched = true;
            break;
        }
    }
    t.Settle();
    return matched;
}

} // namespace pecksim

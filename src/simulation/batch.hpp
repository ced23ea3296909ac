#pragma once

#include <cstdint>

#include "simulation/batch_kernel.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// Pecks for a `words` object in batches of at most 256 draws, with the same
// outcome as one GetPeck and, when counted, one Chk4Wrd per draw. Between
// batches the object is left as it was at construction; settle() writes back
// what the stepping would hold after the draws made so far.
class typist {
  public:
    explicit typist(words& prayer, classify_fn kernel = best_kernel());

    // Draws one batch; true when its last draw completed a match.
    bool Step();
    // Brings the object to the state the draws so far leave it in.
    void Settle();

    std::uint64_t Drawn() const { return drawn; }

  private:
    // Where replay may start: a point from which the scrap can be rebuilt.
    struct mark {
        std::uint32_t state;
        std::uint32_t phase;
        std::uint64_t drawn;
        std::uint64_t counted;
    };

    bool Accepts(std::size_t pos, std::uint32_t code) const {
        return code == want[pos] || code == alt[pos];
    }
    std::uint32_t Quotient(std::uint32_t x) const {
        return static_cast<std::uint32_t>((x * inverse) >> 32);
    }
    bool PrefixMatches() const;
    std::uint64_t Verify(std::uint32_t state, std::uint32_t pos) const;
    std::uint64_t Scan(std::uint64_t counted_mask, std::uint64_t first_mask,
                       std::size_t offset) const;
    void Account(std::uint64_t counted_mask, std::size_t offset);
    void Place(bool matched);

    words& prayer;
    classify_fn kernel;
    std::uint32_t len;     // target length L
    std::uint32_t modulus; // L + 1 counted pecks per block
    std::uint64_t inverse; // 2^32 / modulus rounded up, for quotients of small numbers
    std::uint16_t want[text_size];
    std::uint16_t alt[text_size];
    std::uint16_t want0 = no_code; // the first character, as the kernel looks for it
    std::uint16_t alt0 = no_code;

    std::uint32_t state;
    std::uint32_t phase; // scrap position of the next counted peck, 0 to L
    std::uint64_t drawn = 0;
    std::uint64_t counted = 0;
    std::uint64_t match_at = 0; // draws after which a match is known to come, 0 for none
    std::uint32_t pecks0;
    mark latest;  // the batch word holding the latest comparison
    mark earlier; // the one holding the comparison before it
};

// Pecks until `key_waiting()` is true before a batch, or a match; true on a match.
template <class KeyWaiting>
bool peck_batched(words& prayer, KeyWaiting&& key_waiting, classify_fn kernel = best_kernel()) {
    typist t{prayer, kernel};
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

// Built with -mavx2; only reached through best_kernel() on a processor that has it.
#include <immintrin.h>

#include "simulation/batch_kernel.hpp"
#include "simulation/batch_step.hpp"

namespace pecksim {

namespace {

// Draw order of the lanes: two packs (32 to 16 bits, then 16 to 8 bits) leave
// 32 draws in order, with no lane-crossing shuffle.
constexpr int lane_draw[4][8] = {{0, 1, 2, 3, 16, 17, 18, 19},
                                 {4, 5, 6, 7, 20, 21, 22, 23},
                                 {8, 9, 10, 11, 24, 25, 26, 27},
                                 {12, 13, 14, 15, 28, 29, 30, 31}};

struct lane_jumps {
    alignas(32) std::uint32_t mul[4][8];
    alignas(32) std::uint32_t add[4][8];
};

constexpr lane_jumps make_lane_jumps() {
    lane_jumps t{};
    for (int v = 0; v < 4; ++v) {
        for (int j = 0; j < 8; ++j) {
            t.mul[v][j] = jumps.mul[static_cast<std::size_t>(lane_draw[v][j] + 1)];
            t.add[v][j] = jumps.add[static_cast<std::size_t>(lane_draw[v][j] + 1)];
        }
    }
    return t;
}

constexpr lane_jumps starts = make_lane_jumps();

inline __m256i load(const std::uint32_t (&v)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

// Bits 16 to 30 of two state vectors as sixteen 16-bit values, reduced to
// 0..129 with the code's residue: 128 is 1 more than 127, so adding the 7-bit
// digits twice keeps r mod 127. 127, 128 and 129 stand for the codes 0, 1, 2.
inline __m256i residues(__m256i a, __m256i b) {
    const __m256i low7 = _mm256_set1_epi16(0x7f);
    __m256i r = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
    r = _mm256_and_si256(r, _mm256_set1_epi16(0x7fff));
    r = _mm256_add_epi16(_mm256_srli_epi16(r, 7), _mm256_and_si256(r, low7));    // 0..382
    return _mm256_add_epi16(_mm256_srli_epi16(r, 7), _mm256_and_si256(r, low7)); // 0..129
}

// Inlined into the step below; classify_avx2 is the same for callers elsewhere.
[[gnu::always_inline]] inline void classify(std::uint32_t state, std::uint16_t want,
                                            std::uint16_t alt, batch_masks& out) {
    const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
    __m256i v0 = _mm256_add_epi32(_mm256_mullo_epi32(s, load(starts.mul[0])), load(starts.add[0]));
    __m256i v1 = _mm256_add_epi32(_mm256_mullo_epi32(s, load(starts.mul[1])), load(starts.add[1]));
    __m256i v2 = _mm256_add_epi32(_mm256_mullo_epi32(s, load(starts.mul[2])), load(starts.add[2]));
    __m256i v3 = _mm256_add_epi32(_mm256_mullo_epi32(s, load(starts.mul[3])), load(starts.add[3]));
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(jumps.mul[32]));
    const __m256i add = _mm256_set1_epi32(static_cast<int>(jumps.add[32]));
    // As signed bytes, residue + 1 exceeds 32 exactly for the codes 32 to 126.
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i floor = _mm256_set1_epi8(first_counted);
    // A wanted code outside 32..126 is never looked for: no residue is 255.
    auto byte_of = [](std::uint16_t c) {
        return static_cast<char>(c >= first_counted && c < peck_codes ? c : -1);
    };
    const __m256i vwant = _mm256_set1_epi8(byte_of(want));
    const __m256i valt = _mm256_set1_epi8(byte_of(alt));

    // Masks are put together in registers: a 32-bit store read back as 64 bits
    // would stall on forwarding.
    for (std::size_t w = 0; w < batch_words; ++w) {
        std::uint64_t cnt = 0;
        std::uint64_t fst = 0;
        for (unsigned half = 0; half < mask_bits; half += 32) {
            __m256i y = _mm256_packus_epi16(residues(v0, v1), residues(v2, v3));
            __m256i c = _mm256_cmpgt_epi8(_mm256_add_epi8(y, one), floor);
            __m256i f = _mm256_or_si256(_mm256_cmpeq_epi8(y, vwant), _mm256_cmpeq_epi8(y, valt));
            cnt |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(c))} << half;
            fst |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(f))} << half;
            v0 = _mm256_add_epi32(_mm256_mullo_epi32(v0, mul), add);
            v1 = _mm256_add_epi32(_mm256_mullo_epi32(v1, mul), add);
            v2 = _mm256_add_epi32(_mm256_mullo_epi32(v2, mul), add);
            v3 = _mm256_add_epi32(_mm256_mullo_epi32(v3, mul), add);
        }
        out.counted[w] = cnt;
        out.first[w] = fst;
    }
}

} // namespace

void classify_avx2(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
    classify(state, want, alt, out);
}

bool step_avx2(batch_engine& e) {
    return step_with<classify>(e);
}

} // namespace pecksim

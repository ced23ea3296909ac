// Built with -mavx2; only reached through best_kernel() on a processor that has it.
#include <immintrin.h>

#include "simulation/batch_kernel.hpp"

namespace pecksim {

namespace {

// floor(r / 127) == (r * 33027) >> 22 for every draw r below 32768.
constexpr short div127_magic = static_cast<short>(33027);
constexpr int div127_shift = 6; // after taking the high 16 bits

// Bits 16 to 30 of two state vectors, packed to 16-bit codes 0 to 126.
inline __m256i codes_of(__m256i a, __m256i b) {
    __m256i r = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
    r = _mm256_and_si256(r, _mm256_set1_epi16(0x7fff));
    __m256i q =
        _mm256_srli_epi16(_mm256_mulhi_epu16(r, _mm256_set1_epi16(div127_magic)), div127_shift);
    return _mm256_sub_epi16(r, _mm256_mullo_epi16(q, _mm256_set1_epi16(peck_codes)));
}

// The states of draws base + offsets, offsets given for the eight lanes.
inline __m256i lanes_at(std::uint32_t state, std::size_t base, const int (&offsets)[8]) {
    alignas(32) std::uint32_t s[8];
    for (std::size_t j = 0; j < 8; ++j) {
        s[j] = jump(state, base + static_cast<std::size_t>(offsets[j]) + 1);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(s));
}

} // namespace

void classify_avx2(std::uint32_t state, std::uint16_t want, std::uint16_t alt, batch_masks& out) {
    // Lanes are laid out so that two packs (32 to 16 bits, 16 to 8 bits) leave
    // 32 draws in order, with no lane-crossing shuffle.
    static constexpr int lo[8] = {0, 1, 2, 3, 16, 17, 18, 19};
    static constexpr int hi[8] = {4, 5, 6, 7, 20, 21, 22, 23};
    __m256i a0 = lanes_at(state, 0, lo);
    __m256i b0 = lanes_at(state, 0, hi);
    __m256i a1 = lanes_at(state, 8, lo);
    __m256i b1 = lanes_at(state, 8, hi);
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(jumps.mul[32]));
    const __m256i add = _mm256_set1_epi32(static_cast<int>(jumps.add[32]));
    const __m256i below = _mm256_set1_epi16(first_counted - 1);
    const __m256i vwant = _mm256_set1_epi16(static_cast<short>(want));
    const __m256i valt = _mm256_set1_epi16(static_cast<short>(alt));

    std::uint32_t counted[2 * batch_words];
    std::uint32_t first[2 * batch_words];
    for (std::size_t chunk = 0; chunk < 2 * batch_words; ++chunk) {
        __m256i x0 = codes_of(a0, b0);
        __m256i x1 = codes_of(a1, b1);
        __m256i c =
            _mm256_packs_epi16(_mm256_cmpgt_epi16(x0, below), _mm256_cmpgt_epi16(x1, below));
        __m256i f0 = _mm256_or_si256(_mm256_cmpeq_epi16(x0, vwant), _mm256_cmpeq_epi16(x0, valt));
        __m256i f1 = _mm256_or_si256(_mm256_cmpeq_epi16(x1, vwant), _mm256_cmpeq_epi16(x1, valt));
        __m256i f = _mm256_packs_epi16(f0, f1);
        counted[chunk] = static_cast<std::uint32_t>(_mm256_movemask_epi8(c));
        first[chunk] = static_cast<std::uint32_t>(_mm256_movemask_epi8(f));
        a0 = _mm256_add_epi32(_mm256_mullo_epi32(a0, mul), add);
        b0 = _mm256_add_epi32(_mm256_mullo_epi32(b0, mul), add);
        a1 = _mm256_add_epi32(_mm256_mullo_epi32(a1, mul), add);
        b1 = _mm256_add_epi32(_mm256_mullo_epi32(b1, mul), add);
    }
    for (std::size_t w = 0; w < batch_words; ++w) {
        out.counted[w] = counted[2 * w] | static_cast<std::uint64_t>(counted[2 * w + 1]) << 32;
        out.first[w] = first[2 * w] | static_cast<std::uint64_t>(first[2 * w + 1]) << 32;
    }
}

} // namespace pecksim

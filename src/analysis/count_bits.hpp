#pragma once

// The counted draws of a batch, counted by the processor's instruction where
// it has one, else by sums of bit slices, never by the library's call, which
// costs more than classifying the draws; and where the processor has AVX2 or
// AVX-512, the walk over the cycle built for it, the counted draws taken by
// shuffles or compresses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/kernel.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pecksim::analysis {

struct instruction_bits {
    [[gnu::always_inline]] static unsigned count(std::uint64_t x) {
        return static_cast<unsigned>(__builtin_popcountll(x));
    }
    [[gnu::always_inline]] static unsigned batch(const batch_masks& m) {
        return count(m.counted[0]) + count(m.counted[1]) + count(m.counted[2]) +
               count(m.counted[3]);
    }
};

struct sliced_bits {
    static constexpr std::uint64_t m1 = 0x5555555555555555u;
    static constexpr std::uint64_t m2 = 0x3333333333333333u;
    static constexpr std::uint64_t m4 = 0x0f0f0f0f0f0f0f0fu;
    static constexpr std::uint64_t m8 = 0x00ff00ff00ff00ffu;
    [[gnu::always_inline]] static std::uint64_t nibbles(std::uint64_t x) { // each 4 bits, at most 4
        x -= (x >> 1) & m1;
        return (x & m2) + ((x >> 2) & m2);
    }
    [[gnu::always_inline]] static unsigned count(std::uint64_t x) {
        x = nibbles(x);
        x = (x + (x >> 4)) & m4;
        return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
    }
    // The four words side by side, sharing the last steps.
    [[gnu::always_inline]] static unsigned batch(const batch_masks& m) {
        auto a = nibbles(m.counted[0]) + nibbles(m.counted[1]); // at most 8
        auto b = nibbles(m.counted[2]) + nibbles(m.counted[3]);
        auto bytes = ((a & m4) + ((a >> 4) & m4)) + ((b & m4) + ((b >> 4) & m4)); // at most 32
        auto fields = (bytes & m8) + ((bytes >> 8) & m8); // 16 bits each, at most 64
        return static_cast<unsigned>((fields * 0x0001000100010001u) >> 48);
    }
};

#if defined(__x86_64__) || defined(__i386__)
template <class Fn> [[gnu::target("popcnt")]] void with_instruction(Fn& fn) {
    fn(instruction_bits{});
}
template <class Fn> void with_slices(Fn& fn) {
    fn(sliced_bits{});
}
// For each pattern of counted draws among eight, the places of those draws
// among the eight, in order, a byte each.
inline constexpr auto places_of_eight = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned p = 0; p < 256; ++p) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((p >> i) & 1u) != 0) {
                t[p] |= std::uint64_t{i} << (8 * n++);
            }
        }
    }
    return t;
}();

// The counted draws' codes and places, eight draws at a time by one byte
// shuffle each: the loop turns on no bit. Writes up to eight past the last.
// Called once a batch, from the walks built for AVX2 alone.
[[gnu::target("avx2,bmi,bmi2,popcnt")]] inline std::uint32_t
take_by_shuffles(const batch_masks& m, const std::uint8_t* all, std::uint8_t* codes,
                 std::uint16_t* places) {
    std::uint32_t count = 0;
    for (std::size_t g = 0; g < batch_draws / 8; ++g) {
        const auto bits = static_cast<unsigned>((m.counted[g / 8] >> (8 * (g % 8))) & 0xffu);
        const auto shuffle = _mm_cvtsi64_si128(static_cast<long long>(places_of_eight[bits]));
        std::uint64_t eight = 0;
        std::memcpy(&eight, all + 1 + 8 * g, sizeof eight);
        const auto picked =
            _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)), shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + count), picked);
        const auto at = _mm_add_epi16(_mm_cvtepu8_epi16(shuffle),
                                      _mm_set1_epi16(static_cast<short>(8 * g + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(places + count), at);
        count += static_cast<std::uint32_t>(__builtin_popcount(bits));
    }
    return count;
}

// The instruction, with the walk around it built for AVX2: the codes of a
// batch's draws are worked out eight or more at a time, and its counted draws
// taken by byte shuffles (take_by_shuffles).
struct wide_bits : instruction_bits {};
template <class Fn> [[gnu::target("avx2,bmi,bmi2,popcnt")]] void with_wide(Fn& fn) {
    fn(wide_bits{});
}
inline bool has_wide() {
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}
// The walk built for AVX-512 with VBMI and VBMI2, where a batch's counted draws are
// taken by compressing each mask word's draws at once.
struct compress_bits : instruction_bits {};
template <class Fn>
[[gnu::target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt")]] void with_compress(Fn& fn) {
    fn(compress_bits{});
}
inline bool has_compress() {
    return has_wide() && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx512vbmi2") != 0;
}

// The counted draws' codes and places, a mask word at a time, compressed in
// registers (a compress into memory is slow on some processors) and stored
// whole. Writes up to 64 codes and 32 places past the last.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt")]] inline std::uint32_t
take_by_compress(const batch_masks& m, const std::uint8_t* all, std::uint8_t* codes,
                 std::uint16_t* places) {
    const auto lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                        16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < batch_words; ++w) {
        const auto bits = m.counted[w];
        const auto in = _mm512_loadu_si512(all + 1 + mask_bits * w);
        _mm512_storeu_si512(codes + count, _mm512_maskz_compress_epi8(bits, in));
        const auto low = static_cast<__mmask32>(bits & 0xffffffffu);
        const auto high = static_cast<__mmask32>(bits >> 32);
        const auto base = static_cast<short>(mask_bits * w + 1);
        const auto first = _mm512_add_epi16(lanes, _mm512_set1_epi16(base));
        const auto second =
            _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<short>(base + 32)));
        _mm512_storeu_si512(places + count, _mm512_maskz_compress_epi16(low, first));
        const auto below = static_cast<std::uint32_t>(__builtin_popcount(low));
        _mm512_storeu_si512(places + count + below, _mm512_maskz_compress_epi16(high, second));
        count += static_cast<std::uint32_t>(__builtin_popcountll(bits));
    }
    return count;
}

// Codes 0 to 127 as `table` has them, 64 at a time by byte permutes. Reads
// and writes up to 63 bytes past the last.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline void
map_by_permutes(const std::array<std::uint8_t, 128>& table, const std::uint8_t* in,
                std::uint8_t* out, std::uint32_t count) {
    const auto lo = _mm512_loadu_si512(table.data());
    const auto hi = _mm512_loadu_si512(table.data() + 64);
    for (std::uint32_t i = 0; i < count; i += 64) {
        _mm512_storeu_si512(out + i, _mm512_permutex2var_epi8(lo, _mm512_loadu_si512(in + i), hi));
    }
}

// Whether the walk counting with `Bits` has AVX-512 with VBMI for its work.
template <class Bits> inline constexpr bool compresses = std::is_same_v<Bits, compress_bits>;

// Calls fn(bits) once, with the way of counting this processor does best.
// `fn` is built for each; it and what it calls with `bits` must be inlined
// ([[gnu::always_inline]]) to be built for the instruction.
template <class Fn> void with_best_count(Fn&& fn) {
    if (has_compress()) {
        with_compress(fn);
    } else if (has_wide()) {
        with_wide(fn);
    } else if (__builtin_cpu_supports("popcnt") != 0) {
        with_instruction(fn);
    } else {
        with_slices(fn);
    }
}
#else
template <class Bits> inline constexpr bool compresses = false;
template <class Fn> void with_best_count(Fn&& fn) {
    fn(instruction_bits{});
}
#endif

// Counted draws among the first `n` of a batch.
template <class Bits>
[[gnu::always_inline]] inline unsigned counted_below(const batch_masks& m, unsigned n) {
    unsigned c = 0;
    for (std::size_t w = 0; w < batch_words && n != 0; ++w) {
        auto take = n < mask_bits ? n : static_cast<unsigned>(mask_bits);
        auto keep = take == mask_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
        c += Bits::count(m.counted[w] & keep);
        n -= take;
    }
    return c;
}

} // namespace pecksim::analysis

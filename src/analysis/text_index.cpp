/*
 * Indexes a text of letter symbols and answers whether, and where first, a passage occurs in it.
 * The constructor sorts every position by a packed key of the symbols starting there, then fills
 * tables for short passages. Asking whether up to five letters occur reads those tables; longer
 * passages, and every search for a position, use binary search over the sorted keys and compare
 * what lies past the key with the text itself.
 */
#include "analysis/text_index.hpp"

#include <algorithm>
#include <stdexcept>

#include "analysis/machine.hpp"

namespace pecksim::analysis {

namespace {

constexpr unsigned letter_bits = 5;
constexpr std::size_t bucket_letters = 4;
constexpr unsigned bucket_shift = letter_bits * (text_index::key_letters - bucket_letters);
constexpr std::size_t five = 5;

// The first min(n, key_letters) symbols in a key's places, the rest 0.
std::uint64_t packed(const std::uint8_t* s, std::size_t n) {
    std::uint64_t key = 0;
    for (std::size_t j = 0; j < text_index::key_letters; ++j) {
        // Places past n hold 0, below a = 1, so comparing keys compares passages letter by letter
        // from the first.
        key = key << letter_bits | (j < n ? s[j] : 0u);
    }
    return key;
}

// Base 26 of five letters, the first highest.
std::uint32_t base26(const std::uint8_t* s) {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < five; ++j) {
        // Letters 1 to 26 become digits 0 to 25: five a's give 0, four a's and a b give 1.
        v = v * 26 + s[j] - 1u;
    }
    return v;
}

// A context of n symbols, the first highest.
std::uint32_t context_of(const std::uint8_t* s, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < n; ++j) {
        v = v << text_index::context_bits | s[j];
    }
    return v;
}

// The longest passage of up to four letters that the run of letters at the
// end of context `c` ends with, from the passages of each length.
template <class Present> std::uint8_t ending_of(std::uint32_t c, const Present& present) {
    std::uint8_t d[text_index::table_letters];
    auto v = c;
    for (std::size_t j = text_index::table_letters; j-- > 0;) {
        d[j] = static_cast<std::uint8_t>(v % 32);
        v /= 32;
    }
    std::size_t run = 0;
    // A 0 ends the run, so no passage reaches across it: of the context b, 0, c, a only c and a
    // count.
    while (run < text_index::table_letters && d[text_index::table_letters - 1 - run] != 0) {
        ++run;
    }
    for (auto len = run; len > 0; --len) {
        if (present[len][context_of(d + text_index::table_letters - len, len)] != 0) {
            return static_cast<std::uint8_t>(len);
        }
    }
    return 0;
}

} // namespace

std::uint8_t letter_symbol(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') {
        return static_cast<std::uint8_t>(byte - 'a' + 1);
    }
    if (byte >= 'A' && byte <= 'Z') {
        return static_cast<std::uint8_t>(byte - 'A' + 1);
    }
    return 0;
}

std::string lower_letters(const std::uint8_t* s, std::size_t n) {
    // A symbol outside 1 to 26 stays a question mark, so the result keeps n characters.
    std::string out(n, '?');
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] >= 1 && s[i] <= 26) {
            out[i] = static_cast<char>('a' + s[i] - 1);
        }
    }
    return out;
}

text_index::text_index(std::vector<std::uint8_t> letters, const machine& on)
    : text(std::move(letters)) {
    if (text.size() > most_letters) {
        throw std::length_error("text beyond the index's bound");
    }
    const auto n = text.size();
    // Placed by their first four letters, then each bucket sorted: many
    // small sorts instead of one large, shared among the threads.
    constexpr std::uint64_t key_mask = (std::uint64_t{1} << (letter_bits * key_letters)) - 1;
    auto each_key = [&](auto&& take) {
        auto key = packed(text.data(), std::min(key_letters, n));
        for (std::size_t i = 0; i < n; ++i) {
            if (i != 0) {
                const auto in = i + key_letters - 1 < n ? text[i + key_letters - 1] : 0u;
                // Rolls the key on by one place: the mask drops the oldest letter and the new one
                // enters at the bottom, 0 past the end of the text.
                key = (key << letter_bits & key_mask) | in;
            }
            take(i, key);
        }
    };
    bucket_begin.assign((std::size_t{1} << (bucket_letters * letter_bits)) + 1, 0);
    // Counted one slot up, so that the running sum leaves bucket b from bucket_begin[b] to
    // bucket_begin[b + 1]: counts of 2, 0 and 3 give 0, 2, 2, 5.
    each_key([&](std::size_t, std::uint64_t key) { ++bucket_begin[(key >> bucket_shift) + 1]; });
    for (std::size_t b = 1; b < bucket_begin.size(); ++b) {
        bucket_begin[b] += bucket_begin[b - 1];
    }
    sorted.resize(n);
    {
        // The copy's starts move on as entries are written; bucket_begin itself must stay as it is
        // for the sort and for range.
        auto fill = bucket_begin;
        each_key([&](std::size_t i, std::uint64_t key) {
            sorted[fill[key >> bucket_shift]++] = {key, static_cast<std::uint32_t>(i)};
        });
    }
    constexpr std::size_t buckets_a_task = 4096;
    const auto buckets = bucket_begin.size() - 1;
    // 32^4 = 1048576 buckets make 256 tasks, each sorting its own slice of the entries.
    on.run((buckets + buckets_a_task - 1) / buckets_a_task, [&](std::size_t t) {
        for (auto b = t * buckets_a_task; b < std::min(buckets, (t + 1) * buckets_a_task); ++b) {
            std::sort(sorted.begin() + bucket_begin[b], sorted.begin() + bucket_begin[b + 1],
                      [](const entry& x, const entry& y) {
                          // Equal keys go by position, so no two entries tie and the order does
                          // not depend on the threads.
                          return x.key < y.key || (x.key == y.key && x.at < y.at);
                      });
        }
    });

    fives.assign((26 * 26 * 26 * 26 * 26 + 63) / 64, 0);
    for (std::size_t i = 0; i + five <= n; ++i) {
        const auto v = base26(text.data() + i);
        fives[v / 64] |= std::uint64_t{1} << (v % 64);
    }

    // The passages of up to four letters, as contexts.
    std::array<std::vector<std::uint8_t>, table_letters + 1> present;
    for (std::size_t len = 1; len <= table_letters; ++len) {
        present[len].assign(std::size_t{1} << (context_bits * len), 0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t len = 1; len <= table_letters && i + len <= n; ++len) {
            present[len][context_of(text.data() + i, len)] = 1;
        }
    }
    ending.assign(contexts, 0);
    packed_ending.assign(contexts / 4 + 1, 0);
    // In shares of whole bytes of the packed table, on every thread.
    constexpr std::uint32_t share = 1u << 16;
    on.run(contexts / share, [&](std::size_t t) {
        const auto from = static_cast<std::uint32_t>(t * share);
        for (auto c = from; c < from + share; ++c) {
            ending[c] = ending_of(c, present);
            // Two bits hold the length less one, so lengths 0 and 1 both become 0; the last
            // letter's bit in `held` tells them apart. Length 3 where c % 4 is 3 adds 2 << 6 =
            // 128.
            const auto less = ending[c] == 0 ? 0u : ending[c] - 1u;
            packed_ending[c / 4] =
                static_cast<std::uint8_t>(packed_ending[c / 4] | less << (c % 4 * 2));
        }
    });
    for (std::uint32_t sym = 1; sym <= 26; ++sym) {
        held |= ending[sym] != 0 ? std::uint32_t{1} << sym : 0;
    }
}

std::pair<const text_index::entry*, const text_index::entry*>
text_index::range(const std::uint8_t* s, std::size_t n) const {
    const auto m = std::min(n, key_letters);
    const auto lo = packed(s, m);
    // The first key past those that begin with these m letters: one letter short of a full key, hi
    // is lo + 32; for a full key, lo + 1.
    const auto hi = lo + (std::uint64_t{1} << (letter_bits * (key_letters - m)));
    const auto* from = sorted.data();
    const auto* to = sorted.data() + sorted.size();
    if (m >= bucket_letters) {
        // Four letters or more settle the bucket, so only its entries are searched; fewer can span
        // many buckets.
        from = sorted.data() + bucket_begin[lo >> bucket_shift];
        to = sorted.data() + bucket_begin[(lo >> bucket_shift) + 1];
    }
    auto below = [](const entry& e, std::uint64_t k) { return e.key < k; };
    const auto* first = std::lower_bound(from, to, lo, below);
    const auto* last = std::lower_bound(first, to, hi, below);
    return {first, last};
}

bool text_index::rest_matches(const entry& e, const std::uint8_t* s, std::size_t n) const {
    // The key has already matched the first key_letters symbols, so n must be at least that. The
    // length test comes first to keep the comparison inside the text.
    return e.at + n <= text.size() &&
           std::equal(s + key_letters, s + n, text.begin() + e.at + key_letters);
}

bool text_index::holds(const std::uint8_t* s, std::size_t n) const {
    if (n <= table_letters) {
        // The places before s in its context are 0, so the length found equals n just when s
        // itself occurs. An empty passage counts as held.
        return ending[context_of(s, n)] == n;
    }
    if (n == five) {
        const auto v = base26(s);
        return (fives[v / 64] >> (v % 64) & 1u) != 0;
    }
    auto [first, last] = range(s, n);
    if (n <= key_letters) {
        return first != last;
    }
    return std::any_of(first, last, [&](const entry& e) { return rest_matches(e, s, n); });
}

std::size_t text_index::first_at(const std::uint8_t* s, std::size_t n) const {
    auto [first, last] = range(s, n);
    std::size_t at = text.size();
    // A passage shorter than the key can match several keys, whose positions are not in order
    // between them, so the whole range is read for the least. With no match the text's size is
    // returned.
    for (const auto* e = first; e != last; ++e) {
        if (n <= key_letters || rest_matches(*e, s, n)) {
            at = std::min<std::size_t>(at, e->at);
        }
    }
    return at;
}

} // namespace pecksim::analysis

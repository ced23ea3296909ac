#include "analysis/text_pass.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::odds::text_parts {

namespace {

constexpr std::size_t run_room = 1024;
constexpr std::uint32_t three_mask = (1u << (3 * text_index::context_bits)) - 1;
constexpr std::uint32_t two_mask = (1u << (2 * text_index::context_bits)) - 1;

// One stretch of the cycle, and on past its end for the windows that begin in it.
template <class Bits> class text_pass {
  public:
    text_pass(const pass_plan& plan, text_stretch& part) : plan(plan), part(part) {
        part.ends.assign(longest_compared + 2, 0);
        part.marks.assign((plan.classes.bits + 63) / 64, 0);
        part.seen.assign(longest_compared + 1, 0);
    }

    [[gnu::always_inline]] void run() {
        auto q = part.from_batch * batch_draws;
        const auto to = part.to_batch * batch_draws;
        batch_walk walk(plan.classify, part.from_batch);
        const auto& seeds = plan.seeds;
        auto next_seed =
            static_cast<std::size_t>(std::lower_bound(seeds.begin(), seeds.end(), q,
                                                      [](const placed_seed& s, std::uint64_t at) {
                                                          return s.position < at;
                                                      }) -
                                     seeds.begin());
        part.first_seed = next_seed;
        for (bool more = true; more; q += batch_draws) {
            const auto state = walk.lanes.state;
            batch_masks m;
            walk.next(m);
            if (q < to) {
                for (; next_seed < seeds.size() && seeds[next_seed].position < q + batch_draws;
                     ++next_seed) {
                    part.seed_r.push_back(
                        n + counted_below<Bits>(
                                m, static_cast<unsigned>(seeds[next_seed].position - q)));
                }
            }
            more = batch(state, m, q);
            if (q + batch_draws == to) {
                starts = n;
            }
        }
        part.counted = starts;
    }

  private:
    // The batch's counted pecks: most by the table alone, the rest one by one.
    [[gnu::always_inline]] bool batch(std::uint32_t state, const batch_masks& m, std::uint64_t q) {
        // Every draw's code, in a loop the compiler vectorises; then the
        // counted draws' symbols and places, a letter the text lacks as 0:
        // it ends every passage as a byte that is no letter does.
        for (std::size_t at = 1; at <= batch_draws; ++at) {
            codes[at] = static_cast<std::uint8_t>(static_cast<unsigned>(draw_of(jump(state, at))) %
                                                  static_cast<unsigned>(peck_codes));
        }
        bool more = true;
        auto* sym = counted.data() + history;
        if (starts != none) {
            // Past the stretch's end, one by one, as far as its windows reach.
            const auto c = take_counted(m);
            for (std::uint32_t j = 0; j < c && more; ++j) {
                context = context_at(j);
                more = peck(sym[j], q + places[j]);
            }
            std::copy(sym + c - history, sym + c, counted.begin());
            return more;
        }
        const auto first = n;
        const auto c = below_table > 3 ? by_tables<true>(m) : by_tables<false>(m);
        if (c != 0) {
            if (pending_lo != 0) {
                keep({n - 1, on_cycle(q + places[0]), pending_lo, pending_hi});
                pending_lo = 0;
            }
            exact_at_candidates(c, q);
            n = first + c;
            context = context_at(c - 1);
        }
        std::copy(sym + c - history, sym + c, counted.begin());
        return more;
    }

    // The counted draws' symbols and places; returns how many. Counted in a
    // local: the byte stores could be its own for all the compiler knows.
    std::uint32_t take_counted(const batch_masks& m) {
        std::uint32_t c = 0;
        const auto* symbol = plan.symbol.data();
        auto* sym = counted.data() + history;
        for (std::size_t w = 0; w < batch_words; ++w) {
            for (auto bits = m.counted[w]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::uint16_t>(
                    w * mask_bits + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
                sym[c] = symbol[codes[at]];
                places[c++] = at;
            }
        }
        return c;
    }

    // What the table of three symbols tells of peck j of the batch.
    std::uint32_t short_length(std::uint32_t j) const {
        const auto ctx = context_at(j) & three_mask;
        return plan.text.endings()[ctx];
    }

    // The four symbols up to peck j of the batch, the oldest highest.
    std::uint32_t context_at(std::uint32_t j) const {
        std::uint32_t ctx = 0;
        for (std::uint32_t i = 0; i <= history; ++i) {
            ctx = ctx << text_index::context_bits | counted[j + i];
        }
        return ctx;
    }

    // Every counted peck of the batch by the table of three symbols, which
    // stays near the core, as its symbol is taken: each peck apart from the
    // others, no branch on the symbols, which come at random. The pecks where
    // a longer passage may end, or where a window is to be marked or kept,
    // are listed for a closer look. Returns the batch's counted pecks.
    template <bool Settled> [[gnu::always_inline]] std::uint32_t by_tables(const batch_masks& m) {
        // A context of three symbols is one of four whose first is 0.
        const auto* three = plan.text.endings();
        const auto* symbol = plan.symbol.data();
        auto* sym = counted.data() + history;
        const auto below = static_cast<std::uint32_t>(below_table);
        std::uint64_t by = 0;
        std::uint32_t found = 0;
        std::uint32_t c = 0;
        auto before = static_cast<std::uint32_t>(std::min<std::size_t>(l, 3));
        // The two symbols before, the older highest.
        std::uint32_t two = std::uint32_t{counted[1]} << text_index::context_bits | counted[2];
        for (std::size_t w = 0; w < batch_words; ++w) {
            for (auto bits = m.counted[w]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::uint16_t>(
                    w * mask_bits + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
                const std::uint32_t s0 = symbol[codes[at]];
                sym[c] = static_cast<std::uint8_t>(s0);
                places[c] = at;
                const auto ctx = (two << text_index::context_bits | s0) & three_mask;
                const std::uint32_t now = three[ctx];
                by += std::uint64_t{1} << (length_field * now);
                candidates[found] = static_cast<std::uint16_t>(c);
                // Both 3, as the lengths are at most 3; once every length the
                // table gives is marked and not kept, that alone.
                const auto both = (now & before) == 3;
                found += static_cast<std::uint32_t>(Settled ? both : both | (now >= below));
                before = now;
                two = ctx & two_mask;
                ++c;
            }
        }
        candidate_count = found;
        for (std::size_t len = 1; len < text_index::table_letters; ++len) {
            const auto pecks = (by >> (length_field * len)) & ((1u << length_field) - 1);
            part.ends[len] += static_cast<std::int64_t>(pecks);
            if (pecks != 0) {
                part.most = std::max(part.most, len);
            }
        }
        return c;
    }

    // The listed pecks, exactly: after three letters the table of four, and
    // past four the index, as the run of letters goes on.
    void exact_at_candidates(std::uint32_t c, std::uint64_t q) {
        const auto base = n;
        const auto* sym = counted.data() + history;
        auto last = std::numeric_limits<std::uint32_t>::max();
        auto last_l = l;
        for (std::uint32_t i = 0; i < candidate_count; ++i) {
            const auto j = candidates[i];
            const std::size_t was = j == last + 1 ? last_l : j == 0 ? l : short_length(j - 1);
            context = context_at(j);
            l = short_length(j);
            if (l == 3 && was >= 3) {
                if (was >= text_index::table_letters) {
                    hold(sym[j]);
                    l = longer(std::min(was + 1, longest_compared));
                } else {
                    l = plan.text.longest_ending(context);
                }
            }
            if (l > 3) {
                ++part.ends[l];
                --part.ends[3];
            }
            part.most = std::max(part.most, l);
            n = base + j;
            book(was, 1);
            if (pending_lo != 0 && j + 1u < c) {
                keep({n, on_cycle(q + places[j + 1]), pending_lo, pending_hi});
                pending_lo = 0;
            }
            last = j;
            last_l = l;
        }
        l = last == c - 1 ? last_l : short_length(c - 1);
    }

    // Counted peck n, past the tables or the stretch's end or after a window
    // to keep; false once no window that begins in the stretch is left.
    bool peck(std::uint8_t sym, std::uint64_t position) {
        const auto k = n;
        if (pending_lo != 0) {
            keep({k - 1, on_cycle(position), pending_lo, pending_hi});
            pending_lo = 0;
        }
        const auto was = l;
        if (sym == 0) {
            l = 0;
        } else if (l >= text_index::table_letters) {
            hold(sym);
            l = longer(std::min(l + 1, longest_compared));
        } else {
            l = plan.text.longest_ending(context);
        }
        std::size_t lo = 1;
        if (starts != none && k >= starts) {
            if (l + starts <= std::size_t{k} + 1) {
                return false;
            }
            lo = k - starts + 2;
        }
        if (l >= lo) {
            ++part.ends[l];
            --part.ends[lo - 1];
            book(was, lo);
        }
        ++n;
        return true;
    }

    // The windows of lengths lo to l that end at peck n: their classes, and
    // whether they are kept.
    void book(std::size_t was, std::size_t lo) {
        if (l >= text_index::table_letters && was < text_index::table_letters) {
            auto c = context;
            for (std::size_t j = text_index::table_letters; j-- > 0;) {
                letters[j] = static_cast<std::uint8_t>(c % 32);
                c /= 32;
            }
            held = text_index::table_letters;
        }
        part.most = std::max(part.most, l);
        for (auto len = std::max(lo, open); len <= l; ++len) {
            mark(len, n);
        }
        if (l >= part.record_from) {
            pending_lo = static_cast<std::uint16_t>(std::max(lo, part.record_from));
            pending_hi = static_cast<std::uint16_t>(l);
        }
        below_table = std::min({open, part.record_from, text_index::table_letters});
    }

    void hold(std::uint8_t sym) {
        if (held == run_room) {
            std::memmove(letters.data(), letters.data() + run_room - longest_compared,
                         longest_compared);
            held = longest_compared;
        }
        letters[held++] = sym;
    }

    // The longest passage of at most `most` letters that the run ends with,
    // where it may be longer than the table tells.
    std::size_t longer(std::size_t most) const {
        for (auto len = most; len > text_index::table_letters; --len) {
            if (plan.text.holds(letters.data() + held - len, len)) {
                return len;
            }
        }
        return plan.text.longest_ending(context);
    }

    void mark(std::size_t len, std::uint32_t k) {
        const auto g = plan.classes.g[len];
        const auto bit = plan.classes.first_bit[len] + (k + 1 - len) % g;
        auto& word = part.marks[bit / 64];
        const auto one = std::uint64_t{1} << (bit % 64);
        if ((word & one) != 0) {
            return;
        }
        word |= one;
        ++part.seen[len];
        while (open <= longest_compared && part.seen[open] == plan.classes.g[open]) {
            ++open;
        }
    }

    void keep(const text_event& e) {
        auto& events = part.events;
        if (e.hi >= part.record_from) {
            events.push_back(e);
            events.back().lo =
                static_cast<std::uint16_t>(std::max<std::size_t>(e.lo, part.record_from));
        }
        while (events.size() > plan.budget) {
            ++part.record_from;
            std::erase_if(events, [&](const text_event& x) { return x.hi < part.record_from; });
            for (auto& x : events) {
                x.lo = static_cast<std::uint16_t>(std::max<std::size_t>(x.lo, part.record_from));
            }
        }
        below_table = std::min({open, part.record_from, text_index::table_letters});
    }

    const pass_plan& plan;
    text_stretch& part;
    std::uint32_t n = 0;         // counted pecks so far
    std::uint32_t starts = none; // the stretch's counted pecks, once known
    std::uint32_t context = 0;   // the last four symbols
    std::size_t l = 0;           // the longest passage the pecks so far end with
    std::size_t open = 1;        // the shortest length with a class not yet marked
    // Pecks the table answers alone need no more while their passages are shorter than this.
    std::size_t below_table = 1;
    std::uint16_t pending_lo = 0; // the last peck's windows to keep, from this length
    std::uint16_t pending_hi = 0; // to this one
    std::size_t held = 0;
    std::array<std::uint8_t, run_room> letters{};      // the run of letters, its last `held`
    std::array<std::uint8_t, batch_draws + 1> codes{}; // the batch's, from 1
    // The symbols of the batch's counted draws, after the last three of the batch before.
    static constexpr std::uint32_t history = 3;
    std::array<std::uint8_t, history + batch_draws> counted{};
    std::array<std::uint16_t, batch_draws> places{};     // their places in the batch
    std::array<std::uint16_t, batch_draws> candidates{}; // those to look at closer
    std::uint32_t candidate_count = 0;
    // Pecks by the length the table gives, 0 to 3, in fields of 12 bits: room for a batch.
    static constexpr unsigned length_field = 12;
};

// A stretch's pass, built for each way of counting.
struct stretch_work {
    const pass_plan& plan;
    text_stretch& part;

    template <class Bits> [[gnu::always_inline]] void operator()(Bits /*bits*/) {
        text_pass<Bits>(plan, part).run();
    }
};

} // namespace

class_layout layout_classes() {
    class_layout c;
    c.g.assign(longest_compared + 1, 1);
    c.first_bit.assign(longest_compared + 2, 0);
    for (std::size_t len = 1; len <= longest_compared; ++len) {
        c.g[len] = period_of(len).classes;
        c.first_bit[len + 1] = c.first_bit[len] + c.g[len];
    }
    c.bits = c.first_bit[longest_compared + 1];
    return c;
}

void pass_text_stretch(const pass_plan& plan, text_stretch& part) {
    with_best_count(stretch_work{plan, part});
}

} // namespace pecksim::odds::text_parts

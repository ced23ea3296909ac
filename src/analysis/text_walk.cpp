#include "analysis/text_walk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace pecksim::analysis::text_parts {

namespace {

constexpr std::size_t run_room = 1024;
constexpr std::uint32_t three_mask = (1u << (3 * text_index::context_bits)) - 1;
constexpr std::uint32_t two_mask = (1u << (2 * text_index::context_bits)) - 1;

// The run of letters the pecks end with, where it is longer than the tables
// tell: its last `held` letters.
class letter_run {
  public:
    explicit letter_run(const text_index& text) : text(text) {}

    // The run's first four letters, those of the last four symbols.
    void start(std::uint32_t context) {
        for (std::size_t j = text_index::table_letters; j-- > 0;) {
            letters[j] = static_cast<std::uint8_t>(context % 32);
            context /= 32;
        }
        held = text_index::table_letters;
    }

    void hold(std::uint8_t sym) {
        if (held == run_room) {
            std::memmove(letters.data(), letters.data() + run_room - longest_compared,
                         longest_compared);
            held = longest_compared;
        }
        letters[held++] = sym;
    }

    // The longest passage of at most `most` letters that the run ends with.
    std::size_t longer(std::size_t most, std::uint32_t context) const {
        for (auto len = most; len > text_index::table_letters; --len) {
            if (text.holds(letters.data() + held - len, len)) {
                return len;
            }
        }
        return text.longest_ending(context);
    }

  private:
    const text_index& text;
    std::size_t held = 0;
    std::array<std::uint8_t, run_room> letters{};
};

// The windows the pecks end: each length's classes that hold one, and those
// kept for the answers, within the stretch's budget.
class window_book {
  public:
    window_book(const text_plan& plan, text_stretch& part) : plan(plan), part(part) {
        part.marks.assign((plan.classes.bits + 63) / 64, 0);
        part.seen.assign(longest_compared + 1, 0);
    }

    // The windows of lengths lo to l that end at peck k: their classes, and
    // whether they are kept.
    void book(std::size_t l, std::size_t lo, std::uint32_t k) {
        part.most = std::max(part.most, l);
        for (auto len = std::max(lo, open); len <= l; ++len) {
            mark(len, k);
        }
        if (l >= part.record_from) {
            pending_lo = static_cast<std::uint16_t>(std::max(lo, part.record_from));
            pending_hi = static_cast<std::uint16_t>(l);
        }
        below = std::min({open, part.record_from, text_index::table_letters});
    }

    bool pending() const { return pending_lo != 0; }
    // The last peck's windows, ending at counted index `end`, kept with the
    // trigger the next peck gives them.
    void keep_pending(std::uint32_t end, std::uint32_t trigger) {
        if (pending_lo != 0) {
            keep({end, trigger, pending_lo, pending_hi});
            pending_lo = 0;
        }
    }

    // Pecks the table answers alone need no more while their passages are
    // shorter than this.
    std::size_t below_table() const { return below; }

  private:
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
        below = std::min({open, part.record_from, text_index::table_letters});
    }

    const text_plan& plan;
    text_stretch& part;
    std::size_t open = 1;         // the shortest length with a class not yet marked
    std::size_t below = 1;        // as below_table() tells
    std::uint16_t pending_lo = 0; // the last peck's windows to keep, from this length
    std::uint16_t pending_hi = 0; // to this one
};

// The batch's counted pecks as symbols, after the last three of the batch
// before, and what the table of three symbols tells of each.
class symbol_table {
  public:
    symbol_table(const text_plan& plan, text_stretch& part) : plan(plan), part(part) {}

    // The counted draws' symbols and places, a letter the text lacks as 0: it
    // ends every passage as a byte that is no letter does. Counted in a local:
    // the byte stores could be its own for all the compiler knows.
    void take(const walked_batch& b) {
        const auto* symbol = plan.symbol.data();
        const auto* codes = b.cc.all();
        auto* s = sym();
        std::uint32_t c = 0;
        for (std::size_t w = 0; w < batch_words; ++w) {
            for (auto bits = b.masks.counted[w]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::uint16_t>(
                    w * mask_bits + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
                s[c] = symbol[codes[at]];
                places[c++] = at;
            }
        }
    }

    // Where each counted draw of the batch was drawn in it, 1 to batch_draws.
    std::uint16_t place(std::uint32_t j) const { return places[j]; }

    std::uint8_t* sym() { return counted.data() + history; }

    // The last three symbols of `c` pecks, before the next batch's.
    void move_on(std::uint32_t c) { std::copy(sym() + c - history, sym() + c, counted.begin()); }

    // The four symbols up to peck j of the batch, the oldest highest.
    std::uint32_t context_at(std::uint32_t j) const {
        std::uint32_t ctx = 0;
        for (std::uint32_t i = 0; i <= history; ++i) {
            ctx = ctx << text_index::context_bits | counted[j + i];
        }
        return ctx;
    }

    // What the table of three symbols tells of peck j of the batch.
    std::uint32_t short_length(std::uint32_t j) const {
        return plan.text.endings()[context_at(j) & three_mask];
    }

    // Every counted peck of the batch by the table of three symbols, which
    // stays near the core, as its symbol is taken: each peck apart from the
    // others, no branch on the symbols, which come at random. The pecks where
    // a longer passage may end (after `l`), or where a window is to be marked
    // or kept (from length `below` on), are listed for a closer look.
    template <bool Settled>
    [[gnu::always_inline]] void by_tables(const walked_batch& b, std::size_t l, std::size_t below) {
        // A context of three symbols is one of four whose first is 0.
        const auto* three = plan.text.endings();
        const auto* symbol = plan.symbol.data();
        auto* s = sym();
        std::uint64_t by = 0;
        std::uint32_t found = 0;
        const auto* codes = b.cc.all();
        std::uint32_t c = 0;
        auto before = static_cast<std::uint32_t>(std::min<std::size_t>(l, 3));
        const auto least = static_cast<std::uint32_t>(below);
        // The two symbols before, the older highest.
        std::uint32_t two = std::uint32_t{counted[1]} << text_index::context_bits | counted[2];
        for (std::size_t w = 0; w < batch_words; ++w) {
            for (auto bits = b.masks.counted[w]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::uint16_t>(
                    w * mask_bits + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
                const std::uint32_t s0 = symbol[codes[at]];
                s[c] = static_cast<std::uint8_t>(s0);
                places[c] = at;
                const auto ctx = (two << text_index::context_bits | s0) & three_mask;
                const std::uint32_t now = three[ctx];
                by += std::uint64_t{1} << (length_field * now);
                candidates[found] = static_cast<std::uint16_t>(c);
                // Both 3, as the lengths are at most 3; once every length the
                // table gives is marked and not kept, that alone.
                const auto both = (now & before) == 3;
                found += static_cast<std::uint32_t>(Settled ? both : both | (now >= least));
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
    }

    // The pecks by_tables listed.
    std::span<const std::uint16_t> listed() const { return {candidates.data(), candidate_count}; }

  private:
    static constexpr std::uint32_t history = 3;
    // Pecks by the length the table gives, 0 to 3, in fields of 12 bits: room for a batch.
    static constexpr unsigned length_field = 12;

    const text_plan& plan;
    text_stretch& part;
    std::array<std::uint8_t, history + batch_draws> counted{};
    std::array<std::uint16_t, batch_draws> places{}; // of the counted draws in the batch
    std::array<std::uint16_t, batch_draws> candidates{};
    std::uint32_t candidate_count = 0;
};

// The work over one stretch's counted pecks, and on past its end for the
// windows that begin in it.
class text_work {
  public:
    static constexpr walk_codes codes = walk_codes::every;
    static constexpr bool runs_past_end = true;

    text_work(const text_plan& plan, text_stretch& part)
        : plan(plan), part(part), run(plan.text), windows(plan, part), table(plan, part) {
        part.ends.assign(longest_compared + 2, 0);
    }

    // The batch's counted pecks, whole: most by the table alone, the rest one
    // by one; false once no window that begins in the stretch is left.
    bool pecks(const walked_batch& b, std::uint32_t /*from*/, std::uint32_t /*to*/) {
        n = b.n;
        starts = b.stretch_counted;
        bool more = true;
        const auto c = b.count;
        if (b.past()) {
            // Past the stretch's end, one by one, as far as its windows reach.
            table.take(b);
            for (std::uint32_t j = 0; j < c && more; ++j) {
                context = table.context_at(j);
                more = peck(table.sym()[j], b.q + table.place(j));
            }
            table.move_on(c);
            return more;
        }
        const auto first = n;
        if (windows.below_table() > 3) {
            table.by_tables<true>(b, l, windows.below_table());
        } else {
            table.by_tables<false>(b, l, windows.below_table());
        }
        if (c != 0) {
            windows.keep_pending(n - 1, on_cycle(b.q + table.place(0)));
            exact_at_listed(b);
            n = first + c;
            context = table.context_at(c - 1);
        }
        table.move_on(c);
        return more;
    }

  private:
    // The listed pecks, exactly: after three letters the table of four, and
    // past four the index, as the run of letters goes on.
    void exact_at_listed(const walked_batch& b) {
        const auto c = b.count;
        const auto base = n;
        const auto* sym = table.sym();
        auto last = std::numeric_limits<std::uint32_t>::max();
        auto last_l = l;
        for (const std::uint32_t j : table.listed()) {
            const std::size_t was = j == last + 1 ? last_l : j == 0 ? l : table.short_length(j - 1);
            context = table.context_at(j);
            l = table.short_length(j);
            if (l == 3 && was >= 3) {
                if (was >= text_index::table_letters) {
                    run.hold(sym[j]);
                    l = run.longer(std::min(was + 1, longest_compared), context);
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
            if (windows.pending() && j + 1u < c) {
                windows.keep_pending(n, on_cycle(b.q + table.place(j + 1)));
            }
            last = j;
            last_l = l;
        }
        l = last == c - 1 ? last_l : table.short_length(c - 1);
    }

    // Counted peck n, past the stretch's end; false once no window that
    // begins in the stretch is left.
    bool peck(std::uint8_t sym, std::uint64_t position) {
        const auto k = n;
        windows.keep_pending(k - 1, on_cycle(position));
        const auto was = l;
        if (sym == 0) {
            l = 0;
        } else if (l >= text_index::table_letters) {
            run.hold(sym);
            l = run.longer(std::min(l + 1, longest_compared), context);
        } else {
            l = plan.text.longest_ending(context);
        }
        std::size_t lo = 1;
        if (k >= starts) {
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

    // The windows of lengths lo to l that end at peck n.
    void book(std::size_t was, std::size_t lo) {
        if (l >= text_index::table_letters && was < text_index::table_letters) {
            run.start(context);
        }
        windows.book(l, lo, n);
    }

    const text_plan& plan;
    text_stretch& part;
    letter_run run;
    window_book windows;
    symbol_table table;
    std::uint32_t n = 0;         // counted pecks so far
    std::uint32_t starts = none; // the stretch's counted pecks, once known
    std::uint32_t context = 0;   // the last four symbols
    std::size_t l = 0;           // the longest passage the pecks so far end with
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

void walk_text_stretch(const text_plan& plan, text_stretch& part) {
    text_work work(plan, part);
    walk_stretch(plan.walk, part, work);
}

} // namespace pecksim::analysis::text_parts

#include "analysis/word_walk.hpp"

#include <algorithm>
#include <array>

#include "analysis/word_tracks.hpp"

namespace pecksim::analysis::word_parts {

namespace {

// The automaton's step from `row` on `symbol`. The symbol's column is worked
// out apart, off the chain of steps that each wait on the one before, so that
// a step is one load: the compiler would fold it into the row's add.
[[gnu::always_inline]] inline std::uint32_t step_at(const std::uint32_t* next, std::uint8_t symbol,
                                                    std::uint32_t row) {
    const auto* column = next + symbol;
    asm("" : "+r"(column));
    return column[row];
}

// The longer targets' windows in one stretch, and the three-character ones
// for their tracks: the automaton follows the pecks, and on past the
// stretch's end for the targets that start in it.
class longer_windows {
  public:
    longer_windows(const word_plan& plan, word_stretch& part, short_tracks& tracks)
        : plan(plan), part(part), tracks(tracks) {
        part.hits.reserve(hits_held);
    }

    // The automaton over pecks `from` to `to` of the batch; false once no
    // target that starts in the stretch can still be found.
    bool windows(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        const auto& a = plan.targets;
        const auto starts = b.stretch_counted;
        const auto& cc = b.cc;
        auto row = now;
        const auto* next = a.next.data();
        const auto* symbol = a.symbol.data();
        const auto width = static_cast<std::uint32_t>(a.width);
        const auto stop = starts == none ? none : starts + 2;
        auto k = b.n + from;
        bool more = true;
        for (auto j = from; j < to; ++j, ++k) {
            if (k >= stop && k - a.states[row / width].depth >= starts) {
                more = false;
                break;
            }
            if (row >= a.output_rows) {
                emit(b, row, j, false);
            }
            row = next[row + symbol[cc.codes[j]]];
        }
        now = row;
        return more;
    }

    // The automaton's steps, each waiting on the one before, overlap with
    // those of the other stretch, and of the second half of each batch: that
    // half's walk starts after its first peck that no target holds, where
    // every walk is at the root, and the first half's walk runs on to there.
    static void in_step(longer_windows& x, const walked_batch& bx, longer_windows& y,
                        const walked_batch& by);

    // The automaton's symbols of a whole batch's pecks, for in_step: looked
    // up there, each step would load twice.
    void map(const walked_batch& b, bool vectors) {
        const auto& symbol = plan.targets.symbol;
#if defined(__x86_64__) || defined(__i386__)
        if (vectors) {
            map_by_permutes(symbol, b.cc.codes.data(), symbols.data(), b.count);
            return;
        }
#endif
        for (std::uint32_t j = 0; j < b.count; ++j) {
            symbols[j] = symbol[b.cc.codes[j]];
        }
    }

    // The windows still held go to the tally.
    void close() {
        plan.tally->take(part.hits, part.offset);
        part.hits = {};
    }

  private:
    // The automaton from `row` over pecks `from` to `to` of a batch within
    // the stretch; `later` holds its short targets' windows back until those
    // of the walk over the pecks before are told.
    std::uint32_t walk_on(const walked_batch& b, std::uint32_t row, std::uint32_t from,
                          std::uint32_t to, bool later) {
        const auto& a = plan.targets;
        for (auto j = from; j < to; ++j) {
            if (row >= a.output_rows) {
                emit(b, row, j, later);
            }
            row = a.next[row + symbols[j]];
        }
        return row;
    }

    // Just past the first peck of the batch's second half that no target
    // holds, or its end.
    std::uint32_t rooted(const walked_batch& b) const {
        for (auto j = b.count / 2; j < b.count; ++j) {
            if (symbols[j] == 0) {
                return j + 1;
            }
        }
        return b.count;
    }

    // The targets that end at the peck before peck j of the batch, whose
    // comparison peck j sets off, at the state of `row`.
    void emit(const walked_batch& b, std::uint32_t row, std::uint32_t j, bool later) {
        const auto& a = plan.targets;
        const auto state = row / static_cast<std::uint32_t>(a.width);
        const auto n = b.n + j;
        const auto trigger = on_cycle(b.q + b.cc.places[j]);
        const auto& here = a.states[state];
        for (auto s = here.entry != none ? state : here.output; s != 0; s = a.states[s].output) {
            const auto& st = a.states[s];
            auto k = n - st.depth;
            if (k < b.stretch_counted) {
                found(st, k, trigger, later);
            }
        }
    }

    // The short targets' windows held back, in the order of the pecks.
    void found_later() {
        for (std::uint32_t i = 0; i < held; ++i) {
            tracks.follow<most_classes>(later[i].entry, later[i].first, later[i].trigger);
        }
        held = 0;
    }

    void found(const automaton::state& st, std::uint32_t k, std::uint32_t trigger,
               bool hold = false) {
        if (hold && st.short_index != none) {
            later[held++] = {st.short_index, k, trigger};
            return;
        }
        if (st.short_index == none) {
            part.hits.push_back({st.entry, k, trigger});
            if (part.hits.size() == hits_held) {
                plan.tally->take(part.hits, part.offset);
                part.hits.clear();
            }
            return;
        }
        tracks.follow<most_classes>(st.short_index, k, trigger);
    }

    const word_plan& plan;
    word_stretch& part;
    short_tracks& tracks;
    std::uint32_t now = 0; // the row of the automaton's state after the pecks so far
    // A short target's window at most at each peck of a batch.
    std::array<hit, batch_draws> later{};
    std::uint32_t held = 0;
    // Of the batch's pecks, as map has them; room for its whole stores.
    std::array<std::uint8_t, batch_draws + 64> symbols{};
};

void longer_windows::in_step(longer_windows& x, const walked_batch& bx, longer_windows& y,
                             const walked_batch& by) {
    const auto sx = x.rooted(bx), sy = y.rooted(by);
    const auto& a = x.plan.targets;
    const auto* next = a.next.data();
    const auto outputs = a.output_rows;
    const auto* cx = x.symbols.data();
    const auto* cy = y.symbols.data();
    // The rows in locals, so that no step waits on a store.
    auto r0 = x.now, r1 = 0u, r2 = y.now, r3 = 0u;
    const auto together = std::min({sx, bx.count - sx, sy, by.count - sy});
    for (std::uint32_t i = 0; i < together; ++i) {
        if (r0 >= outputs) {
            x.emit(bx, r0, i, false);
        }
        if (r1 >= outputs) {
            x.emit(bx, r1, sx + i, true);
        }
        if (r2 >= outputs) {
            y.emit(by, r2, i, false);
        }
        if (r3 >= outputs) {
            y.emit(by, r3, sy + i, true);
        }
        r0 = step_at(next, cx[i], r0);
        r1 = step_at(next, cx[sx + i], r1);
        r2 = step_at(next, cy[i], r2);
        r3 = step_at(next, cy[sy + i], r3);
    }
    r0 = x.walk_on(bx, r0, together, sx, false);
    r1 = x.walk_on(bx, r1, sx + together, bx.count, true);
    r2 = y.walk_on(by, r2, together, sy, false);
    r3 = y.walk_on(by, r3, sy + together, by.count, true);
    x.now = sx < bx.count ? r1 : r0;
    y.now = sy < by.count ? r3 : r2;
    x.found_later();
    y.found_later();
}

// The work over one stretch's counted pecks: the short targets' tracks and
// the longer targets' windows.
class word_work {
  public:
    static constexpr walk_codes codes = walk_codes::counted;
    static constexpr bool runs_past_end = true;

    word_work(const word_plan& plan, word_stretch& part)
        : tracks(plan, part), longer(plan, part, tracks) {}

    // Pecks `from` to `to` of the batch; false once no target that starts in
    // the stretch can still be found.
    bool pecks(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        tracks.windows(b, from, to);
        return longer.windows(b, from, to);
    }

    template <class Bits>
    static void pecks_in_step(Bits /*unused*/, word_work& x, const walked_batch& bx, word_work& y,
                              const walked_batch& by) {
        x.tracks.windows(bx, 0, bx.count);
        y.tracks.windows(by, 0, by.count);
        x.longer.map(bx, compresses<Bits>);
        y.longer.map(by, compresses<Bits>);
        longer_windows::in_step(x.longer, bx, y.longer, by);
    }

    void note(std::size_t placed, std::uint32_t r) { tracks.note(placed, r); }

    void close() { longer.close(); }

  private:
    short_tracks tracks;
    longer_windows longer;
};

} // namespace

void walk_pair(const word_plan& plan, word_stretch& x, word_stretch& y) {
    word_work wx(plan, x);
    word_work wy(plan, y);
    walk_two(plan.walk, x, wx, y, wy);
    wx.close();
    wy.close();
}

} // namespace pecksim::analysis::word_parts

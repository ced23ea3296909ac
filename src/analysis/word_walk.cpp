#include "analysis/word_walk.hpp"

#include <algorithm>

namespace pecksim::analysis::word_parts {

namespace {

// The short targets' windows in one stretch, met by the runs of the seeds
// noted on the way: each track waits for its first window, or one for the
// latest seed of its class, or one for the chosen seed.
class short_tracks {
  public:
    short_tracks(const word_plan& plan, word_stretch& part) : plan(plan), part(part) {
        part.tracks.assign(plan.tracks.total, class_track{});
        part.waits.assign(plan.tracks.total, no_window_yet);
    }

    // The seed at placed index `placed`, at local counted index r, marked as
    // the latest of its classes before the pecks of its run.
    void note(std::size_t placed, std::uint32_t r) {
        const bool chosen = placed == plan.chosen;
        if (chosen) {
            part.chosen_r = r;
            part.chosen_first.assign(plan.tracks.total, local_window{});
        }
        const auto mark = static_cast<std::uint8_t>(seed_waits | (chosen ? chosen_waits : 0));
        for (std::uint32_t g = 2; g <= most_classes; ++g) {
            part.latest[g][r % g] = {static_cast<std::uint32_t>(placed), r};
            auto* w = part.waits.data() + plan.tracks.at(g, r % g, 0);
            for (std::uint32_t i = 0; i < plan.tracks.count[g]; ++i) {
                w[std::size_t{i} * g] |= mark;
            }
        }
    }

    // The one- and two-character windows that end at the peck before each of
    // pecks `from` to `to` of the batch, whose comparisons those pecks set off.
    void windows(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        if (b.past()) {
            windows_in<true>(b, from, to);
        } else {
            windows_in<false>(b, from, to);
        }
    }

    // A short target's window at k, among those of its class in the stretch.
    template <std::uint32_t G>
    void follow(std::uint32_t index, std::uint32_t k, std::uint32_t trigger) {
        const auto t = plan.tracks.at(G, k % G, index);
        if (part.waits[t] != 0) {
            met(t, part.latest[G][k % G].placed, k, trigger);
        }
    }

  private:
    // Past the stretch's end, only the windows that start in it count; before,
    // every window does, and those before its first pecks go to the spares.
    template <bool Past>
    void windows_in(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        // The hot state and tables in locals, written back at the end: the byte
        // stores of the rare paths would otherwise have them reloaded.
        auto packed = short_packed;
        auto last_code = short_last;
        const auto* symbol = plan.pair_symbol.data();
        const auto limit = b.stretch_counted;
        const auto q = b.q;
        const auto& cc = b.cc;
        const auto* step = plan.short_step.data();
        const auto* waits1 = part.waits.data() + plan.tracks.base[2];
        const auto* waits2 = part.waits.data() + plan.tracks.base[3];
        auto k = b.n + from;
        // The class of the two-character window, (k - 2) mod 3.
        auto class2 = (k + 1) % 3;
        for (auto j = from; j < to; ++j, ++k) {
            const auto two3 = packed & 0xffffu;
            const auto one2 = (packed >> 16) & 0xffu;
            if ((!Past || k - 1 < limit) && waits1[one2 + ((k - 1) & 1)] != 0) {
                follow<2>(one2 / 2, k - 1, on_cycle(q + cc.places[j]));
            }
            if ((!Past || k - 2 < limit) && waits2[two3 + class2] != 0) {
                follow<3>(two3 / 3, k - 2, on_cycle(q + cc.places[j]));
            }
            class2 = class2 == 2 ? 0 : class2 + 1;
            // By the last code's symbol, looked up anew: taken from `packed`, each
            // step would wait on the one before.
            packed = step[symbol[last_code] * 128 + cc.codes[j]];
            last_code = cc.codes[j];
        }
        short_last = last_code;
        short_packed = packed;
    }

    void met(std::uint32_t t, std::uint32_t latest, std::uint32_t k, std::uint32_t trigger) {
        auto& tr = part.tracks[t];
        const auto waits = part.waits[t];
        if ((waits & no_window_yet) != 0) {
            tr.first = k;
            tr.first_trigger = trigger;
        }
        if ((waits & seed_waits) != 0) {
            offer(tr, latest, k, trigger);
        }
        if ((waits & chosen_waits) != 0) {
            part.chosen_first[t] = {k, trigger};
        }
        part.waits[t] = 0;
    }

    // A seed whose run meets its first window at k.
    void offer(class_track& tr, std::uint32_t placed, std::uint32_t k, std::uint32_t trigger) {
        const auto& seeds = plan.seeds;
        if (tr.best != none) {
            auto mine = draws_within(seeds[placed].position, trigger);
            auto theirs = draws_within(seeds[tr.best].position, tr.best_trigger);
            if (mine > theirs || (mine == theirs && seeds[placed].seed > seeds[tr.best].seed)) {
                return;
            }
        }
        tr.best = placed;
        tr.best_first = k;
        tr.best_trigger = trigger;
    }

    const word_plan& plan;
    word_stretch& part;
    // The one- and two-character targets whose windows end at the last peck:
    // none at first, the spares.
    std::uint32_t short_packed =
        (plan.tracks.count[2] - 1) * 2 << 16 | (plan.tracks.count[3] - 1) * 3;
    std::uint8_t short_last = 0; // the last code, 0 before the first
};

// The work over one stretch's counted pecks: the automaton follows them, and
// on past its end for the targets that start in it, handing the longer
// targets' windows to the tally and the short ones' to their tracks.
class word_work {
  public:
    static constexpr walk_codes codes = walk_codes::counted;
    static constexpr bool runs_past_end = true;

    word_work(const word_plan& plan, word_stretch& part)
        : plan(plan), part(part), tracks(plan, part) {
        part.hits.reserve(hits_held);
    }

    // Pecks `from` to `to` of the batch; false once no target that starts in
    // the stretch can still be found.
    bool pecks(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        tracks.windows(b, from, to);
        return automaton_windows(b, from, to);
    }

    // The automaton's steps, each waiting on the one before, overlap with
    // those of the other stretch.
    static void pecks_in_step(word_work& x, const walked_batch& bx, word_work& y,
                              const walked_batch& by) {
        x.tracks.windows(bx, 0, bx.count);
        y.tracks.windows(by, 0, by.count);
        const auto& a = x.plan.targets;
        const auto* next = a.next.data();
        const auto* symbol = a.symbol.data();
        const auto width = static_cast<std::uint32_t>(a.width);
        auto rx = x.now, sx = x.now_bits, ry = y.now, sy = y.now_bits;
        const auto both = std::min(bx.count, by.count);
        for (std::uint32_t j = 0; j < both; ++j) {
            if ((sx & automaton::has_output) != 0) {
                x.emit(bx, rx / width, bx.n + j, on_cycle(bx.q + bx.cc.places[j]));
            }
            if ((sy & automaton::has_output) != 0) {
                y.emit(by, ry / width, by.n + j, on_cycle(by.q + by.cc.places[j]));
            }
            sx = next[rx + symbol[bx.cc.codes[j]]];
            sy = next[ry + symbol[by.cc.codes[j]]];
            rx = sx & ~automaton::has_output;
            ry = sy & ~automaton::has_output;
        }
        x.now = rx;
        x.now_bits = sx;
        y.now = ry;
        y.now_bits = sy;
        x.automaton_windows(bx, both, bx.count);
        y.automaton_windows(by, both, by.count);
    }

    void note(std::size_t placed, std::uint32_t r) { tracks.note(placed, r); }

    // The windows still held go to the tally.
    void close() {
        plan.tally->take(part.hits, part.offset);
        part.hits = {};
    }

  private:
    // The automaton over pecks `from` to `to` of the batch; false once no
    // target that starts in the stretch can still be found.
    bool automaton_windows(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
        const auto& a = plan.targets;
        const auto starts = b.stretch_counted;
        const auto q = b.q;
        const auto& cc = b.cc;
        auto row = now;
        auto bits = now_bits;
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
            if ((bits & automaton::has_output) != 0) {
                emit(b, row / width, k, on_cycle(q + cc.places[j]));
            }
            bits = next[row + symbol[cc.codes[j]]];
            row = bits & ~automaton::has_output;
        }
        now = row;
        now_bits = bits;
        return more;
    }

    // The targets that end at the last peck, whose comparison this one sets off.
    void emit(const walked_batch& b, std::uint32_t state, std::uint32_t n, std::uint32_t trigger) {
        const auto& a = plan.targets;
        const auto& here = a.states[state];
        for (auto s = here.entry != none ? state : here.output; s != 0; s = a.states[s].output) {
            const auto& st = a.states[s];
            auto k = n - st.depth;
            if (k < b.stretch_counted) {
                found(st, k, trigger);
            }
        }
    }

    void found(const automaton::state& st, std::uint32_t k, std::uint32_t trigger) {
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
    short_tracks tracks;
    std::uint32_t now = 0; // the row of the automaton's state after the pecks so far
    std::uint32_t now_bits = 0;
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

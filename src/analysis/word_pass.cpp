#include "analysis/word_pass.hpp"

#include <algorithm>
#include <limits>

#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"

namespace pecksim::odds::sweep_parts {

namespace {

// The pass over one stretch: the automaton follows its counted pecks, and on
// past its end for the targets that start in it; and the counted index of
// each of the stretch's seeds.
template <class Bits> class stretch_pass {
  public:
    stretch_pass(const sweep_plan& plan, sweep_stretch& part)
        : plan(plan), part(part), walk(plan.classify, part.from_batch),
          q(part.from_batch * batch_draws), to(part.to_batch * batch_draws) {
        auto below = [](const placed_seed& a, std::uint64_t at) { return a.position < at; };
        const auto& seeds = plan.seeds;
        next_seed = static_cast<std::size_t>(
            std::lower_bound(seeds.begin(), seeds.end(), q, below) - seeds.begin());
        part.first_seed = next_seed;
        part.tracks.assign(plan.tracks.total, class_track{});
        part.waits.assign(plan.tracks.total, no_window_yet);
        part.hits.reserve(hits_held);
        cc.code_all(walk.lanes.state);
    }

    // Two passes at once: the automaton's steps, each waiting on the one
    // before, overlap with those of the other stretch.
    [[gnu::always_inline]] static void run_twins(stretch_pass& x, stretch_pass& y) {
        bool mx = true, my = true;
        while (mx && my) {
            x.prepare();
            y.prepare();
            if (x.quiet() && y.quiet()) {
                x.short_windows(0, x.cc.count);
                y.short_windows(0, y.cc.count);
                automaton_twins(x, y);
                mx = x.finish(true);
                my = y.finish(true);
            } else {
                mx = x.finish(x.pieces());
                my = y.finish(y.pieces());
            }
        }
        while (mx && x.batch()) {
        }
        while (my && y.batch()) {
        }
        x.close();
        y.close();
    }

  private:
    // One batch of draws; false once no target that starts in the stretch can
    // still be found.
    [[gnu::always_inline]] bool batch() {
        prepare();
        return finish(pieces());
    }

    void close() {
        for (; noted < part.seed_r.size(); ++noted) {
            note_seed(part.first_seed + noted, part.seed_r[noted]);
        }
        part.counted = starts;
        plan.tally->take(part.hits, part.offset);
        part.hits = {};
    }

    // No seed to mark within the batch, and still inside the stretch.
    bool quiet() const {
        return starts == none &&
               (noted == part.seed_r.size() || part.seed_r[noted] >= n + cc.count);
    }

    static void automaton_twins(stretch_pass& x, stretch_pass& y) {
        const auto& a = x.plan.targets;
        const auto* next = a.next.data();
        const auto* symbol = a.symbol.data();
        const auto width = static_cast<std::uint32_t>(a.width);
        auto rx = x.now, bx = x.now_bits, ry = y.now, by = y.now_bits;
        const auto both = std::min(x.cc.count, y.cc.count);
        for (std::uint32_t j = 0; j < both; ++j) {
            if ((bx & automaton::has_output) != 0) {
                x.emit(rx / width, x.n + j, on_cycle(x.q + x.cc.places[j]));
            }
            if ((by & automaton::has_output) != 0) {
                y.emit(ry / width, y.n + j, on_cycle(y.q + y.cc.places[j]));
            }
            bx = next[rx + symbol[x.cc.codes[j]]];
            by = next[ry + symbol[y.cc.codes[j]]];
            rx = bx & ~automaton::has_output;
            ry = by & ~automaton::has_output;
        }
        x.now = rx;
        x.now_bits = bx;
        y.now = ry;
        y.now_bits = by;
        x.automaton_windows(both, x.cc.count);
        y.automaton_windows(both, y.cc.count);
    }

    // Classifies the next batch and codes its counted draws, and counts its seeds.
    [[gnu::always_inline]] void prepare() {
        batch_masks m;
        walk.next(m);
        if (q < to) {
            const auto& seeds = plan.seeds;
            for (; next_seed < seeds.size() && seeds[next_seed].position < q + batch_draws;
                 ++next_seed) {
                part.seed_r.push_back(
                    n +
                    counted_below<Bits>(m, static_cast<unsigned>(seeds[next_seed].position - q)));
            }
        }
        // The counted draws' codes, from the codes of all its draws, worked out
        // a batch ahead.
        cc.template take<Bits>(m);
        cc.code_all(walk.lanes.state);
    }

    // The batch in pieces between its seeds, each seed marked before the pecks
    // of its run; false once no target that starts in the stretch can still be found.
    bool pieces() {
        bool more = true;
        for (std::uint32_t i = 0; i < cc.count && more;) {
            for (; noted < part.seed_r.size() && part.seed_r[noted] <= n + i; ++noted) {
                note_seed(part.first_seed + noted, part.seed_r[noted]);
            }
            auto end = cc.count;
            if (noted < part.seed_r.size()) {
                end = std::min(end, part.seed_r[noted] - n);
            }
            short_windows(i, end);
            more = automaton_windows(i, end);
            i = end;
        }
        return more;
    }

    bool finish(bool more) {
        n += cc.count;
        if (!more) {
            return false;
        }
        q += batch_draws;
        if (q == to) {
            starts = n;
        }
        return true;
    }

    // The one- and two-character windows that end at the peck before each of
    // pecks `from` to `to` of the batch, whose comparisons those pecks set off.
    void short_windows(std::uint32_t from, std::uint32_t to) {
        if (starts == none) {
            short_windows_in<false>(from, to);
        } else {
            short_windows_in<true>(from, to);
        }
    }

    // Past the stretch's end, only the windows that start in it count; before,
    // every window does, and those before its first pecks go to the spares.
    template <bool Past> void short_windows_in(std::uint32_t from, std::uint32_t to) {
        // The hot state and tables in locals, written back at the end: the byte
        // stores of the rare paths would otherwise have them reloaded.
        auto packed = short_packed;
        auto last_code = short_last;
        const auto* symbol = plan.pair_symbol.data();
        const auto limit = starts;
        const auto* step = plan.short_step.data();
        const auto* waits1 = part.waits.data() + plan.tracks.base[2];
        const auto* waits2 = part.waits.data() + plan.tracks.base[3];
        auto k = n + from;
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

    // The automaton over pecks `from` to `to` of the batch; false once no
    // target that starts in the stretch can still be found.
    bool automaton_windows(std::uint32_t from, std::uint32_t to) {
        const auto& a = plan.targets;
        auto row = now;
        auto bits = now_bits;
        const auto* next = a.next.data();
        const auto* symbol = a.symbol.data();
        const auto width = static_cast<std::uint32_t>(a.width);
        const auto stop = starts == none ? none : starts + 2;
        auto k = n + from;
        bool more = true;
        for (auto j = from; j < to; ++j, ++k) {
            if (k >= stop && k - a.states[row / width].depth >= starts) {
                more = false;
                break;
            }
            if ((bits & automaton::has_output) != 0) {
                emit(row / width, k, on_cycle(q + cc.places[j]));
            }
            bits = next[row + symbol[cc.codes[j]]];
            row = bits & ~automaton::has_output;
        }
        now = row;
        now_bits = bits;
        return more;
    }

    // The targets that end at the last peck, whose comparison this one sets off.
    void emit(std::uint32_t state, std::uint32_t n, std::uint32_t trigger) {
        const auto& a = plan.targets;
        const auto& here = a.states[state];
        for (auto s = here.entry != none ? state : here.output; s != 0; s = a.states[s].output) {
            const auto& st = a.states[s];
            auto k = n - st.depth;
            if (k < starts) {
                found(st, k, trigger);
            }
        }
    }

    void note_seed(std::size_t placed, std::uint32_t r) {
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

    void found(const automaton::state& st, std::uint32_t k, std::uint32_t trigger) {
        if (st.short_index == none) {
            part.hits.push_back({st.entry, k, trigger});
            if (part.hits.size() == hits_held) {
                plan.tally->take(part.hits, part.offset);
                part.hits.clear();
            }
            return;
        }
        follow<most_classes>(st.short_index, k, trigger);
    }

    // A short target's window at k, among those of its class in the stretch.
    template <std::uint32_t G>
    void follow(std::uint32_t index, std::uint32_t k, std::uint32_t trigger) {
        const auto t = plan.tracks.at(G, k % G, index);
        if (part.waits[t] != 0) {
            met(t, part.latest[G][k % G].placed, k, trigger);
        }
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

    const sweep_plan& plan;
    sweep_stretch& part;
    batch_walk walk;
    std::uint64_t q;  // draws before the next batch
    std::uint64_t to; // the stretch's last draw
    std::size_t next_seed = 0;
    std::size_t noted = 0; // seeds marked as the latest of their classes
    std::uint32_t n = 0;   // counted pecks so far
    std::uint32_t now = 0; // the row of the automaton's state after them
    std::uint32_t now_bits = 0;
    // The one- and two-character targets whose windows end at the last peck:
    // none at first, the spares.
    std::uint32_t short_packed =
        (plan.tracks.count[2] - 1) * 2 << 16 | (plan.tracks.count[3] - 1) * 3;
    std::uint8_t short_last = 0; // the last code, 0 before the first
    counted_codes cc;            // the batch's counted draws
    std::uint32_t starts = std::numeric_limits<std::uint32_t>::max(); // the stretch's, once known
};

// The pair's pass, built for each way of counting.
struct pair_pass {
    const sweep_plan& plan;
    sweep_stretch& x;
    sweep_stretch& y;

    template <class Bits> [[gnu::always_inline]] void operator()(Bits /*bits*/) {
        stretch_pass<Bits> px(plan, x);
        stretch_pass<Bits> py(plan, y);
        stretch_pass<Bits>::run_twins(px, py);
    }
};

} // namespace

void pass_pair(const sweep_plan& plan, sweep_stretch& x, sweep_stretch& y) {
    with_best_count(pair_pass{plan, x, y});
}

} // namespace pecksim::odds::sweep_parts

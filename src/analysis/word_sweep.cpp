#include "analysis/word_sweep.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>
#include <span>
#include <stdexcept>
#include <utility>

#include "analysis/cycle_meetings.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Targets this short have their windows by the thousand or the million: their
// runs are followed during the pass instead of their windows being kept.
constexpr std::size_t short_length = 3;
constexpr std::size_t most_classes = short_length + 1;

// ---- The targets as the pass sees them.

using fold_table = std::array<std::uint8_t, 128>;

// Each code stands for the lowest code the comparison finds equal to it.
fold_table folding() {
    fold_table f{};
    for (int c = 0; c < 128; ++c) {
        f[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
        const char here[] = {static_cast<char>(c), '\0'};
        for (int d = 1; d < c; ++d) {
            const char there[] = {static_cast<char>(d), '\0'};
            if (same_text(here, there)) {
                f[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(d);
                break;
            }
        }
    }
    return f;
}

// The first 499 characters, folded.
std::string folded(std::string_view target, const fold_table& fold) {
    std::string text(target.substr(0, text_size - 1));
    for (auto& c : text) {
        auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(u < fold.size() ? fold[u] : u);
    }
    return text;
}

bool producible(std::string_view t) {
    return std::all_of(t.begin(), t.end(),
                       [](char c) { return is_counted(static_cast<unsigned char>(c)); });
}

// A distinct target with windows to look for.
struct entry {
    std::string text;                 // folded
    std::uint32_t short_index = none; // a short target's place among those of its length
};

// A trie of the folded targets: a node's children are contiguous, in the order
// of their codes, and its bitset of codes ranks them.
struct trie_node {
    std::uint64_t codes[2] = {0, 0};
    std::uint32_t first_child = 0;
    std::uint32_t entry = none; // the target that ends here
};

bool has(const trie_node& n, unsigned code) {
    return ((n.codes[code >> 6] >> (code & 63)) & 1u) != 0;
}

std::uint32_t child(const trie_node& n, unsigned code) {
    auto below = [](std::uint64_t bits, unsigned b) {
        return static_cast<unsigned>(std::popcount(bits & ((std::uint64_t{1} << b) - 1)));
    };
    auto rank =
        code < 64 ? below(n.codes[0], code)
                  : static_cast<unsigned>(std::popcount(n.codes[0])) + below(n.codes[1], code - 64);
    return n.first_child + rank;
}

// `sorted` is sorted and free of repeats.
std::vector<trie_node> build_trie(const std::vector<entry>& sorted) {
    struct span {
        std::size_t lo, hi, depth;
        std::uint32_t node;
    };
    // Breadth first, so that the shallow nodes, where the automaton spends
    // most of its steps, come first and close together.
    std::vector<trie_node> nodes(1);
    std::vector<span> todo{{0, sorted.size(), 0, 0}};
    for (std::size_t next = 0; next < todo.size(); ++next) {
        auto [lo, hi, depth, node] = todo[next];
        if (lo < hi && sorted[lo].text.size() == depth) {
            nodes[node].entry = static_cast<std::uint32_t>(lo++);
        }
        nodes[node].first_child = static_cast<std::uint32_t>(nodes.size());
        for (auto i = lo; i < hi;) {
            auto code = static_cast<unsigned char>(sorted[i].text[depth]);
            auto j = i;
            while (j < hi && static_cast<unsigned char>(sorted[j].text[depth]) == code) {
                ++j;
            }
            nodes[node].codes[code >> 6] |= std::uint64_t{1} << (code & 63);
            nodes.emplace_back();
            todo.push_back({i, j, depth + 1, static_cast<std::uint32_t>(nodes.size() - 1)});
            i = j;
        }
    }
    return nodes;
}

// ---- One automaton for all targets.

// An Aho-Corasick automaton over the trie: one transition per counted peck,
// and at each state the targets that end there. The codes are mapped to the
// targets' own alphabet first (folded), every other code to 0, which leads
// back to the root.
struct automaton {
    static constexpr std::uint32_t has_output = std::uint32_t{1} << 31;

    struct state {
        std::uint32_t entry = none; // the target that ends here
        std::uint32_t output = 0;   // the nearest shorter suffix with a target, or 0
        std::uint32_t depth = 0;
        std::uint32_t short_index = none; // the target's, when it is short
    };

    std::size_t width = 1;                  // symbols, 0 included
    std::array<std::uint8_t, 128> symbol{}; // by code
    // Width entries per state: the row of the next state, its first entry,
    // so that a step is one load and an add; has_output marks the target.
    std::vector<std::uint32_t> next;
    std::vector<state> states;
};

automaton make_automaton(const std::vector<trie_node>& trie, const fold_table& fold) {
    automaton a;
    std::array<bool, 128> used{};
    for (const auto& n : trie) {
        for (unsigned c = 0; c < 128; ++c) {
            used[c] = used[c] || has(n, c);
        }
    }
    std::array<std::uint8_t, 128> of_folded{};
    for (unsigned c = 0; c < 128; ++c) {
        if (used[c]) {
            of_folded[c] = static_cast<std::uint8_t>(a.width++);
        }
    }
    for (unsigned c = 0; c < 128; ++c) {
        a.symbol[c] = of_folded[fold[c]];
    }
    const auto states = trie.size();
    if (states * a.width >= automaton::has_output) {
        throw std::length_error("too many targets for one pass over the cycle");
    }
    a.next.assign(states * a.width, 0);
    a.states.resize(states);
    std::vector<std::uint32_t> fail(states, 0);
    std::vector<std::uint32_t> order{0};
    for (std::size_t at = 0; at < order.size(); ++at) {
        const auto u = order[at];
        a.states[u].entry = trie[u].entry;
        for (unsigned c = 0; c < 128; ++c) {
            if (!used[c]) {
                continue;
            }
            auto sym = of_folded[c];
            auto& to = a.next[u * a.width + sym];
            if (!has(trie[u], c)) {
                to = u == 0 ? 0 : a.next[fail[u] * a.width + sym] & ~automaton::has_output;
                continue;
            }
            auto v = child(trie[u], c);
            fail[v] = u == 0 ? 0 : a.next[fail[u] * a.width + sym] & ~automaton::has_output;
            a.states[v].depth = a.states[u].depth + 1;
            to = v;
            order.push_back(v);
        }
    }
    for (std::size_t at = 1; at < order.size(); ++at) {
        const auto v = order[at];
        const auto f = fail[v];
        a.states[v].output = trie[f].entry != none ? f : a.states[f].output;
    }
    for (auto& to : a.next) {
        bool output = trie[to].entry != none || a.states[to].output != 0;
        to = static_cast<std::uint32_t>(to * a.width) | (output ? automaton::has_output : 0);
    }
    return a;
}

std::uint32_t on_cycle(std::uint64_t position) {
    return static_cast<std::uint32_t>((position - 1) % cycle_draws + 1);
}

// ---- One stretch of the pass.

// A short target's windows of one class, within a stretch (local counted indices).
struct class_track {
    std::uint32_t first = none; // the first window
    std::uint32_t first_trigger = 0;
    std::uint32_t best = none; // placed index of the quickest seed that meets a window here first
    std::uint32_t best_first = 0;
    std::uint32_t best_trigger = 0;
};

struct seed_mark {
    std::uint32_t placed = none;
    std::uint32_t r = 0; // local counted index
};

struct hit {
    std::uint32_t entry;
    std::uint32_t first; // local counted index
    std::uint32_t trigger;
};

struct local_window {
    std::uint32_t first = none;
    std::uint32_t trigger = 0;
};

// What a track waits for: its first window, or one for the latest seed of its
// class, or one for the chosen seed. Seeds are few: marking every track of a
// seed's class keeps the windows, which come by the billion, to one test.
enum track_wait : std::uint8_t { seed_waits = 1, chosen_waits = 2, no_window_yet = 4 };

struct sweep_stretch {
    std::uint64_t from_batch = 0;
    std::uint64_t to_batch = 0;
    std::uint32_t counted = 0;
    std::vector<hit> hits;           // of the longer targets
    std::vector<class_track> tracks; // of the short ones
    std::vector<std::uint8_t> waits; // track_wait bits of each track
    // The latest seed of each class, by the number of classes g.
    std::array<std::array<seed_mark, most_classes>, most_classes + 1> latest{};
    std::size_t first_seed = 0;        // placed index of the stretch's first seed
    std::vector<std::uint32_t> seed_r; // local counted index of each of its seeds
    // The chosen seed, when it is here: the first window of each short target
    // that its run meets within the stretch.
    std::uint32_t chosen_r = none;
    std::vector<local_window> chosen_first;
};

// The short targets' tracks, by length: for each g = L + 1 the targets of
// that length, each with its g classes, the last of them a spare that takes
// the windows of no target, so that the pass need not tell them apart.
struct track_layout {
    std::array<std::uint32_t, most_classes + 1> base{};
    std::array<std::uint32_t, most_classes + 1> count{};
    std::uint32_t total = 0;

    std::uint32_t at(std::uint32_t g, std::uint64_t cls, std::uint32_t index) const {
        return base[g] + index * g + static_cast<std::uint32_t>(cls);
    }
};

struct sweep_plan {
    std::vector<entry> entries;
    automaton targets; // of three characters or more
    // The one- and two-character targets whose windows end at a peck, by the
    // symbol of the peck before among the two-character targets' codes (0 for
    // none) and the peck's own code: their indices, times their numbers of
    // classes, the one's in bits 16 to 23 and the two's in bits 0 to 15.
    std::vector<std::uint32_t> short_step;
    std::array<std::uint8_t, 128> pair_symbol{}; // that symbol, by code
    track_layout tracks;
    std::vector<placed_seed> seeds;
    std::size_t chosen = 0; // placed index of the chosen seed
    fold_table fold;
    classify_fn lanes;
};

// Draws from a seed to a trigger less than a cycle later.
std::uint32_t draws_within(std::uint32_t position, std::uint32_t trigger) {
    return static_cast<std::uint32_t>(
        (std::uint64_t{trigger} + cycle_draws - position - 1) % cycle_draws + 1);
}

// The pass over one stretch: the automaton follows its counted pecks, and on
// past its end for the targets that start in it; and the counted index of
// each of the stretch's seeds.
class stretch_pass {
  public:
    stretch_pass(const sweep_plan& plan, sweep_stretch& part)
        : plan(plan), part(part), none_first(make_first_char(no_code, no_code)),
          q(part.from_batch * batch_draws), to(part.to_batch * batch_draws) {
        seed_lanes(lanes, jump_ahead(0, q));
        auto below = [](const placed_seed& a, std::uint64_t at) { return a.position < at; };
        const auto& seeds = plan.seeds;
        next_seed = static_cast<std::size_t>(
            std::lower_bound(seeds.begin(), seeds.end(), q, below) - seeds.begin());
        part.first_seed = next_seed;
        part.tracks.assign(plan.tracks.total, class_track{});
        part.waits.assign(plan.tracks.total, no_window_yet);
        code_all(lanes.state);
    }

    // Two passes at once: the automaton's steps, each waiting on the one
    // before, overlap with those of the other stretch.
    static void run_twins(stretch_pass& x, stretch_pass& y) {
        bool mx = true, my = true;
        while (mx && my) {
            x.prepare();
            y.prepare();
            if (x.quiet() && y.quiet()) {
                x.short_windows(0, x.count);
                y.short_windows(0, y.count);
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
    bool batch() {
        prepare();
        return finish(pieces());
    }

    void close() {
        for (; noted < part.seed_r.size(); ++noted) {
            note_seed(part.first_seed + noted, part.seed_r[noted]);
        }
        part.counted = starts;
    }

    // No seed to mark within the batch, and still inside the stretch.
    bool quiet() const {
        return starts == none && (noted == part.seed_r.size() || part.seed_r[noted] >= n + count);
    }

    static void automaton_twins(stretch_pass& x, stretch_pass& y) {
        const auto& a = x.plan.targets;
        const auto* next = a.next.data();
        const auto* symbol = a.symbol.data();
        const auto width = static_cast<std::uint32_t>(a.width);
        auto rx = x.now, bx = x.now_bits, ry = y.now, by = y.now_bits;
        const auto both = std::min(x.count, y.count);
        for (std::uint32_t j = 0; j < both; ++j) {
            if ((bx & automaton::has_output) != 0) {
                x.emit(rx / width, x.n + j, on_cycle(x.q + x.places[j]));
            }
            if ((by & automaton::has_output) != 0) {
                y.emit(ry / width, y.n + j, on_cycle(y.q + y.places[j]));
            }
            bx = next[rx + symbol[x.codes[j]]];
            by = next[ry + symbol[y.codes[j]]];
            rx = bx & ~automaton::has_output;
            ry = by & ~automaton::has_output;
        }
        x.now = rx;
        x.now_bits = bx;
        y.now = ry;
        y.now_bits = by;
        x.automaton_windows(both, x.count);
        y.automaton_windows(both, y.count);
    }

    // Classifies the next batch and codes its counted draws, and counts its seeds.
    void prepare() {
        batch_masks m;
        plan.lanes(lanes, none_first, m);
        if (q < to) {
            const auto& seeds = plan.seeds;
            for (; next_seed < seeds.size() && seeds[next_seed].position < q + batch_draws;
                 ++next_seed) {
                part.seed_r.push_back(
                    n + counted_below(m, static_cast<unsigned>(seeds[next_seed].position - q)));
            }
        }
        // The counted draws' codes, and where in the batch each was drawn, from
        // the codes of all its draws, worked out a batch ahead.
        // Places are written four at a time, whether or not so many are left
        // (the array has room), so that the loop seldom turns on how many remain.
        count = 0;
        for (std::size_t w = 0; w < batch_words; ++w) {
            const auto base = static_cast<unsigned>(w * mask_bits) + 1;
            auto* out = places.data() + count;
            for (auto bits = m.counted[w]; bits != 0; out += 4) {
                for (int i = 0; i < 4; ++i) {
                    out[i] = static_cast<std::uint16_t>(
                        base + static_cast<unsigned>(std::countr_zero(bits)));
                    bits &= bits - 1;
                }
            }
            count += static_cast<std::uint32_t>(std::popcount(m.counted[w]));
        }
        for (std::uint32_t j = 0; j < count; ++j) {
            codes[j] = all[places[j]];
        }
        code_all(lanes.state);
    }

    // Every draw's code, for the batch that follows `state`, in a loop the
    // compiler vectorises. Read a batch later, when its stores are long done:
    // read at once, each byte would wait for the vector store that holds it.
    void code_all(std::uint32_t state) {
        for (std::size_t at = 1; at <= batch_draws; ++at) {
            // draw_of is never negative: its code, as code_of has it, in unsigned terms.
            all[at] = static_cast<std::uint8_t>(static_cast<unsigned>(draw_of(jump(state, at))) %
                                                static_cast<unsigned>(peck_codes));
        }
    }

    // The batch in pieces between its seeds, each seed marked before the pecks
    // of its run; false once no target that starts in the stretch can still be found.
    bool pieces() {
        bool more = true;
        for (std::uint32_t i = 0; i < count && more;) {
            for (; noted < part.seed_r.size() && part.seed_r[noted] <= n + i; ++noted) {
                note_seed(part.first_seed + noted, part.seed_r[noted]);
            }
            auto end = count;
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
        n += count;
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
                follow<2>(one2 / 2, k - 1, on_cycle(q + places[j]));
            }
            if ((!Past || k - 2 < limit) && waits2[two3 + class2] != 0) {
                follow<3>(two3 / 3, k - 2, on_cycle(q + places[j]));
            }
            class2 = class2 == 2 ? 0 : class2 + 1;
            // By the last code's symbol, looked up anew: taken from `packed`, each
            // step would wait on the one before.
            packed = step[symbol[last_code] * 128 + codes[j]];
            last_code = codes[j];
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
                emit(row / width, k, on_cycle(q + places[j]));
            }
            bits = next[row + symbol[codes[j]]];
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
    first_char none_first;
    draw_lanes lanes;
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
    // The batch's counted draws: their codes and places in it.
    std::uint32_t count = 0;
    alignas(64) std::array<std::uint8_t, batch_draws + 1> all{}; // the next batch's codes, from 1
    std::array<std::uint8_t, batch_draws> codes{};
    std::array<std::uint16_t, batch_draws + 4> places{};
    std::uint32_t starts = std::numeric_limits<std::uint32_t>::max(); // the stretch's, once known
};

// ---- The answers from the stretches' findings.

struct joined {
    std::vector<std::uint64_t> offset; // counted index of each stretch's first peck
    std::vector<std::uint64_t> r;      // each placed seed's counted index
};

joined join(const std::vector<sweep_stretch>& stretches, std::size_t seeds) {
    joined j;
    j.r.resize(seeds);
    std::uint64_t counted = 0;
    std::size_t placed = 0;
    for (const auto& part : stretches) {
        j.offset.push_back(counted);
        for (auto r : part.seed_r) {
            j.r[placed++] = counted + r;
        }
        counted += part.counted;
    }
    if (counted != cycle_counted || placed != seeds) {
        throw std::logic_error("the sweep did not cover the cycle");
    }
    return j;
}

// Keeps the quicker of two matches: fewer draws, or the lower seed.
struct quickest_keeper {
    word_odds& odds;
    bool any = false;

    void offer(const outcome& o, std::uint16_t seed) {
        if (!any || o.draws < odds.quickest.draws ||
            (o.draws == odds.quickest.draws && seed < odds.quickest_seed)) {
            odds.quickest = o;
            odds.quickest_seed = seed;
            any = true;
        }
    }
};

struct answer_context {
    const sweep_plan& plan;
    const std::vector<sweep_stretch>& stretches;
    const joined& j;
    std::size_t chosen_stretch;
    // Seeds by class, for g up to the short targets' classes.
    std::array<std::array<std::uint32_t, most_classes>, most_classes + 1> in_class{};
};

// A short target's runs, from the first and quickest windows of each class in
// each stretch: a seed still waiting at a stretch's end meets the first window
// of its class that follows.
word_odds answer_short(const answer_context& cx, const entry& en) {
    const auto len = en.text.size();
    const auto g = len + 1;
    const auto m = meeting_of(len);
    const auto& seeds = cx.plan.seeds;
    word_odds odds;
    quickest_keeper keep{odds};
    auto meet = [&](std::size_t placed, std::uint64_t k, std::uint32_t trigger) {
        auto r = cx.j.r[placed];
        return reach(len, m.block(r % cycle_counted, k), r, seeds[placed].position, trigger);
    };
    // The track of a class of the cycle in stretch s, where it is another class.
    auto track_of = [&](std::size_t s, std::size_t cls) {
        auto local = (cls + g - cx.j.offset[s] % g) % g;
        return cx.plan.tracks.at(static_cast<std::uint32_t>(g), local, en.short_index);
    };
    for (std::size_t cls = 0; cls < g; ++cls) {
        std::size_t pending = none;
        std::uint64_t first = 0;
        std::uint32_t first_trigger = 0;
        bool any = false;
        for (std::size_t s = 0; s < cx.stretches.size(); ++s) {
            const auto t = track_of(s, cls);
            const auto& tr = cx.stretches[s].tracks[t];
            const auto off = cx.j.offset[s];
            if (tr.first != none) {
                if (!any) {
                    first = off + tr.first;
                    first_trigger = tr.first_trigger;
                    any = true;
                }
                if (pending != none) {
                    keep.offer(meet(pending, off + tr.first, tr.first_trigger),
                               seeds[pending].seed);
                    pending = none;
                }
                if (tr.best != none) {
                    keep.offer(meet(tr.best, off + tr.best_first, tr.best_trigger),
                               seeds[tr.best].seed);
                }
            }
            const auto& latest = cx.stretches[s].latest[g][(cls + g - off % g) % g];
            if ((cx.stretches[s].waits[t] & seed_waits) != 0) {
                pending = latest.placed;
            }
        }
        if (!any) {
            continue;
        }
        odds.starts += cx.in_class[g][cls];
        if (pending != none) {
            keep.offer(meet(pending, first, first_trigger), seeds[pending].seed);
        }
    }
    // The chosen run: its first window in its own stretch, or in the ones that follow.
    const auto chosen_r = cx.j.r[cx.plan.chosen];
    // g = len + 1 is never 0, which the analyzer cannot see past the loop above.
    const auto cls = chosen_r % cycle_counted % g; // NOLINT(clang-analyzer-core.DivideZero)
    const auto& own =
        cx.stretches[cx.chosen_stretch].chosen_first[track_of(cx.chosen_stretch, cls)];
    if (own.first != none) {
        odds.chosen = meet(cx.plan.chosen, cx.j.offset[cx.chosen_stretch] + own.first, own.trigger);
        return odds;
    }
    for (std::size_t n = 1; n <= cx.stretches.size(); ++n) {
        auto s = (cx.chosen_stretch + n) % cx.stretches.size();
        const auto& tr = cx.stretches[s].tracks[track_of(s, cls)];
        if (tr.first != none) {
            odds.chosen = meet(cx.plan.chosen, cx.j.offset[s] + tr.first, tr.first_trigger);
            break;
        }
    }
    return odds;
}

// The seeds keyed as the runs of one length meet windows, and where each class begins.
struct keyed_seeds {
    meeting m;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // (key, placed), then by position
    std::vector<std::size_t> class_begin;                       // g + 1 of them
};

keyed_seeds key_seeds(std::size_t len, const sweep_plan& plan, const joined& j) {
    keyed_seeds k{meeting_of(len), {}, {}};
    k.keyed.reserve(plan.seeds.size());
    for (std::size_t p = 0; p < plan.seeds.size(); ++p) {
        k.keyed.emplace_back(k.m.key(j.r[p] % cycle_counted), static_cast<std::uint32_t>(p));
    }
    // Placed indices follow the positions.
    std::sort(k.keyed.begin(), k.keyed.end());
    for (std::uint64_t c = 0; c <= k.m.g; ++c) {
        auto at = std::lower_bound(k.keyed.begin(), k.keyed.end(),
                                   std::pair<std::uint64_t, std::uint32_t>{c * k.m.blocks, 0});
        k.class_begin.push_back(static_cast<std::size_t>(at - k.keyed.begin()));
    }
    return k;
}

// A longer target's runs from its windows: each window is met first by the
// seeds keyed just before it, the last of which (the latest at its counted
// index) is the quickest of them.
word_odds answer_long(const answer_context& cx, const keyed_seeds& ks, std::size_t len,
                      std::span<const window> windows) {
    const auto& m = ks.m;
    const auto& seeds = cx.plan.seeds;
    word_odds odds;
    quickest_keeper keep{odds};
    std::vector<bool> seen(m.g);
    const auto chosen_r = cx.j.r[cx.plan.chosen];
    const auto chosen_class = chosen_r % cycle_counted % m.g;
    auto chosen_block = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t chosen_trigger = 0;
    for (const auto& w : windows) {
        const auto cls = w.first % m.g;
        if (!seen[cls]) {
            seen[cls] = true;
            odds.starts +=
                static_cast<std::uint32_t>(ks.class_begin[cls + 1] - ks.class_begin[cls]);
        }
        if (cls == chosen_class) {
            auto b = m.block(chosen_r % cycle_counted, w.first);
            if (b < chosen_block) {
                chosen_block = b;
                chosen_trigger = w.trigger;
            }
        }
        auto lo = ks.keyed.begin() + static_cast<std::ptrdiff_t>(ks.class_begin[cls]);
        auto hi = ks.keyed.begin() + static_cast<std::ptrdiff_t>(ks.class_begin[cls + 1]);
        if (lo == hi) {
            continue;
        }
        auto key = m.key(w.first);
        auto at = std::upper_bound(lo, hi, std::pair{key, none});
        if (at == lo) {
            at = hi;
        }
        --at;
        auto placed = at->second;
        auto r = cx.j.r[placed];
        keep.offer(reach(len, (key + m.blocks - at->first) % m.blocks, r, seeds[placed].position,
                         w.trigger),
                   seeds[placed].seed);
    }
    if (chosen_block != std::numeric_limits<std::uint64_t>::max()) {
        odds.chosen =
            reach(len, chosen_block, chosen_r, seeds[cx.plan.chosen].position, chosen_trigger);
    }
    return odds;
}

// The empty target, as the analysis of one target works it out.
word_odds answer_empty(std::uint16_t seed, unsigned threads) {
    auto a = analyse("", threads);
    word_odds odds;
    quickest_keeper keep{odds};
    for (std::size_t s = 0; s < a.runs.size(); ++s) {
        if (a.runs[s].matches()) {
            ++odds.starts;
            keep.offer(a.runs[s], static_cast<std::uint16_t>(s));
        }
    }
    odds.chosen = a.runs[seed];
    return odds;
}

// The distinct targets with windows to look for, sorted, and each given
// target's place among them (none for one without).
std::pair<std::vector<entry>, std::vector<std::uint32_t>>
distinct_entries(const std::vector<std::string>& targets, const fold_table& fold) {
    std::vector<std::pair<std::string, std::size_t>> texts;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        auto text = folded(targets[t], fold);
        if (text.empty() || !producible(text)) {
            continue;
        }
        texts.emplace_back(std::move(text), t);
    }
    std::sort(texts.begin(), texts.end());
    std::vector<entry> entries;
    std::vector<std::uint32_t> of(targets.size(), none);
    for (auto& [text, t] : texts) {
        if (entries.empty() || entries.back().text != text) {
            entries.push_back({std::move(text), none});
        }
        of[t] = static_cast<std::uint32_t>(entries.size() - 1);
    }
    return {std::move(entries), std::move(of)};
}

// The short targets' places among those of their lengths, with a spare at the
// end of each; and the tables of the one- and two-character ones, by code,
// where every other code and pair leads to the spare.
void short_tables(sweep_plan& plan) {
    auto& tracks = plan.tracks;
    for (auto& en : plan.entries) {
        if (en.text.size() <= short_length) {
            en.short_index = tracks.count[en.text.size() + 1]++;
        }
    }
    for (std::uint32_t g = 2; g <= most_classes; ++g) {
        tracks.base[g] = tracks.total;
        tracks.total += g * ++tracks.count[g];
    }
    std::array<bool, 128> in_pairs{};
    for (const auto& en : plan.entries) {
        if (en.text.size() == 2) {
            in_pairs[static_cast<unsigned char>(en.text[0])] = true;
            in_pairs[static_cast<unsigned char>(en.text[1])] = true;
        }
    }
    std::array<std::uint32_t, 128> of_folded{};
    std::uint32_t width = 1;
    for (unsigned c = 0; c < 128; ++c) {
        if (in_pairs[c]) {
            of_folded[c] = width++;
        }
    }
    std::vector<std::uint32_t> one(128, tracks.count[2] - 1);
    std::vector<std::uint32_t> pair(std::size_t{width} * width, tracks.count[3] - 1);
    for (const auto& en : plan.entries) {
        auto code = [&](std::size_t i) { return static_cast<unsigned char>(en.text[i]); };
        if (en.text.size() == 1) {
            for (unsigned c = 0; c < 128; ++c) {
                if (plan.fold[c] == code(0)) {
                    one[c] = en.short_index;
                }
            }
        } else if (en.text.size() == 2) {
            pair[of_folded[code(0)] * width + of_folded[code(1)]] = en.short_index;
        }
    }
    for (unsigned c = 0; c < 128; ++c) {
        plan.pair_symbol[c] = static_cast<std::uint8_t>(of_folded[plan.fold[c]]);
    }
    // Of the 69 folded codes at most: 70 one-character tracks, 69 * 69 + 1
    // two-character ones, each times its classes within its bits.
    plan.short_step.assign(std::size_t{width} * 128, 0);
    for (std::uint32_t last = 0; last < width; ++last) {
        for (unsigned c = 0; c < 128; ++c) {
            auto sym = of_folded[plan.fold[c]];
            plan.short_step[last * 128 + c] = one[c] * 2 << 16 | pair[last * width + sym] * 3;
        }
    }
    for (auto& st : plan.targets.states) {
        if (st.entry != none) {
            st.short_index = plan.entries[st.entry].short_index;
        }
    }
}

} // namespace

std::string folded_target(std::string_view target) {
    // Worked out once: the comparison's folding is fixed.
    static const auto fold = folding();
    return folded(target, fold);
}

std::vector<word_odds> sweep_words(const std::vector<std::string>& targets, std::uint16_t seed,
                                   unsigned threads, sweep_progress* progress) {
    threads = std::max(threads, 1u);
    sweep_plan plan;
    plan.fold = folding();
    auto [entries, entry_of] = distinct_entries(targets, plan.fold);
    plan.entries = std::move(entries);
    auto trie = build_trie(plan.entries);
    for (auto& node : trie) {
        if (node.entry != none && plan.entries[node.entry].text.size() < 3) {
            node.entry = none;
        }
    }
    plan.targets = make_automaton(trie, plan.fold);
    short_tables(plan);
    plan.seeds = placed_seeds(threads);
    plan.chosen = static_cast<std::size_t>(
        std::find_if(plan.seeds.begin(), plan.seeds.end(),
                     [&](const placed_seed& p) { return p.seed == seed; }) -
        plan.seeds.begin());
    plan.lanes = best_kernel().classify;

    // More stretches than threads, so that a thread slowed by other work holds up less.
    constexpr std::uint64_t batches = cycle_draws / batch_draws;
    const std::size_t parts = std::size_t{threads} * 8;
    std::vector<sweep_stretch> stretches(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        stretches[i].from_batch = batches * i / parts;
        stretches[i].to_batch = batches * (i + 1) / parts;
    }
    if (progress != nullptr) {
        progress->parts = parts / 2;
    }
    run_tasks(parts / 2, threads, [&](std::size_t i) {
        stretch_pass x(plan, stretches[2 * i]);
        stretch_pass y(plan, stretches[2 * i + 1]);
        stretch_pass::run_twins(x, y);
        if (progress != nullptr) {
            ++progress->done;
        }
    });
    const auto j = join(stretches, plan.seeds.size());

    answer_context cx{plan, stretches, j, 0, {}};
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        if (stretches[s].chosen_r != none) {
            cx.chosen_stretch = s;
        }
    }
    for (auto r : j.r) {
        for (std::size_t g = 2; g <= most_classes; ++g) {
            ++cx.in_class[g][r % cycle_counted % g];
        }
    }

    // The longer targets' windows, gathered by target on the cycle's own counts.
    std::vector<std::size_t> begin(plan.entries.size() + 1);
    for (const auto& part : stretches) {
        for (const auto& h : part.hits) {
            ++begin[h.entry + 1];
        }
    }
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    std::vector<window> windows(begin.back());
    {
        auto fill = begin;
        for (std::size_t s = 0; s < stretches.size(); ++s) {
            for (const auto& h : stretches[s].hits) {
                windows[fill[h.entry]++] = {j.offset[s] + h.first, h.trigger};
            }
        }
    }
    // Seeds keyed for each length that has windows.
    std::vector<std::size_t> lengths;
    for (std::size_t e = 0; e < plan.entries.size(); ++e) {
        if (begin[e + 1] > begin[e]) {
            lengths.push_back(plan.entries[e].text.size());
        }
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    std::vector<keyed_seeds> keyed(lengths.size());
    run_tasks(lengths.size(), threads,
              [&](std::size_t i) { keyed[i] = key_seeds(lengths[i], plan, j); });

    std::vector<word_odds> per_entry(plan.entries.size());
    constexpr std::size_t chunk = 256;
    run_tasks((plan.entries.size() + chunk - 1) / chunk, threads, [&](std::size_t c) {
        for (auto e = c * chunk; e < std::min(plan.entries.size(), (c + 1) * chunk); ++e) {
            const auto& en = plan.entries[e];
            if (en.short_index != none) {
                per_entry[e] = answer_short(cx, en);
            } else if (begin[e + 1] > begin[e]) {
                auto len = en.text.size();
                auto which =
                    std::lower_bound(lengths.begin(), lengths.end(), len) - lengths.begin();
                std::span<const window> mine(windows.data() + begin[e], begin[e + 1] - begin[e]);
                per_entry[e] = answer_long(cx, keyed[static_cast<std::size_t>(which)], len, mine);
            }
        }
    });

    std::vector<word_odds> out(targets.size());
    bool empty_wanted =
        std::any_of(targets.begin(), targets.end(), [](const std::string& t) { return t.empty(); });
    const auto empty = empty_wanted ? answer_empty(seed, threads) : word_odds{};
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (entry_of[t] != none) {
            out[t] = per_entry[entry_of[t]];
        } else if (targets[t].empty()) {
            out[t] = empty;
        }
    }
    return out;
}

} // namespace pecksim::odds

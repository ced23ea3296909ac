#include "analysis/word_tracks.hpp"

namespace pecksim::analysis::word_parts {

short_tracks::short_tracks(const word_plan& plan, word_stretch& part) : plan(plan), part(part) {
    part.tracks.assign(plan.tracks.total, class_track{});
    part.waits.assign(plan.tracks.total, no_window_yet);
    for (std::uint32_t g = 2; g <= most_classes; ++g) {
        waiting[g] = plan.tracks.count[g] * g;
    }
}

void short_tracks::note(std::size_t placed, std::uint32_t r) {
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
            auto& x = w[std::size_t{i} * g];
            waiting[g] += x == 0 ? 1 : 0;
            x |= mark;
        }
    }
}

void short_tracks::windows(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
    if (waiting[2] != 0) {
        windows_of<true>(b, from, to);
    } else if (waiting[3] != 0) {
        windows_of<false>(b, from, to);
    } else if (from < to) {
        const auto& codes = b.cc.codes;
        const auto before = to - from >= 2 ? codes[to - 2] : short_last;
        short_packed = plan.short_step[plan.pair_symbol[before] * 128 + codes[to - 1]];
        short_last = codes[to - 1];
    }
}

template <bool Ones>
void short_tracks::windows_of(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
    if (Ones) {
        if (b.past()) {
            windows_in<true, true>(b, from, to);
        } else {
            windows_in<false, true>(b, from, to);
        }
    } else if (b.past()) {
        pairs_in<true>(b, from, to);
    } else {
        pairs_in<false>(b, from, to);
    }
}

// The two-character windows alone, three pecks at a time: each of the
// three has its class's waits, so that no peck works its class out.
template <bool Past>
void short_tracks::pairs_in(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
    auto packed = short_packed;
    auto last_code = short_last;
    const auto* symbol = plan.pair_symbol.data();
    const auto limit = b.stretch_counted;
    const auto& cc = b.cc;
    const auto* step = plan.short_step.data();
    const auto* waits = part.waits.data() + plan.tracks.base[3];
    const auto c = (b.n + from + 1) % 3; // (k - 2) mod 3 at the first
    const std::array<const std::uint8_t*, 3> in_class{waits + c, waits + (c + 1) % 3,
                                                      waits + (c + 2) % 3};
    auto peck = [&](std::uint32_t j, const std::uint8_t* w) __attribute__((always_inline)) {
        const auto two3 = packed & 0xffffu;
        const auto k = b.n + j;
        if ((!Past || k - 2 < limit) && w[two3] != 0) {
            follow<3>(two3 / 3, k - 2, on_cycle(b.q + cc.places[j]));
        }
        packed = step[symbol[last_code] * 128 + cc.codes[j]];
        last_code = cc.codes[j];
    };
    auto j = from;
    for (const auto *w0 = in_class[0], *w1 = in_class[1], *w2 = in_class[2]; j + 3 <= to; j += 3) {
        peck(j, w0);
        peck(j + 1, w1);
        peck(j + 2, w2);
    }
    for (std::size_t i = 0; j < to; ++j, ++i) {
        peck(j, in_class[i]);
    }
    short_last = last_code;
    short_packed = packed;
}

// Past the stretch's end, only the windows that start in it count; before,
// every window does, and those before its first pecks go to the spares.
template <bool Past, bool Ones>
void short_tracks::windows_in(const walked_batch& b, std::uint32_t from, std::uint32_t to) {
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
        if (Ones && (!Past || k - 1 < limit) && waits1[one2 + ((k - 1) & 1)] != 0) {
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

void short_tracks::met(std::uint32_t t, std::uint32_t latest, std::uint32_t k,
                       std::uint32_t trigger) {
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
void short_tracks::offer(class_track& tr, std::uint32_t placed, std::uint32_t k,
                         std::uint32_t trigger) {
    const auto& seeds = plan.seeds;
    const auto mine = draws_within(seeds[placed].position, trigger);
    if (tr.best != none && (mine > tr.best_draws ||
                            (mine == tr.best_draws && seeds[placed].seed > seeds[tr.best].seed))) {
        return;
    }
    tr.best = placed;
    tr.best_first = k;
    tr.best_trigger = trigger;
    tr.best_draws = mine;
}

} // namespace pecksim::analysis::word_parts

#include "analysis/word_sweep.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "analysis/target.hpp"
#include "analysis/word_answers.hpp"
#include "analysis/word_tally.hpp"
#include "analysis/word_targets.hpp"
#include "analysis/word_walk.hpp"
#include "engine/kernel.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis {

namespace word_parts {

namespace {

// The distinct targets with windows to look for, sorted, and each given
// target's place among them (none for one without).
std::pair<std::vector<entry>, std::vector<std::uint32_t>>
distinct_entries(const std::vector<std::string>& targets) {
    std::vector<std::pair<std::string, std::size_t>> texts;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        auto text = folded_target(targets[t]);
        if (text.empty() || first_unproducible(text) >= 0) {
            continue;
        }
        texts.emplace_back(std::move(text), t);
    }
    // Sorting brings equal folded texts side by side, so a comparison with the last entry is
    // enough to merge them: "Ab", "ab" and "b" give two entries, and `of` reads 0, 0, 1.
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
void short_tables(word_plan& plan) {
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

// What the sweep takes for its distinct entries, with `parts` stretches on
// `threads` threads, beyond what is fixed: the texts, the trie and the
// automaton built from it, the short targets' tracks in every stretch, the
// windows held before they are taken in, the tallies and the answers.
std::size_t word_memory(const std::vector<entry>& entries, std::size_t targets, std::size_t parts,
                        unsigned threads) {
    std::size_t nodes = 1, texts = 0;
    std::array<bool, 128> used{};
    std::array<std::size_t, most_classes + 1> shorts{};
    std::vector<bool> long_lengths(text_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& t = entries[i].text;
        std::size_t common = 0;
        if (i > 0) {
            const auto& before = entries[i - 1].text;
            while (common < std::min(before.size(), t.size()) && before[common] == t[common]) {
                ++common;
            }
        }
        nodes += t.size() - common;
        for (char c : t) {
            used[static_cast<unsigned char>(c) & 127u] = true;
        }
        texts += 2 * sizeof(entry) + (t.size() > 15 ? t.size() + 17 : 0);
        if (t.size() <= short_length) {
            ++shorts[t.size() + 1];
        } else {
            long_lengths[t.size()] = true;
        }
    }
    const auto width = 1 + static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    const auto automaton_bytes = nodes * (width * sizeof(std::uint32_t) + sizeof(automaton::state));
    const auto building = nodes * (sizeof(trie_node) + 2 * sizeof(std::uint32_t));
    std::size_t tracks = 0;
    for (std::size_t g = 2; g <= most_classes; ++g) {
        tracks += g * (shorts[g] + 1);
    }
    const auto stretches = parts * (tracks * (sizeof(class_track) + 1) + sizeof(word_stretch)) +
                           tracks * sizeof(local_window) +
                           std::size_t{threads} * 2 * hits_held * sizeof(hit);
    const auto lengths =
        static_cast<std::size_t>(std::count(long_lengths.begin(), long_lengths.end(), true));
    const auto answers = (targets + entries.size()) * sizeof(word_odds) + targets * 4;
    return texts + automaton_bytes + building + stretches +
           window_tally::memory(entries.size(), lengths) + answers;
}

// The stretches of the walk: more than the threads, so that a thread slowed by
// other work holds up less; fewer where the short targets' tracks in each
// would take more than the room.
std::size_t stretches_for(const std::vector<entry>& entries, std::size_t targets, unsigned threads,
                          std::size_t room) {
    const std::size_t most = std::size_t{threads} * 8, least = std::size_t{threads} * 2;
    if (word_memory(entries, targets, most, threads) <= room) {
        return most;
    }
    const auto needed = word_memory(entries, targets, least, threads);
    if (needed > room) {
        throw too_many_targets(needed, room);
    }
    return least;
}

// Each seed's counted index and the counted pecks before each stretch, from
// a walk that only counts.
joined counted_before(const std::vector<placed_seed>& seeds,
                      const std::vector<word_stretch>& stretches, const machine& on) {
    std::vector<count_query> queries;
    queries.reserve(seeds.size() + stretches.size());
    for (std::size_t p = 0; p < seeds.size(); ++p) {
        queries.push_back({seeds[p].position, static_cast<std::uint32_t>(p)});
    }
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        queries.push_back({static_cast<std::uint32_t>(stretches[s].from_batch * batch_draws),
                           static_cast<std::uint32_t>(seeds.size() + s)});
    }
    auto counts = count_through(std::move(queries), on);
    joined j;
    j.r.assign(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(seeds.size()));
    j.offset.assign(counts.begin() + static_cast<std::ptrdiff_t>(seeds.size()), counts.end());
    return j;
}

} // namespace

} // namespace word_parts

std::string folded_target(std::string_view target) {
    return folded(target.substr(0, text_size - 1));
}

too_many_targets::too_many_targets(std::size_t needed, std::size_t room)
    : std::length_error("too many targets for the memory one pass may take"), needed(needed),
      room(room) {}

std::vector<word_odds> sweep_words(const std::vector<std::string>& targets, std::uint16_t seed,
                                   const machine& on, sweep_progress* progress, std::size_t room) {
    using namespace word_parts;
    const auto threads = on.threads();
    word_plan plan;
    plan.fold = folding();
    auto [entries, entry_of] = distinct_entries(targets);
    plan.entries = std::move(entries);
    const auto parts = stretches_for(plan.entries, targets.size(), threads, room);
    {
        auto trie = build_trie(plan.entries);
        for (auto& node : trie) {
            if (node.entry != none && plan.entries[node.entry].text.size() < 3) {
                node.entry = none;
            }
        }
        plan.targets = make_automaton(trie, plan.fold);
    }
    short_tables(plan);
    plan.seeds = placed_seeds(on);
    plan.chosen = static_cast<std::size_t>(
        std::find_if(plan.seeds.begin(), plan.seeds.end(),
                     [&](const placed_seed& p) { return p.seed == seed; }) -
        plan.seeds.begin());
    for (const auto& p : plan.seeds) {
        plan.seed_positions.push_back(p.position);
    }
    plan.walk = {on.kernel().classify, plan.seed_positions};

    auto stretches = cut_cycle<word_stretch>(parts);
    // The longer targets' windows are taken in as they are found, on the
    // cycle's own counts: a walk that only counts gives them first.
    const auto before = counted_before(plan.seeds, stretches, on);
    for (std::size_t i = 0; i < parts; ++i) {
        stretches[i].offset = before.offset[i];
    }
    window_tally tally(plan, before);
    plan.tally = &tally;
    if (progress != nullptr) {
        progress->parts = parts / 2;
    }
    on.run(parts / 2, [&](std::size_t i) {
        walk_pair(plan, stretches[2 * i], stretches[2 * i + 1]);
        if (progress != nullptr) {
            ++progress->done;
        }
    });
    const auto j = join_stretches(stretches, plan.seeds.size());
    if (j.offset != before.offset || j.r != before.r) {
        throw std::logic_error("the sweep's counts differ from those of the walk before it");
    }

    answer_inputs cx{plan, stretches, j, 0, {}};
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
    std::vector<word_odds> per_entry(plan.entries.size());
    on.run_each(plan.entries.size(), 256, [&](std::size_t e) {
        const auto& en = plan.entries[e];
        per_entry[e] = en.short_index != none ? answer_short(cx, en) : tally.answer(e);
    });

    std::vector<word_odds> out(targets.size());
    bool empty_wanted =
        std::any_of(targets.begin(), targets.end(), [](const std::string& t) { return t.empty(); });
    const auto empty = empty_wanted ? answer_empty(seed) : word_odds{};
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (entry_of[t] != none) {
            out[t] = per_entry[entry_of[t]];
        } else if (targets[t].empty()) {
            out[t] = empty;
        }
    }
    return out;
}

} // namespace pecksim::analysis

/*
 * Works out the odds of many targets from a single walk over the cycle. The targets are folded and
 * merged into distinct entries, and from these come an automaton for texts of three characters or
 * more and lookup tables for the shorter ones, all in one plan that the passes only read. Threads
 * then pass over pairs of stretches, and when all are done their local indices are joined onto the
 * cycle's own counts. Entries with a short index are answered from the stretches, the rest from
 * their gathered windows and the seeds keyed by length, and the answers are copied back in the
 * order given.
 */
#include "analysis/word_sweep.hpp"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

#include "analysis/cycle.hpp"
#include "analysis/target.hpp"
#include "analysis/word_answers.hpp"
#include "analysis/word_pass.hpp"
#include "analysis/word_targets.hpp"
#include "engine/kernel.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace sweep_parts {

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
void short_tables(sweep_plan& plan) {
    auto& tracks = plan.tracks;
    for (auto& en : plan.entries) {
        if (en.text.size() <= short_length) {
            en.short_index = tracks.count[en.text.size() + 1]++;
        }
    }
    // The increment before the product adds the spare, whose index is then count - 1. Two
    // one-character targets and one two-character target give count[2] = 3 at base 0, then
    // count[3] = 2 at base 6.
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
    // Symbol 0 is kept for characters in no two-character target, so numbering starts at 1, and
    // row 0 and column 0 of `pair` keep leading to the spare.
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
            // The text is already folded, so each code that folds to it, such as either case of a
            // letter, has to lead to its index.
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
            // The indices are stored already multiplied, so the pass has only to add a class to
            // reach a track: indices 5 and 7 pack as 10 << 16 | 21.
            plan.short_step[last * 128 + c] = one[c] * 2 << 16 | pair[last * width + sym] * 3;
        }
    }
    // The pass sees states, not entries, so the index is copied to them; with one set, a window is
    // followed in its track and not pushed onto the hits. The automaton must be built before this.
    for (auto& st : plan.targets.states) {
        if (st.entry != none) {
            st.short_index = plan.entries[st.entry].short_index;
        }
    }
}

} // namespace

} // namespace sweep_parts

std::string folded_target(std::string_view target) {
    return folded(target.substr(0, text_size - 1));
}

std::vector<word_odds> sweep_words(const std::vector<std::string>& targets, std::uint16_t seed,
                                   unsigned threads, sweep_progress* progress) {
    using namespace sweep_parts;
    // With zero threads there would be no stretches at all, so zero counts as one.
    threads = std::max(threads, 1u);
    sweep_plan plan;
    plan.fold = folding();
    auto [entries, entry_of] = distinct_entries(targets);
    plan.entries = std::move(entries);
    auto trie = build_trie(plan.entries);
    // Texts under three characters are found through short_step, so their nodes lose their entry
    // and are not reported twice. The nodes themselves stay, as longer texts may run through them.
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
    plan.classify = best_kernel().classify;

    // More stretches than threads, so that a thread slowed by other work holds up less.
    const std::size_t parts = std::size_t{threads} * 8;
    std::vector<sweep_stretch> stretches(parts);
    const auto cut = cut_cycle(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        static_cast<stretch&>(stretches[i]) = cut[i];
    }
    if (progress != nullptr) {
        progress->parts = parts / 2;
    }
    // Eight stretches a thread make an even number, so the pairs cover them all: 3 threads give 24
    // stretches and 12 tasks. Each task writes only to its own two, so no lock is needed.
    run_tasks(parts / 2, threads, [&](std::size_t i) {
        pass_pair(plan, stretches[2 * i], stretches[2 * i + 1]);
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
    // Counts the seeds in each class by their starting index. Reducing to the cycle first matters
    // wherever g does not divide cycle_counted.
    for (auto r : j.r) {
        for (std::size_t g = 2; g <= most_classes; ++g) {
            ++cx.in_class[g][r % cycle_counted % g];
        }
    }

    // The longer targets' windows, gathered by target on the cycle's own counts.
    std::vector<std::size_t> begin(plan.entries.size() + 1);
    // Counts go in one place to the right, so that the running sum leaves begin[e] at the first
    // window of entry e: counts of 2, 0 and 3 become 0, 2, 2, 5.
    for (const auto& part : stretches) {
        for (const auto& h : part.hits) {
            ++begin[h.entry + 1];
        }
    }
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    std::vector<window> windows(begin.back());
    {
        // A copy moves on as windows are placed, since `begin` is still needed for the bounds of
        // each entry.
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
    // The division rounds up, so 600 entries make 3 chunks, the last ending at 599. Each entry
    // falls in one chunk, so its answer has one writer.
    run_tasks((plan.entries.size() + chunk - 1) / chunk, threads, [&](std::size_t c) {
        for (auto e = c * chunk; e < std::min(plan.entries.size(), (c + 1) * chunk); ++e) {
            const auto& en = plan.entries[e];
            if (en.short_index != none) {
                per_entry[e] = answer_short(cx, en);
            } else if (begin[e + 1] > begin[e]) {
                auto len = en.text.size();
                // This finds the length itself, not just a later one: an entry with windows put
                // its length in the list above.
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
    const auto empty = empty_wanted ? answer_empty(seed) : word_odds{};
    // A target with no entry that was not given empty keeps the default odds, with no starts.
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

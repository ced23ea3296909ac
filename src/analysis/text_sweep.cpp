/*
 * Turns what the walks over the stretches of the cycle gather into each run's longest passage, its
 * first block of that length, and counts by length. The walks run in parallel, and joining them
 * puts their own counts and the seeds' places on one scale for the whole cycle. A run meets a
 * window of a length only when both fall in the same class, so the marked classes settle each
 * run's longest length before any block is looked for. That block then comes from the kept windows
 * if every stretch kept the length, and otherwise from stepping the run. The longest passages are
 * gathered last, as they may be read from the finished runs.
 */
#include "analysis/text_sweep.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "analysis/text_walk.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis {

namespace {

// Windows kept for the answers, over all stretches: where a stretch would keep
// more, its shortest are dropped, and runs whose longest passage is that short
// are stepped instead, which finds them within a few blocks.
constexpr std::size_t kept_windows = std::size_t{1} << 22;

using text_parts::class_layout;
using text_parts::layout_classes;
using text_parts::text_plan;
using text_parts::text_stretch;
using text_parts::walk_text_stretch;

// The letters of the `len` counted pecks before the one at `trigger`.
std::string letters_before(std::uint32_t trigger, std::size_t len) {
    std::vector<std::uint8_t> s(len);
    std::uint64_t p = trigger;
    for (auto i = len; i > 0;) {
        // Places on the cycle go from 1 to cycle_draws, so this steps back one and wraps: 2
        // becomes 1, and 1 becomes cycle_draws. Stepping before reading leaves out the trigger,
        // which is no letter of the window.
        p = (p + cycle_draws - 2) % cycle_draws + 1;
        const auto code = code_of(jump_ahead(0, p));
        if (is_counted(code)) {
            // The walk goes backwards, so the string fills from its end; draws that are not
            // counted move p but take no place in it.
            s[--i] = letter_symbol(static_cast<unsigned char>(code));
        }
    }
    return lower_letters(s.data(), s.size());
}

// A run stepped block by block until a block of `len` letters spells a
// passage: for the lengths whose windows are too many to keep, and which
// therefore come within a few blocks.
passage_run step_to_passage(const text_index& text, std::uint16_t seed, std::size_t len) {
    // A bound against an endless loop: the caller passes only a length whose windows the run's
    // class is known to hold.
    const auto limit = (period_of(len).repeat_cycles + 1) * cycle_draws;
    std::vector<std::uint8_t> block(len);
    std::uint32_t s = seed;
    std::uint64_t draws = 0, pecks = 0;
    std::size_t filled = 0;
    while (draws < limit) {
        s = next_state(s);
        ++draws;
        const auto code = code_of(s);
        if (!is_counted(code)) {
            continue;
        }
        ++pecks;
        if (filled < len) {
            block[filled++] = letter_symbol(static_cast<unsigned char>(code));
            continue;
        }
        // The block is full, so this counted peck only compares: it is in the totals but not in a
        // block. With len 3, pecks 1 to 3 fill the block, peck 4 compares and pecks 5 to 7 fill
        // the next. A 0 is no letter, so such a block is ruled out before the index is asked.
        if (std::find(block.begin(), block.end(), 0) == block.end() &&
            text.holds(block.data(), len)) {
            return {len, {draws, pecks}, lower_letters(block.data(), len)};
        }
        filled = 0;
    }
    throw std::logic_error("a run never met the windows of its class");
}

// The windows of one length, in the order runs meet them.
struct met_windows {
    std::vector<window> windows;
    meeting_order order;
};

// Complete only for lengths that no stretch has dropped; with windows lacking, a run's first
// meeting could come out too late.
met_windows windows_of(std::size_t len, const std::vector<text_stretch>& stretches,
                       const joined& j) {
    met_windows w;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        for (const auto& e : stretches[s].events) {
            // One event stands for the windows of every length from lo to hi that end at the same
            // peck, all with the same trigger.
            if (e.lo <= len && len <= e.hi) {
                // The window's first peck on the cycle's count: offset 100, end 10 and len 4 give
                // 107, for pecks 107 to 110.
                w.windows.push_back({j.offset[s] + e.end + 1 - len, e.trigger});
            }
        }
    }
    w.order = order_windows(len, w.windows);
    return w;
}

passage_run first_window(const met_windows& w, std::size_t len, std::uint64_t r,
                         std::uint32_t position) {
    const auto [block, at] = first_meeting(w.order, r % cycle_counted);
    // The class was marked as holding a window, so finding none means the marks and the kept
    // windows disagree.
    if (at == none) {
        throw std::logic_error("a class with windows has none kept");
    }
    const auto& win = w.windows[at];
    return {len, reach(len, block, r, position, win.trigger), letters_before(win.trigger, len)};
}

// Which classes of each length hold a window, on the cycle's own counts.
std::vector<std::vector<bool>> classes_met(const std::vector<text_stretch>& stretches,
                                           const joined& j, const class_layout& c,
                                           std::size_t most) {
    std::vector<std::vector<bool>> met(most + 1);
    for (std::size_t len = 1; len <= most; ++len) {
        const auto g = c.g[len];
        met[len].assign(g, false);
        for (std::size_t s = 0; s < stretches.size(); ++s) {
            for (std::uint64_t cls = 0; cls < g; ++cls) {
                const auto bit = c.first_bit[len] + cls;
                if ((stretches[s].marks[bit / 64] >> (bit % 64) & 1u) != 0) {
                    // A stretch marks classes by its own count from 0, so its offset shifts them:
                    // with g 5 and offset 7, its class 4 is the cycle's class (7 + 4) % 5 = 1.
                    met[len][(j.offset[s] + cls) % g] = true;
                }
            }
        }
    }
    return met;
}

// The distinct passages of the longest length, each at its first place in the text.
void gather_longest(text_odds& odds, const text_index& text, const met_windows* w,
                    const std::vector<bool>& has_seed, std::size_t len) {
    std::vector<std::string> found;
    if (w != nullptr) {
        for (const auto& win : w->windows) {
            // Windows in a class without a seed are typed by no run, so they are left out.
            if (has_seed[win.first % w->order.m.g]) {
                found.push_back(letters_before(win.trigger, len));
            }
        }
    } else {
        // Without kept windows the passages come from the runs, which must be filled in by now.
        for (const auto& run : odds.runs) {
            if (run.longest == len) {
                found.push_back(run.passage);
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (auto& p : found) {
        std::vector<std::uint8_t> s(p.size());
        std::transform(p.begin(), p.end(), s.begin(),
                       [](char c) { return letter_symbol(static_cast<unsigned char>(c)); });
        odds.longest_passages.emplace_back(std::move(p), text.first_at(s.data(), s.size()));
    }
    // Different passages of one length cannot begin at the same place, so there are no ties.
    std::sort(odds.longest_passages.begin(), odds.longest_passages.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
}

// A letter the text lacks ends every passage as a byte that is no letter does.
std::array<std::uint8_t, 128> symbols_by_code(const text_index& text) {
    std::array<std::uint8_t, 128> s{};
    for (unsigned c = 0; c < s.size(); ++c) {
        const auto sym = letter_symbol(static_cast<unsigned char>(c));
        // For a text of only a and b, bits 1 and 2 are set, so c, symbol 3, becomes 0.
        s[c] = (text.letters_held() >> sym & 1u) != 0 ? sym : 0;
    }
    return s;
}

} // namespace

text_odds sweep_text(const text_index& text, const machine& on, sweep_progress* progress) {
    const std::size_t parts = std::size_t{on.threads()} * 8;
    // The budget is shared out evenly: 8 threads make 64 stretches, each keeping up to 65536
    // events.
    text_plan plan{text, layout_classes(),     placed_seeds(on),     {},
                   {},   kept_windows / parts, symbols_by_code(text)};
    for (const auto& p : plan.seeds) {
        plan.seed_positions.push_back(p.position);
    }
    plan.walk = {on.kernel().classify, plan.seed_positions};
    auto stretches = cut_cycle<text_stretch>(parts);
    if (progress != nullptr) {
        progress->parts = parts;
    }
    on.run(parts, [&](std::size_t i) {
        walk_text_stretch(plan, stretches[i]);
        if (progress != nullptr) {
            ++progress->done;
        }
    });
    const auto j = join_stretches(stretches, plan.seeds.size());

    std::size_t most = 0, kept_from = 1;
    for (const auto& s : stretches) {
        most = std::max(most, s.most);
        // A length is usable only if every stretch kept it, so the highest bound counts: 1, 1 and
        // 3 leave lengths 1 and 2 to stepping.
        kept_from = std::max(kept_from, s.record_from);
    }
    text_odds odds;
    odds.windows.assign(most + 1, 0);
    odds.starts.assign(most + 1, 0);
    for (const auto& s : stretches) {
        std::int64_t sum = 0;
        for (auto len = most; len >= 1; --len) {
            // Entries in ends are differences, summed from the longest down: windows of lengths 3
            // to 5 at one peck add 1 at 5 and take 1 at 2, so the sum is 1 for 5, 4 and 3 and 0
            // below.
            sum += s.ends[len];
            odds.windows[len] += static_cast<std::uint64_t>(sum);
        }
    }
    const auto met = classes_met(stretches, j, plan.classes, most);
    odds.runs.resize(seed_count);
    for (std::size_t p = 0; p < plan.seeds.size(); ++p) {
        const auto r = j.r[p] % cycle_counted;
        auto& run = odds.runs[plan.seeds[p].seed];
        for (std::size_t len = 1; len <= most; ++len) {
            if (met[len][r % plan.classes.g[len]]) {
                ++odds.starts[len];
                // Lengths rise, so the last one met stays. Each has its own classes, so a run may
                // meet a length and miss a shorter one.
                run.longest = len;
            }
        }
    }

    // Each run's first block of its longest length.
    std::vector<std::size_t> lengths;
    for (const auto& run : odds.runs) {
        if (run.longest != 0) {
            lengths.push_back(run.longest);
        }
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    std::vector<met_windows> kept(lengths.size());
    on.run(lengths.size(), [&](std::size_t i) {
        // Shorter lengths keep an empty entry, so that kept still lines up with lengths.
        if (lengths[i] >= kept_from) {
            kept[i] = windows_of(lengths[i], stretches, j);
        }
    });
    on.run_each(plan.seeds.size(), 256, [&](std::size_t p) {
        const auto& seed = plan.seeds[p];
        auto& run = odds.runs[seed.seed];
        if (run.longest == 0) {
            return;
        }
        const auto len = run.longest;
        if (len < kept_from) {
            // Both ways give the run's first block of this length, so where the bound falls does
            // not change the answer.
            run = step_to_passage(text, seed.seed, len);
            return;
        }
        const auto which = static_cast<std::size_t>(
            std::lower_bound(lengths.begin(), lengths.end(), len) - lengths.begin());
        run = first_window(kept[which], len, j.r[p], seed.position);
    });

    if (!lengths.empty()) {
        // This can be less than most, which also counts windows that no run meets.
        const auto len = lengths.back();
        std::vector<bool> has_seed(plan.classes.g[len], false);
        for (auto r : j.r) {
            has_seed[r % cycle_counted % plan.classes.g[len]] = true;
        }
        gather_longest(odds, text, len >= kept_from ? &kept.back() : nullptr, has_seed, len);
    }
    return odds;
}

} // namespace pecksim::analysis

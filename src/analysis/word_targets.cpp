/*
 * Builds the table with which a walk can follow all the targets at once, one lookup per character.
 * The sorted texts become a trie, laid out breadth first, and the trie an Aho-Corasick automaton
 * whose failure links are worked into a full table of transitions. The states are then renumbered
 * so that those where a target ends come last, and comparing a row with output_rows tells them
 * apart.
 */
#include "analysis/word_targets.hpp"

#include <stdexcept>

#include "analysis/count_bits.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis::word_parts {

namespace {

bool has(const trie_node& n, unsigned code) {
    return ((n.codes[code >> 6] >> (code & 63)) & 1u) != 0;
}

// Children lie together in order of code, so a child's place is the number of lower codes present;
// `code` must itself be present. With codes 48, 50 and 97, the child for 97 is first_child + 2.
std::uint32_t child(const trie_node& n, unsigned code) {
    auto below = [](std::uint64_t bits, unsigned b) {
        return sliced_bits::count(bits & ((std::uint64_t{1} << b) - 1));
    };
    auto rank = code < 64 ? below(n.codes[0], code)
                          : sliced_bits::count(n.codes[0]) + below(n.codes[1], code - 64);
    return n.first_child + rank;
}

// Numbers the states anew, in breadth-first `order`, those where a target
// ends after all the others, and has each entry of `next` name its row. In
// place, a cycle of the renumbering at a time: the table is most of the
// sweep's memory. `spare` is free to take the new numbers.
void last_the_outputs(automaton& a, const std::vector<std::uint32_t>& order,
                      std::vector<std::uint32_t>& spare) {
    auto ends = [&](std::uint32_t u) {
        return a.states[u].entry != none || a.states[u].output != 0;
    };
    auto& renamed = spare;
    // The root comes first in the order and ends no target, so it is named 0 again, and an output
    // of 0 still means none.
    std::uint32_t named = 0;
    for (bool outputs : {false, true}) {
        if (outputs) {
            a.output_rows = static_cast<std::uint32_t>(named * a.width);
        }
        for (auto u : order) {
            if (ends(u) == outputs) {
                renamed[u] = named++;
            }
        }
    }
    for (auto& to : a.next) {
        to = static_cast<std::uint32_t>(renamed[to] * a.width);
    }
    for (auto& st : a.states) {
        st.output = renamed[st.output];
    }
    const auto width = static_cast<std::ptrdiff_t>(a.width);
    auto row = [&](std::size_t u) {
        return a.next.begin() + static_cast<std::ptrdiff_t>(u) * width;
    };
    std::vector<std::uint32_t> carried(a.width);
    std::vector<bool> placed(renamed.size());
    for (std::size_t u = 0; u < renamed.size(); ++u) {
        if (placed[u]) {
            continue;
        }
        std::copy(row(u), row(u) + width, carried.begin());
        auto state = a.states[u];
        // Each turn puts the carried row in its new place and picks up the one it displaces. If 1
        // becomes 3, 3 becomes 2 and 2 becomes 1, the last turn fills row 1, whose old content was
        // carried off first.
        for (auto at = u; !placed[at];) {
            placed[at] = true;
            const std::size_t to = renamed[at];
            std::swap_ranges(carried.begin(), carried.end(), row(to));
            std::swap(state, a.states[to]);
            at = to;
        }
    }
}

} // namespace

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
        // Copied, not referenced, since the push_back below may move the list.
        auto [lo, hi, depth, node] = todo[next];
        // A text that ends at this depth sorts before its extensions, and the texts are distinct,
        // so at most one ends here, at lo.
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

fold_table folding() {
    fold_table f{};
    for (int c = 0; c < 128; ++c) {
        f[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(compared_case(c));
    }
    return f;
}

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
    // Codes in no target share symbol 0, whose column stays 0 and so leads back to the root.
    for (unsigned c = 0; c < 128; ++c) {
        a.symbol[c] = of_folded[fold[c]];
    }
    const auto states = trie.size();
    // Rows are named by state times width in 32 bits, and must stay below none.
    if (states * a.width >= none) {
        throw std::length_error("too many targets for one walk over the cycle");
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
            // A missing child takes the transition of the fail state, which is shallower and so
            // has its row complete. With "abc" and "bcd", the state abc goes on d where bc does,
            // to bcd.
            if (!has(trie[u], c)) {
                to = u == 0 ? 0 : a.next[fail[u] * a.width + sym];
                continue;
            }
            auto v = child(trie[u], c);
            fail[v] = u == 0 ? 0 : a.next[fail[u] * a.width + sym];
            a.states[v].depth = a.states[u].depth + 1;
            to = v;
            order.push_back(v);
        }
    }
    for (std::size_t at = 1; at < order.size(); ++at) {
        const auto v = order[at];
        const auto f = fail[v];
        // Links to the longest proper suffix that is a target, so that following outputs down to 0
        // names all that end here. With "xabc" and "abc", xabc leads to abc.
        a.states[v].output = trie[f].entry != none ? f : a.states[f].output;
    }
    last_the_outputs(a, order, fail);
    return a;
}

} // namespace pecksim::analysis::word_parts

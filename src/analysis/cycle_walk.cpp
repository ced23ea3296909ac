#include "analysis/cycle_walk.hpp"

#include <numeric>
#include <stdexcept>

#include "simulation/peckers.hpp"

namespace pecksim::analysis {

namespace {

// Counts alone: the walk notes the queried positions.
struct counting {
    static constexpr walk_codes codes = walk_codes::none;
    static constexpr bool runs_past_end = false;
    bool pecks(const walked_batch& /*b*/, std::uint32_t /*from*/, std::uint32_t /*to*/) {
        return true;
    }
};

// Queries in the order of `through`, by its two 16-bit halves: the windows
// that come close are queried by the hundred thousand. Queries through the
// same draw get the same count, so their order among themselves is free.
void sort_by_through(std::vector<count_query>& queries) {
    std::vector<count_query> other(queries.size());
    for (unsigned shift : {0u, 16u}) {
        std::vector<std::size_t> at(half_values + 1);
        for (const auto& q : queries) {
            ++at[((q.through >> shift) & 0xffffu) + 1];
        }
        std::partial_sum(at.begin(), at.end(), at.begin());
        for (const auto& q : queries) {
            other[at[(q.through >> shift) & 0xffffu]++] = q;
        }
        queries.swap(other);
    }
}
} // namespace

void check_whole_cycle(std::uint64_t counted) {
    if (counted != cycle_counted) {
        throw std::logic_error("the walk did not cover the cycle");
    }
}

void join_noted(joined& j, std::size_t s, const stretch& st, std::size_t noted) {
    if (st.first_noted < j.r.size() || j.r.size() + st.noted_r.size() > noted) {
        throw std::logic_error("the sweep placed a seed twice");
    }
    if (st.first_noted > j.r.size()) {
        throw std::logic_error("the sweep did not place every seed");
    }
    for (auto r : st.noted_r) {
        j.r.push_back(j.offset[s] + r);
    }
}

void check_all_noted(const joined& j, std::size_t noted) {
    if (j.r.size() != noted) {
        throw std::logic_error("the sweep did not place every seed");
    }
}

batch_walk::batch_walk(classify_fn classify, std::uint32_t state) : classify(classify) {
    seed_lanes(lanes, state);
}

std::vector<std::uint64_t> count_through(std::vector<count_query> queries, const machine& on) {
    sort_by_through(queries);
    std::vector<std::uint32_t> through(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        through[i] = queries[i].through;
    }
    const walk_plan plan{on.kernel().classify, through};
    auto stretches = cut_cycle(on.tasks());
    on.run(stretches.size(), [&](std::size_t i) {
        counting work;
        walk_stretch(plan, stretches[i], work);
    });
    const auto j = join_stretches(stretches, queries.size());
    std::vector<std::uint64_t> counts(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        counts[queries[i].id] = j.r[i];
    }
    return counts;
}

} // namespace pecksim::analysis

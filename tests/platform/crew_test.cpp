// The pecking threads: tasks reach the owner in order, one slot each, and
// between runs the threads sit parked, taking no signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/crew.hpp"

namespace pecksim::platform {
namespace {

// The ids of this process's threads.
std::set<std::string> threads_now() {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                ids.insert(e->d_name);
            }
        }
        closedir(d);
    }
    return ids;
}

// The threads a crew of `n` started: those that came with it.
std::vector<std::string> started_with(const std::set<std::string>& before) {
    std::vector<std::string> ids;
    for (const auto& id : threads_now()) {
        if (before.count(id) == 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::string task_file(const std::string& id, const char* name) {
    std::ifstream f(std::string("/proc/self/task/") + id + "/" + name);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// The thread's state letter and the clock ticks it has run, from its stat line.
struct run_state {
    char state;
    unsigned long long ticks;
};

run_state state_of(const std::string& id) {
    auto stat = task_file(id, "stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    run_state s{};
    std::string skip;
    rest >> s.state;
    for (int field = 4; field <= 13; ++field) {
        rest >> skip;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    rest >> user >> system;
    s.ticks = user + system;
    return s;
}

// What one task leaves in its slot: which task ran there.
struct ledger {
    std::vector<std::uint64_t> slot_task;
    std::vector<int> runs; // per task, how often it ran
};

void note(void* ctx, std::uint64_t task, std::size_t slot) {
    auto& l = *static_cast<ledger*>(ctx);
    l.slot_task[slot] = task;
    if (task < l.runs.size()) {
        ++l.runs[task];
    }
}

// Three runs of 500 tasks, each taken in order from its own slot.
void expect_tasks_in_order(crew& c) {
    ASSERT_GE(c.slots(), std::size_t{c.size()});
    ledger l{std::vector<std::uint64_t>(c.slots()), std::vector<int>(1000)};
    for (int run = 0; run < 3; ++run) {
        std::fill(l.runs.begin(), l.runs.end(), 0);
        c.start(note, &l);
        for (std::uint64_t t = 0; t < 500; ++t) {
            while (!c.wait_done(t, std::chrono::microseconds(1000))) {
            }
            ASSERT_EQ(l.slot_task[t % c.slots()], t);
            c.release(t);
        }
        c.stop();
        // Each task taken ran once; past them, only a ring of slots can have begun.
        for (std::uint64_t t = 0; t < l.runs.size(); ++t) {
            int most = t < 500 + c.slots() ? 1 : 0;
            if (t < 500) {
                ASSERT_EQ(l.runs[t], 1) << "task " << t;
            } else {
                ASSERT_LE(l.runs[t], most) << "task " << t;
            }
        }
    }
}

TEST(Crew, TasksReachTheOwnerInOrderEachFromItsSlot) {
    for (unsigned n : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(n) + " threads");
        crew c{n};
        ASSERT_EQ(c.size(), n);
        expect_tasks_in_order(c);
    }
}

// A system that gives `left` threads and then fails as std::thread fails.
template <class Failure> thread_starter giving(unsigned& left, Failure failure) {
    return [&left, failure](std::function<void()> body) {
        if (left == 0) {
            throw failure;
        }
        --left;
        return std::thread(std::move(body));
    };
}

bool blocked_here(int sig) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

TEST(Crew, IsTheThreadsTheSystemGaveDownToNone) {
    const std::system_error no_more(EAGAIN, std::generic_category(), "pthread_create");
    for (unsigned given : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(given) + " of 4 threads given");
        for (bool out_of_memory : {false, true}) {
            auto before = threads_now();
            unsigned left = given;
            crew c = out_of_memory ? crew{4, giving(left, std::bad_alloc())}
                                   : crew{4, giving(left, no_more)};
            EXPECT_EQ(c.size(), given);
            EXPECT_EQ(started_with(before).size(), std::size_t{given});
            EXPECT_FALSE(blocked_here(SIGINT)) << "the owner takes its signals again";
            if (given == 0) {
                EXPECT_EQ(c.slots(), 0u) << "the owner pecks alone";
            } else {
                expect_tasks_in_order(c);
            }
        }
    }
}

TEST(Crew, OfNoThreadsStartsNone) {
    auto before = threads_now();
    crew c{0};
    EXPECT_EQ(c.size(), 0u);
    EXPECT_TRUE(started_with(before).empty());
}

TEST(Crew, ThreadsTakeNoSignals) {
    auto before = threads_now();
    crew c{3};
    auto ids = started_with(before);
    ASSERT_EQ(ids.size(), 3u);
    for (const auto& id : ids) {
        auto status = task_file(id, "status");
        auto at = status.find("SigBlk:");
        ASSERT_NE(at, std::string::npos);
        auto blocked = std::stoull(status.substr(at + 7), nullptr, 16);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGPIPE, SIGCHLD}) {
            EXPECT_NE(blocked >> (sig - 1) & 1u, 0u) << "signal " << sig << " thread " << id;
        }
    }
}

void busy_task(void*, std::uint64_t, std::size_t) {
    volatile std::uint32_t s = 1;
    for (int i = 0; i < 100000; ++i) {
        s = s * 22695477u + 1u;
    }
}

TEST(Crew, AfterStopEveryThreadIsParkedAndRunsNoMore) {
    auto before = threads_now();
    crew c{4};
    auto ids = started_with(before);
    ASSERT_EQ(ids.size(), 4u);
    c.start(busy_task, nullptr);
    for (std::uint64_t t = 0; t < 40; ++t) {
        while (!c.wait_done(t, std::chrono::microseconds(1000))) {
        }
        c.release(t);
    }
    c.stop();
    // Each thread goes to sleep on its condition variable: it is not
    // running, and however long it is left its run time does not grow.
    std::vector<run_state> parked;
    for (const auto& id : ids) {
        run_state s{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            s = state_of(id);
            if (s.state == 'S' || std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(s.state, 'S') << "thread " << id;
        parked.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto s = state_of(ids[i]);
        EXPECT_EQ(s.state, 'S') << "thread " << ids[i];
        EXPECT_EQ(s.ticks, parked[i].ticks) << "thread " << ids[i];
    }
}

} // namespace
} // namespace pecksim::platform

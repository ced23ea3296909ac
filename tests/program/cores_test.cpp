// The program pecks on every core its affinity mask allows, and on one core
// with no pecking threads at all; either way its figures are the same.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "support/process.hpp"
#include "transcript.hpp"

namespace pecksim::testing {
namespace {

const std::vector<std::string> plain_locale = {"LANG=C", "LC_ALL=C"};

// Children started while it lives inherit a mask of `cores` of this thread's
// cores (all of them for 0).
class affinity {
  public:
    explicit affinity(int cores) {
        sched_getaffinity(0, sizeof found, &found);
        if (cores == 0) {
            return;
        }
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
            if (CPU_ISSET(cpu, &found)) {
                CPU_SET(cpu, &few);
                ++kept;
            }
        }
        sched_setaffinity(0, sizeof few, &few);
    }
    ~affinity() { sched_setaffinity(0, sizeof found, &found); }
    affinity(const affinity&) = delete;
    affinity& operator=(const affinity&) = delete;

    static int now() {
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        return CPU_COUNT(&set);
    }

  private:
    cpu_set_t found;
};

int threads_of(int pid) {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

TEST(Cores, PeckingThreadsFollowTheAffinityMask) {
    // The main thread and the keyboard's reader; under an emulator its own
    // threads too, as many as the one-core run shows.
    int base = 2;
    for (int cores : {1, 2, 0}) {
        affinity mask(cores);
        int usable = affinity::now();
        SCOPED_TRACE(std::to_string(usable) + " cores");
        pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
        pty.expect("(Y/N)\r\n");
        pty.send("n");
        pty.expect(tty_menu_end);
        if (usable == 1 && under_emulator()) {
            base = threads_of(pty.child());
            EXPECT_GE(base, 2);
        }
        // And one pecking thread per core when there is more than one.
        EXPECT_EQ(threads_of(pty.child()), base + (usable > 1 ? usable : 0));
        pty.send("0");
        pty.expect("pecks per second  = ");
        pty.wait();
    }
}

// A four-letter block the typist seeded at `now` types as its block number
// `block`: as a target it matches there or before.
std::string block_typed(std::int32_t now, std::size_t block) {
    words typist(now);
    std::string text;
    for (std::size_t peck = 0; text.size() < 4;) {
        if (typist.GetPeck() != 0) {
            if (peck / 5 == block && peck % 5 < 4) {
                text += static_cast<char>(typist.ch);
            }
            ++peck;
        }
    }
    return text;
}

constexpr std::int32_t at = 1000000;

TEST(Cores, AMatchFoundByThePeckingThreadsHasTheReferenceCount) {
    // Past the lead of a few million draws that the main thread pecks alone.
    auto target = block_typed(at, 2000000);
    auto pecks = pecks_to_match(at, target.c_str());
    ASSERT_GT(pecks, 8000000u);
    auto input = "y\n" + target + "\n";
    for (int cores : {0, 1}) {
        affinity mask(cores);
        SCOPED_TRACE(std::to_string(affinity::now()) + " cores, target " + target);
        auto run = run_piped(
            PECKSIM_FIXED_CLOCK_BINARY,
            {.env = {"PECKSIM_TEST_CLOCK=" + std::to_string(at)}, .input = input.c_str()});
        EXPECT_NE(run.out.find("word matched in " + std::to_string(pecks) + " trys.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(exit_status(run), 0);
    }
}

// Whether every thread of the process is asleep; threads just woken or just
// done take a moment to get there, on a loaded machine a long one, so look
// for a while.
bool all_come_to_sleep(int pid) {
    auto dir = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        bool asleep = true;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') {
                    continue;
                }
                std::ifstream f(dir + "/" + e->d_name + "/stat");
                std::string stat((std::istreambuf_iterator<char>(f)), {});
                auto close = stat.rfind(')');
                asleep = asleep && close != std::string::npos && stat.size() > close + 2 &&
                         stat[close + 2] == 'S';
            }
            closedir(d);
        }
        if (asleep) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Cores, PeckingThreadsSleepAtTheQuestionAndInTheWaitAfterAMatch) {
    auto target = block_typed(at, 2000000);
    pty_session pty(PECKSIM_FIXED_CLOCK_BINARY,
                    {.env = {"LANG=C", "LC_ALL=C", "PECKSIM_TEST_CLOCK=" + std::to_string(at)}});
    pty.expect("(Y/N)\r\n");
    EXPECT_TRUE(all_come_to_sleep(pty.child())) << "at the question";
    pty.send("y");
    pty.expect("enter string to search for. \r\n");
    ASSERT_TRUE(becomes(pty, in_line_mode));
    pty.send(target + "\n");
    pty.expect("pecks per second  = ");
    pty.expect("\r\n");
    EXPECT_TRUE(all_come_to_sleep(pty.child())) << "in the wait after the match";
    pty.send("x");
    EXPECT_TRUE(WIFEXITED(pty.wait()));
}

} // namespace
} // namespace pecksim::testing

// The program pecks on every core its affinity mask allows, and on one core
// with no pecking threads at all; either way its figures are the same.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <string>

#include "process.hpp"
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
    for (int cores : {0, 1, 2}) {
        affinity mask(cores);
        int usable = affinity::now();
        SCOPED_TRACE(std::to_string(usable) + " cores");
        pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
        pty.expect("(Y/N)\r\n");
        pty.send("n");
        pty.expect(tty_menu_end);
        // The main thread and the keyboard's reader, and one pecking thread per
        // core when there is more than one.
        EXPECT_EQ(threads_of(pty.child()), 2 + (usable > 1 ? usable : 0));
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

TEST(Cores, AMatchFoundByThePeckingThreadsHasTheReferenceCount) {
    // Well past the first million draws, which the main thread pecks alone.
    constexpr std::int32_t at = 1000000;
    auto target = block_typed(at, 400000);
    auto pecks = pecks_to_match(at, target.c_str());
    ASSERT_GT(pecks, 1000000u);
    auto input = "y\n" + target + "\n";
    for (int cores : {0, 1}) {
        affinity mask(cores);
        SCOPED_TRACE(std::to_string(affinity::now()) + " cores, target " + target);
        auto run = run_piped(PECKSIM_FIXED_CLOCK_BINARY, input.c_str(),
                             {"PECKSIM_TEST_CLOCK=" + std::to_string(at)});
        EXPECT_NE(run.out.find("word matched in " + std::to_string(pecks) + " trys.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(exit_code(run), 0);
    }
}

} // namespace
} // namespace pecksim::testing

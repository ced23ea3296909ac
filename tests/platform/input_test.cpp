// The one reader of standard input, on a pipe: keys and the word in one order,
// the end of input as a state, and reads that signals interrupt.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <istream>
#include <string>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/input.hpp"
#include "platform/terminal.hpp"
#include "platform/word_reader.hpp"

namespace pecksim::platform {
namespace {

// fds[0] is the end the reader gets and fds[1] the end the test writes to. A descriptor of -1 is
// already closed, which keeps TearDown from closing the write end a second time after end_input().
class Pipe : public ::testing::Test {
  protected:
    int fds[2] = {-1, -1};
    void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
    void TearDown() override {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void put(const std::string& text) {
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Closing the only write end is what makes the end of input: bytes still in the pipe are read
    // first, and then a read returns 0.
    void end_input() {
        close(fds[1]);
        fds[1] = -1;
    }
};

// Bytes written to the pipe reach the reader within a while, on a loaded
// machine a long one.
bool becomes_waiting(input& keys) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!keys.waiting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return keys.waiting();
}

// Without the thread, what is in the pipe is found within some key tests.
bool waits_within(input& keys, int tests) {
    bool seen = false;
    for (int i = 0; i < tests && !seen; ++i) {
        seen = keys.waiting();
    }
    return seen;
}

TEST_F(Pipe, BytesArriveInOrderAndTheEndStays) {
    input keys(fds[0]);
    put("a\xff\n");
    end_input();
    EXPECT_EQ(keys.peek(), 'a');
    EXPECT_EQ(keys.next(), 'a');
    // As a signed char, 0xff would be -1 and could not be told from the end of input.
    EXPECT_EQ(keys.next(), 0xff) << "codes come as 0 to 255";
    EXPECT_EQ(keys.next(), '\n');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(keys.next(), -1);
        EXPECT_TRUE(keys.at_end());
        EXPECT_FALSE(keys.waiting());
    }
}

TEST_F(Pipe, TheKeyTestNeitherBlocksNorConsumes) {
    input keys(fds[0]);
    keys.start();
    EXPECT_FALSE(keys.waiting());
    put("xy");
    ASSERT_TRUE(becomes_waiting(keys));
    EXPECT_TRUE(keys.waiting());
    EXPECT_EQ(keys.next(), 'x');
    EXPECT_EQ(keys.next(), 'y');
    EXPECT_FALSE(keys.waiting());
    end_input();
    EXPECT_EQ(keys.next(), -1) << "a read at the end returns at once";
    EXPECT_FALSE(keys.waiting());
}

// Stands in for a system out of threads, failing as std::thread does. start() has to absorb the
// exception, or the test would end there.
std::thread refused(std::function<void()>) {
    throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
}

TEST_F(Pipe, WithoutAThreadTheKeyTestReadsForItself) {
    input keys(fds[0], refused);
    keys.start();
    EXPECT_FALSE(keys.waiting());
    put("xy");
    ASSERT_TRUE(waits_within(keys, 100));
    EXPECT_EQ(keys.next(), 'x');
    EXPECT_EQ(keys.next(), 'y');
    // The pipe is empty but still open, so a key test that made a blocking read would hang here.
    EXPECT_FALSE(waits_within(keys, 100));
    put("z");
    ASSERT_TRUE(waits_within(keys, 100));
    EXPECT_EQ(keys.next(), 'z');
    end_input();
    // A pipe whose writer has closed counts as ready to read but gives no byte, so readiness alone
    // must not be reported as a key.
    EXPECT_FALSE(waits_within(keys, 100)) << "the end is no key";
    EXPECT_EQ(keys.next(), -1);
}

TEST_F(Pipe, TheWordLeavesWhatFollowsItToTheKeys) {
    terminal term(fds[0]);
    input keys(fds[0]);
    word_reader reader(keys, term);
    std::istream in(&reader);
    put("  \thello world");
    end_input();
    char word[500];
    // Limits the word to 499 characters and the terminating NUL. Extraction stops at the space
    // without taking it, so the rest must begin with " world"'s space.
    in.width(sizeof word);
    ASSERT_TRUE(in >> word);
    EXPECT_STREQ(word, "hello");
    keys.start();
    std::string rest;
    for (int c = keys.next(); c >= 0; c = keys.next()) {
        rest += static_cast<char>(c);
    }
    EXPECT_EQ(rest, " world");
}

// An ignored signal would not interrupt the read, and SIGALRM's default action would end the
// process, so an empty handler is needed.
extern "C" void ignore_alarm(int) {}

TEST_F(Pipe, AnInterruptedReadIsTriedAgain) {
    struct sigaction act = {};
    act.sa_handler = ignore_alarm;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0; // no restart: the read itself sees EINTR
    struct sigaction old = {};
    sigaction(SIGALRM, &act, &old);
    itimerval tick = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &tick, nullptr);

    input keys(fds[0]);
    // next() blocks this thread, so another one has to write the byte. With an alarm every 20 ms
    // and the byte after 200 ms, about ten alarms come due first.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        put("k");
    });
    int first = keys.next();
    late.join();

    // The timer is stopped before the old handler returns; a later tick could otherwise meet the
    // default action and end the process.
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(first, 'k');
    EXPECT_FALSE(keys.at_end());
}

} // namespace
} // namespace pecksim::platform

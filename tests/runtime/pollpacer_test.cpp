// The pace of readKey on the fake host's virtual clock: the clock moves only
// when the runtime waits or when a test lets time pass for a poll's own
// cost, so the schedule can be checked to the microsecond.

#include "base/Error.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/PollPacer.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/FakeHost.h"
#include "support/LoggedWaves.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kalmira {
namespace {

constexpr long long kAheadUs = PollPacer::kSleepAheadUs;
constexpr long long kLookUs = PollPacer::kLookUs;

// A key handler: the key's text lands in the slot.
std::function<void()> typed(char key)
{
    return [key] { keyBuffer = std::string(1, key); };
}

class PollPacerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyBuffer.clear();
        runAborted = false;
        // As the window does: only posted calls are known to wait.
        host.tellsWaiting = true;
    }
    void TearDown() override { keyBuffer.clear(); }

    // Polls, each costing quarterUsEach quarters of a microsecond of real
    // time; returns the first key read, if any, and stops there.
    std::string poll(long long count, long long quarterUsEach = 0)
    {
        for (long long i = 0; i < count; ++i) {
            ++polled;
            owedQuarters_ += quarterUsEach;
            host.advanceUs(owedQuarters_ / 4);
            owedQuarters_ %= 4;
            std::string key = readKey();
            if (!key.empty())
                return key;
        }
        return {};
    }

    test::FakeHost host;
    long long polled = 0;

private:
    long long owedQuarters_ = 0;
};

TEST_F(PollPacerTest, PollsKeepTheirScheduleAndWaitOnlyWhenAhead)
{
    constexpr long long kPolls = 200000;
    const struct {
        const char* machine;
        long long quarterUsAPoll;
        long long expectedUs; // from the first poll to the last
        bool waits;
    } cases[] = {
        {"far faster than the schedule", 0, kPolls, true},
        {"twice as fast", 2, kPolls, true},
        {"as fast", 4, kPolls, false},
        {"slower", 8, 2 * kPolls, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        restartPollSchedule();
        host.pacedWaits.clear();
        host.pumps = 0;
        const long long from = host.clockUs();
        poll(kPolls, c.quarterUsAPoll);
        const long long took = host.clockUs() - from;

        // At most a millisecond ahead at the end, never behind.
        EXPECT_GE(took, c.expectedUs - kAheadUs - PollPacer::kLookPolls);
        EXPECT_LE(took, c.expectedUs);
        EXPECT_EQ(!host.pacedWaits.empty(), c.waits);
        for (long long us : host.pacedWaits)
            EXPECT_GT(us, kAheadUs) << "a wait only when ahead by more than a millisecond";
        // The messages are handled every few polls, not on every poll.
        EXPECT_LT(host.pumps, kPolls / 32);
        EXPECT_GT(host.pumps, kPolls / (2 * PollPacer::kLookPolls));
    }
}

TEST_F(PollPacerTest, TheProgramsWaitsAreNotMadeUpButOtherLagIs)
{
    // Before the gap, and after it: enough to make up the longest lag that
    // is made up.
    constexpr long long kBefore = 50000;
    constexpr long long kAfter = 300000;
    constexpr long long kPolls = kBefore + kAfter;
    test::LoggedWaves waves{"snd13", "click15"};
    setSoundWaves(&waves);
    deviceSounds = true;
    const struct {
        const char* gap;
        std::function<void(test::FakeHost&)> wait;
        long long expectedUs; // of both stretches of polls and the gap
    } cases[] = {
        // What the program waits for lengthens its step, however short.
        {"a step's tone", [](test::FakeHost&) { snd({700}, 30, 3); }, 30000 + kPolls},
        {"a spoken print",
         [](test::FakeHost& h) {
             printText("x", 0);
             h.advanceUs(900000);
         },
         900000 + kPolls},
        {"a spoken number",
         [](test::FakeHost& h) {
             printNumber(1, 600);
             h.advanceUs(4000);
         },
         4000 + kPolls},
        {"a click",
         [](test::FakeHost& h) {
             click(15);
             h.advanceUs(10000);
         },
         10000 + kPolls},
        // Time the program did not ask for (a late wake-up, a core taken by
        // other processes) is owed and caught up...
        {"a late wake-up", [](test::FakeHost& h) { h.advanceUs(3000); }, kPolls},
        {"a core busy elsewhere", [](test::FakeHost& h) { h.advanceUs(200000); }, kPolls},
        // ... unless it is too long to make up in a burst.
        {"a long stall", [](test::FakeHost& h) { h.advanceUs(400000); }, 400000 + kPolls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        restartPollSchedule();
        const long long from = host.clockUs();
        poll(kBefore);
        c.wait(host);
        poll(kAfter);
        const long long took = host.clockUs() - from;
        EXPECT_GE(took, c.expectedUs - 2 * kAheadUs - PollPacer::kLookPolls);
        EXPECT_LE(took, c.expectedUs);
    }
    setSoundWaves(nullptr);
}

TEST_F(PollPacerTest, InputEndsAWaitAtOnceAndIsReadByThatPoll)
{
    restartPollSchedule();
    const long long start = host.clockUs();
    const long long keyAt = start + 20500;
    host.inputAt(keyAt, typed('x'));
    EXPECT_EQ(poll(100000), "x");
    EXPECT_EQ(host.clockUs(), keyAt) << "the poll that waited returned the key as it came";
    EXPECT_GT(polled, 20500) << "the polls were ahead";

    // The schedule goes on where it was: the key cost the polls no time.
    poll(20000);
    EXPECT_LE(host.clockUs() - start, polled);
    EXPECT_GE(host.clockUs() - start, polled - kAheadUs - PollPacer::kLookPolls);
}

TEST_F(PollPacerTest, PostedCallsAreHandledByTheNextPoll)
{
    restartPollSchedule();
    for (int i = 0; i < 40; ++i) {
        poll(7);
        host.postToUiThread(typed('b'));
        ASSERT_EQ(readKey(), "b") << "after " << polled << " polls";
    }
    // Two keys before one poll: the later is read.
    host.postToUiThread(typed('1'));
    host.postToUiThread(typed('2'));
    EXPECT_EQ(readKey(), "2");
    EXPECT_EQ(readKey(), "");
}

TEST_F(PollPacerTest, InputTheHostCannotSeeWaitsNoLongerThanALook)
{
    const struct {
        const char* polls;
        long long quarterUsAPoll;
        bool fastBefore; // the looks had spaced out for fast polls
    } cases[] = {
        {"a slow machine", 12, false},
        // A BASIC program that computes between its INKEY$.
        {"a program working between polls", 400, false},
        {"a program working long between polls", 8000, false},
        {"a program that begins to work between polls", 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polls);
        restartPollSchedule();
        if (c.fastBefore)
            poll(5000);
        host.pacedWaits.clear();
        poll(c.fastBefore ? 200 : 5000, c.quarterUsAPoll);
        // Right after a look: the worst moment for input.
        for (const int pumps = host.pumps; host.pumps == pumps;)
            poll(1, c.quarterUsAPoll);
        const long long keyAt = host.clockUs() + 1;
        host.inputAt(keyAt, typed('k'));
        EXPECT_EQ(poll(1000000, c.quarterUsAPoll), "k");
        EXPECT_LE(host.clockUs() - keyAt, kLookUs + c.quarterUsAPoll / 4);
        EXPECT_TRUE(host.pacedWaits.empty()) << "behind the schedule nothing waits";
    }
}

TEST_F(PollPacerTest, AClosedWindowEndsTheRunAtTheNextLook)
{
    restartPollSchedule();
    const long long closedAt = host.clockUs() + 3000;
    host.inputAt(closedAt, [] { runAborted = true; });
    EXPECT_THROW(poll(100000), RunAborted);
    EXPECT_EQ(host.clockUs(), closedAt);
    runAborted = false;
}

} // namespace
} // namespace kalmira

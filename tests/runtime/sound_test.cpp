#include "base/Error.h"
#include "base/Host.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/FakeHost.h"
#include "support/LoggedWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalmira {
namespace {

class SoundCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSoundWaves(&waves);
        deviceSounds = true;
        soundVolume = -2000;
        lastTimbre = 1;
        lastDuration = 1;
        soundWait = false;
    }
    void TearDown() override
    {
        setSoundWaves(nullptr);
        deviceSounds = true;
        soundVolume = 0;
    }
    test::FakeHost host;
    test::LoggedWaves waves{"snd11", "snd13", "snd23", "snd33", "snd43", "click15"};
};

TEST_F(SoundCommandsTest, ChordStartsEveryVoiceThenWaitsForTheTimerThenStops)
{
    snd({800, 808, 816, 824}, 20, 3);
    EXPECT_EQ(waves.log, (std::vector<std::string>{
                             "snd13 looped 1", "snd13 rate 51200", "snd13 volume -2000", "snd13 play",
                             "snd23 looped 1", "snd23 rate 51712", "snd23 volume -2000", "snd23 play",
                             "snd33 looped 1", "snd33 rate 52224", "snd33 volume -2000", "snd33 play",
                             "snd43 looped 1", "snd43 rate 52736", "snd43 volume -2000", "snd43 play",
                             "snd13 stop",     "snd23 stop",       "snd33 stop",         "snd43 stop"}));
    EXPECT_EQ(host.timers, std::vector<int>{20});
    EXPECT_EQ(host.clockMs, 20);
    EXPECT_FALSE(soundWait);
}

TEST_F(SoundCommandsTest, OutOfRangeTimbreAndDurationRepeatTheLastOnes)
{
    snd({440}, 200, 3);
    waves.log.clear();
    snd({440}, -1, 12);
    EXPECT_EQ(waves.log.front(), "snd13 looped 1");
    EXPECT_EQ(host.timers.back(), 200);
    EXPECT_EQ(lastTimbre, 3);
    EXPECT_EQ(lastDuration, 200);
}

TEST_F(SoundCommandsTest, IntegerPartsAndTheZeroFrequency)
{
    snd({0}, 50.9, 1.7);
    EXPECT_EQ(waves.log[1], "snd11 rate 128");
    EXPECT_EQ(host.timers.back(), 50);
    snd({440.99}, 30, 3);
    EXPECT_EQ(waves.log[6], "snd13 rate 28160");
}

TEST_F(SoundCommandsTest, ZeroDurationSoundsUntilAKey)
{
    int waitsBeforeKey = 3;
    host.onWait = [&] {
        if (--waitsBeforeKey > 0)
            return true;   // other messages come and go; the chord goes on
        soundWait = false; // what a key-down does
        return true;
    };
    snd({440}, 0, 3);
    EXPECT_EQ(host.timers, std::vector<int>{0});
    EXPECT_EQ(host.waits, 3);
    EXPECT_EQ(waves.log.back(), "snd13 stop");
}

TEST_F(SoundCommandsTest, KeyEndsAChordAtOnce)
{
    host.onWait = [] {
        soundWait = false;
        return true;
    };
    snd({440}, 200, 3);
    EXPECT_EQ(host.clockMs, 0);
    EXPECT_EQ(waves.log.back(), "snd13 stop");
}

TEST_F(SoundCommandsTest, ClosingTheWindowDuringAChordEndsTheRunWithoutTouchingItsWaves)
{
    host.onWait = [] {
        // What closing the main window does: the waves are released and the
        // wait ends.
        setSoundWaves(nullptr);
        runAborted = true;
        soundWait = false;
        return true;
    };
    EXPECT_THROW(snd({440, 880}, 200, 3), RunAborted);
    // The run may not reach another sound either; none may show as missing.
    EXPECT_THROW(snd({440}, 200, 3), RunAborted);
    EXPECT_THROW(click(15), RunAborted);
    runAborted = false;
    EXPECT_EQ(waves.log, (std::vector<std::string>{"snd13 looped 1", "snd13 rate 28160", "snd13 volume -2000",
                                                   "snd13 play", "snd23 looped 1", "snd23 rate 56320",
                                                   "snd23 volume -2000", "snd23 play"}));
}

TEST_F(SoundCommandsTest, SoundsOffTakeNoTimeAndChangeNothing)
{
    deviceSounds = false;
    snd({440}, 200, 5);
    click(15);
    EXPECT_TRUE(waves.log.empty());
    EXPECT_EQ(host.waits, 0);
    EXPECT_EQ(lastTimbre, 1);
}

TEST_F(SoundCommandsTest, MissingWaveEndsTheCommandWithItsName)
{
    try {
        snd({440}, 30, 7);
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Wave 'snd17' not found");
    }
    try {
        click(16);
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Wave 'click16' not found");
    }
}

TEST_F(SoundCommandsTest, ChordWithAMissingLaterWaveStopsWhatItStartedAndEndsItsWait)
{
    // The bank has snd13 and snd23 but no snd53: the fifth voice is missing.
    try {
        snd({440, 550, 660, 770, 880}, 200, 3);
        FAIL() << "a missing wave must end the command";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Wave 'snd53' not found");
    }
    EXPECT_FALSE(soundWait) << "the next command must not find the wait still on";
    for (const char* name : {"snd13", "snd23", "snd33", "snd43"})
        EXPECT_NE(std::find(waves.log.begin(), waves.log.end(), std::string(name) + " stop"), waves.log.end())
            << name << " was started and must be stopped";
    EXPECT_TRUE(host.timers.empty()) << "the duration never started";
}

TEST_F(SoundCommandsTest, ChordStopsItsOwnTimbreWhenAHandlerPlaysAnotherDuringTheWait)
{
    bool handled = false;
    host.onWait = [&] {
        if (!handled) {
            handled = true;
            // A key handler's own chord (the braille keyboard's tones) in
            // timbre 1, nested in this chord's wait.
            snd({600}, 50, 1);
            return true;
        }
        soundWait = false;
        return true;
    };
    snd({440}, 200, 3);
    EXPECT_EQ(lastTimbre, 1);
    EXPECT_EQ(waves.log.back(), "snd13 stop") << "the outer chord stops snd13, not the nested chord's snd11";
}

TEST_F(SoundCommandsTest, ClickSetsTheVolumeAndWaitsWithoutMessages)
{
    click(15.8);
    EXPECT_EQ(waves.log, (std::vector<std::string>{"click15 volume -2000", "click15 play waiting"}));
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(host.waits, 0);
}

TEST(IntegerPart, TruncatesTowardZeroAndSaturates)
{
    EXPECT_EQ(integerPart(2.9), 2);
    EXPECT_EQ(integerPart(-2.9), -2);
    EXPECT_EQ(integerPart(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(integerPart(-1e300), std::numeric_limits<long long>::min());
    EXPECT_EQ(integerPart(std::nan("")), 0);
}

} // namespace
} // namespace kalmira

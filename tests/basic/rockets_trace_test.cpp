// The built-in game and examples/rockets.bas, run with the same keys, must
// make the same runtime calls in the same order: what the player hears and
// sees is the trace of those calls.

#include "base/Host.h"
#include "basic/Basic.h"
#include "program/Program.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "speech/Speech.h"
#include "support/FakeHost.h"
#include "support/LoggedWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef KALMIRA_EXAMPLES_DIR
#error "KALMIRA_EXAMPLES_DIR must name the examples folder"
#endif

namespace kalmira {
namespace {

// Writes down every call of the runtime into the world, in order: the
// number of message pumps (each one readKey) since the last call, the
// screen's print position and end mode at each write, each utterance, each
// sleep, the sound timer and every operation on a wave. Keys come from a
// script by pump number.
class TraceHost final : public Host, public SpeechBackend {
public:
    explicit TraceHost(std::map<long long, std::string> keys) : keys_(std::move(keys))
    {
        setHost(this);
        setSpeechBackend(this);
        waves.onLog = [this] { note(waves.log.back()); };
    }
    ~TraceHost() override
    {
        setHost(nullptr);
        setSpeechBackend(nullptr);
    }

    void processMessages() override
    {
        ++pumps;
        ++pendingPumps_;
        const auto it = keys_.find(pumps);
        if (it != keys_.end())
            keyBuffer = it->second;
        if (pumps > lastScripted() + 2'000'000)
            throw std::logic_error("the program polled far past the script");
    }
    void waitForMessages() override
    {
        // Only a sound command waits here; its timer ends the wait.
        if (timerMs_ <= 0)
            throw std::logic_error("a wait that nothing would end");
        timerMs_ = 0;
        soundWait = false;
    }
    void startSoundTimer(int ms) override
    {
        timerMs_ = ms;
        note("timer " + std::to_string(ms));
    }
    void stopSoundTimer() override { note("timer stop"); }
    void sleepMs(int ms) override { note("sleep " + std::to_string(ms)); }
    void screenChanged() override
    {
        note("screen " + std::to_string(screenCursor.getRow()) + "," + std::to_string(screenCursor.getCol()) +
             " mode " + std::to_string(printEndMode));
    }
    void speak(const std::string& text) override { note("say " + text); }
    void stop() override { note("stop speech"); }

    std::vector<std::string> finish()
    {
        note("end");
        return trace;
    }

    test::LoggedWaves waves{"snd13", "snd23", "snd33", "snd43", "click15"};
    std::vector<std::string> trace;
    long long pumps = 0;

private:
    long long lastScripted() const { return keys_.empty() ? 0 : keys_.rbegin()->first; }
    void note(std::string entry)
    {
        if (pendingPumps_ > 0) {
            trace.push_back("readKey x" + std::to_string(pendingPumps_));
            pendingPumps_ = 0;
        }
        trace.push_back(std::move(entry));
    }

    std::map<long long, std::string> keys_;
    long long pendingPumps_ = 0;
    int timerMs_ = 0;
};

// The runtime's state as a fresh Start finds it.
void resetRuntimeState()
{
    test::resetScreenState();
    keyBuffer.clear();
    runAborted = false;
    deviceSounds = true;
    soundVolume = 0;
    soundWait = false;
    setDecimalSeparator(',');
    resetRuntime();
}

template <class Run> std::vector<std::string> traceOf(const std::map<long long, std::string>& keys, Run run)
{
    resetRuntimeState();
    TraceHost host(keys);
    setSoundWaves(&host.waves);
    try {
        run();
    } catch (...) {
        setSoundWaves(nullptr);
        throw;
    }
    setSoundWaves(nullptr);
    return host.finish();
}

std::string readExample(const char* name)
{
    std::ifstream in(std::string(KALMIRA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string space = " ";
const std::string right = "\x88";     // 136
const std::string ctrlRight = "\x89"; // 137
const std::string ctrlLeft = "\x85";  // 133
const std::string left = "\x84";      // 132

// The keys of the whole scenario, by the poll (readKey call) that takes them.
class Scenario {
public:
    long long at = 1;
    std::map<long long, std::string> keys;

    void press(const std::string& key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            keys[at++] = key;
    }
    void idle(long long polls) { at += polls; }
    // From a new rocket's tuning of 100 to its 700, and a first shot.
    void quickHit()
    {
        press(ctrlRight, 12);
        press(space);
    }
};

std::map<long long, std::string> wholeScenario()
{
    Scenario s;
    s.press("a"); // the instructions
    s.press("Y"); // and once more
    s.press("x"); // the game
    // Rocket 1, first step: up past 800 and down past 100.
    s.press(ctrlRight, 15); // 850 heard, 800 kept
    s.press(right);         // 805 heard
    s.press(ctrlLeft, 14);  // 100 heard, then 50 heard and 100 kept
    s.press(ctrlLeft);
    s.press(left);     // 95 heard
    s.press(space, 2); // two misses
    s.press(space);    // a third shot: silence
    s.quickHit();      // a hit with the first shot, 600 km
    // Rocket 2 (750000 polls a step): tune to 695, miss, wait for the enemy's
    // step to 695 and hit with the second shot.
    s.press(ctrlRight, 11);
    s.press(right, 9);
    s.press(space); // a miss, not a counted poll
    s.idle(750000 - 20);
    s.press(space); // the first poll of the second step: a hit at 595 km
    // Rocket 3: two shots are used up, so a space is a third shot.
    s.press(space);
    s.press("p"); // pause; every other key ignored
    s.press("x");
    s.press("q");
    s.idle(3);
    s.press("c");
    s.press("d"); // the distance report
    for (int hit = 3; hit <= 31; ++hit)
        s.quickHit();
    // After 31 hits every step is one poll: the 32nd rocket lands.
    s.idle(121);
    s.press("a"); // play again
    for (int hit = 1; hit <= 31; ++hit)
        s.quickHit();
    s.idle(121);
    s.press("x"); // the farewell
    return s.keys;
}

TEST(RocketsTrace, TheBasicGameMakesTheNativeGamesCalls)
{
    const BasicProgram program = loadBasicProgram(readExample("rockets.bas"));
    const std::map<long long, std::string> keys = wholeScenario();
    const std::vector<std::string> native = traceOf(keys, [] { runProgram(); });
    const std::vector<std::string> basic = traceOf(keys, [&program] { runBasicProgram(program, nullptr); });

    // The scenario reaches what it means to: the farewell at the end, and
    // the parts on the way.
    ASSERT_GE(native.size(), 2u);
    EXPECT_EQ(native[native.size() - 2].substr(0, 10), "say Tvoje ");
    auto count = [&native](const std::string& entry) {
        return std::count(native.begin(), native.end(), entry);
    };
    EXPECT_EQ(count("say Dostal to! 31 zni\xE8"
                    "en\xFD"
                    "ch raket. Tato raketa byla "),
              2)
        << "two games";
    EXPECT_EQ(count("sleep 500"), 1) << "one distance report";
    EXPECT_EQ(count("say Stiskni c pro pokra\xE8ov\xE1n\xED."), 1) << "one pause";
    EXPECT_EQ(count("click15 play waiting"), 18) << "three misses";
    EXPECT_EQ(count("snd13 rate " + std::to_string(805 * 64)), 1) << "past 800";
    EXPECT_EQ(count("snd13 rate " + std::to_string(50 * 64)), 1) << "past 100";
    EXPECT_EQ(count("say 595"), 1) << "the hit with the second shot";

    for (std::size_t i = 0; i < native.size() && i < basic.size(); ++i)
        ASSERT_EQ(basic[i], native[i]) << "at entry " << i;
    EXPECT_EQ(basic.size(), native.size());
}

} // namespace
} // namespace kalmira

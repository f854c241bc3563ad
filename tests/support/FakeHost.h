#pragma once

#include "base/Host.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalmira::test {

// A host with a virtual clock: sleeps advance it without waiting, and every
// utterance is stamped with the clock at which it was spoken.
class FakeHost final : public Host, public SpeechBackend {
public:
    struct Utterance {
        std::string text;
        int atMs;
    };

    FakeHost()
    {
        setHost(this);
        setSpeechBackend(this);
    }
    ~FakeHost() override
    {
        setHost(nullptr);
        setSpeechBackend(nullptr);
    }

    void processMessages() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    // A wait for messages: the armed timer fires after its interval on the
    // virtual clock, unless a test's message (a key) comes first.
    void waitForMessages() override
    {
        ++waits;
        if (onWait && onWait())
            return;
        if (timerMs > 0) {
            clockMs += timerMs;
            timerMs = 0;
            soundWait = false;
            return;
        }
        // Nothing would ever end this wait: fail loudly instead of hanging.
        throw std::logic_error("a wait with no timer and no key never ends");
    }
    void startSoundTimer(int ms) override
    {
        timers.push_back(ms);
        timerMs = ms;
    }
    void stopSoundTimer() override
    {
        ++timerStops;
        timerMs = 0;
    }
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        clockMs += ms;
    }
    void screenChanged() override { ++screenChanges; }
    unsigned long long latestInputTime() const override { return inputTime; }

    void speak(const std::string& text) override { spoken.push_back({text, clockMs}); }
    void stop() override { ++stops; }

    int clockMs = 0;
    unsigned long long inputTime = 0; // the window's latest input event, for the speech facade
    int waits = 0;
    int timerMs = 0;
    int timerStops = 0;
    std::vector<int> timers;
    std::function<bool()> onWait; // handles a message during a wait; true when it did
    int pumps = 0;
    int stops = 0;
    int screenChanges = 0;
    std::vector<int> sleeps;
    std::vector<Utterance> spoken;
    std::function<void()> onPump; // a window message handled during a pump
};

// The screen, cursor and key slot as at start-up.
inline void resetScreenState()
{
    prepareScreen();
    screenCursor.setCol(0);
    screenCursor.setRow(0);
    printEndMode = 0;
}

} // namespace kalmira::test

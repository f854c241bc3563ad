#pragma once

#include "base/Host.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

#include <functional>
#include <mutex>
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
        runPosted();
        if (onPump)
            onPump();
    }
    // A wait for messages: the armed timer fires after its interval on the
    // virtual clock, unless a test's message (a key) comes first.
    void waitForMessages() override
    {
        ++waits;
        if (runPosted())
            return;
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
    // Posted calls wait for the next pump or wait, as queued window messages
    // do; a wait that ran one ends, as a message would end it.
    void postToUiThread(std::function<void()> call) override
    {
        const std::lock_guard lock(postedMutex);
        posted.push_back(std::move(call));
    }
    // Runs the calls posted so far; true when there was one.
    bool runPosted()
    {
        std::vector<std::function<void()>> due;
        {
            const std::lock_guard lock(postedMutex);
            due.swap(posted);
        }
        for (const auto& call : due)
            call();
        return !due.empty();
    }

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

private:
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted; // from any thread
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

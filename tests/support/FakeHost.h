#pragma once

#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

#include <algorithm>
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
        // The polls' schedule was kept on another host's clock.
        restartPollSchedule();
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
        runInputDue();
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
    // DELAY: the time passes on the virtual clock, and the window's input
    // due in it is handled as it comes; the pause ends early when a handler
    // aborted the run or ended() says so.
    void pauseMs(int ms, const std::function<bool()>& ended) override
    {
        pauses.push_back(ms);
        const long long endUs = clockUs() + ms * 1000LL;
        runPosted();
        while (!runAborted && !ended() && !input.empty() && input.front().atUs <= endUs) {
            advanceUs(std::max(0LL, input.front().atUs - clockUs()));
            runInputDue();
        }
        if (!runAborted && !ended())
            advanceUs(endUs - clockUs());
    }
    void screenChanged() override
    {
        ++screenChanges;
        if (onScreenChanged)
            onScreenChanged();
    }

    // The polls' pace. The clock in microseconds is clockMs and the
    // microseconds past it; sleeps, waits and advanceUs move it.
    long long clockUs() const override { return clockMs * 1000LL + usPastMs; }
    void advanceUs(long long us)
    {
        const long long to = clockUs() + us;
        clockMs = static_cast<int>(to / 1000);
        usPastMs = static_cast<int>(to % 1000);
    }
    // Unless a test makes the host tell, every poll handles the messages, so
    // that pumps count polls.
    bool messagesWaiting() override
    {
        if (!tellsWaiting)
            return true;
        const std::lock_guard lock(postedMutex);
        return !posted.empty();
    }
    // Ends when a posted call or the window system's input comes, or when
    // the time is up.
    void waitForMessagesUs(long long us) override
    {
        pacedWaits.push_back(us);
        if (runPosted())
            return;
        if (!input.empty() && input.front().atUs <= clockUs() + us) {
            advanceUs(std::max(0LL, input.front().atUs - clockUs()));
            runInputDue();
            return;
        }
        advanceUs(us);
    }
    // Input of the window system at a moment of the clock: handled by the
    // first pump or paced wait at or after it. messagesWaiting does not see
    // it, as a real window's cheap check does not see X11's input.
    void inputAt(long long atUs, std::function<void()> handler)
    {
        input.push_back({atUs, std::move(handler)});
        std::stable_sort(input.begin(), input.end(),
                         [](const Input& a, const Input& b) { return a.atUs < b.atUs; });
    }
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

    void speak(const std::string& text) override
    {
        spoken.push_back({text, clockMs});
        if (onSpeak)
            onSpeak(text);
    }
    void stop() override { ++stops; }

    int clockMs = 0;
    int usPastMs = 0;
    bool tellsWaiting = false;
    std::vector<long long> pacedWaits; // what each paced wait asked for, in microseconds
    unsigned long long inputTime = 0;  // the window's latest input event, for the speech facade
    int waits = 0;
    int timerMs = 0;
    int timerStops = 0;
    std::vector<int> timers;
    std::function<bool()> onWait; // handles a message during a wait; true when it did
    int pumps = 0;
    int stops = 0;
    int screenChanges = 0;
    std::vector<int> sleeps;
    std::vector<int> pauses; // each DELAY, in milliseconds
    std::vector<Utterance> spoken;
    std::function<void()> onPump;                    // a window message handled during a pump
    std::function<void(const std::string&)> onSpeak; // acts while the text is spoken
    std::function<void()> onScreenChanged;

private:
    struct Input {
        long long atUs;
        std::function<void()> handler;
    };
    void runInputDue()
    {
        while (!input.empty() && input.front().atUs <= clockUs()) {
            const auto handler = std::move(input.front().handler);
            input.erase(input.begin());
            handler();
        }
    }

    std::vector<Input> input;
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

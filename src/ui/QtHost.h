#pragma once

#include "base/Host.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace kalmira {

// The runtime's host over Qt: the message pump is Qt's event loop, the screen
// is shown by the main window.
class QtHost final : public Host {
public:
    void processMessages() override;
    // Shows a screen change still waiting for its frame first: whatever the
    // run waits for (a key, a line, the speech, a tone) is waited for with
    // the screen as printed.
    void waitForMessages() override;
    // Knows of the calls posted through postToUiThread (a braille display's
    // keys, the audio side's reports); the window system's input and the
    // timers are seen by the pump every few polls and end a paced wait.
    bool messagesWaiting() override;
    // Qt's timers count whole milliseconds: a wait of less than one handles
    // what is waiting and returns.
    void waitForMessagesUs(long long us) override;
    void startSoundTimer(int ms) override;
    void stopSoundTimer() override;
    void sleepMs(int ms) override;
    void pauseMs(int ms, const std::function<bool()>& ended) override;
    // The main window shows the change (during a run, at its next frame).
    void screenChanged() override;
    unsigned long long latestInputTime() const override;
    // A queued call to the application object.
    void postToUiThread(std::function<void()> call) override;

private:
    // Counted once a call is in Qt's queue; a pump that begins after it has
    // seen the count handles the call.
    std::atomic<std::uint64_t> postedCalls_{0};
    std::uint64_t handledCalls_ = 0;
    QObject wakeTarget_; // receives the timer that bounds a paced wait
};

} // namespace kalmira

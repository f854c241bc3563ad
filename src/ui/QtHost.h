#pragma once

#include "base/Host.h"

namespace kalmira {

// The runtime's host over Qt: the message pump is Qt's event loop, the screen
// is shown by the main window.
class QtHost final : public Host {
public:
    void processMessages() override;
    void waitForMessages() override;
    void startSoundTimer(int ms) override;
    void stopSoundTimer() override;
    void sleepMs(int ms) override;
    void screenChanged() override;
    unsigned long long latestInputTime() const override;
    // A queued call to the application object.
    void postToUiThread(std::function<void()> call) override;
};

} // namespace kalmira

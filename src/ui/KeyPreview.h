#pragma once

#include <QtGlobal>

#include <map>

class QKeyEvent;

// The main window's key preview keeps what the key handlers ask of the keys
// beyond the event in hand: which keys are down, by the physical key that
// went down and with the virtual-key code it had then, so that a release
// finds its key whatever the modifiers have done to the key's meaning
// meanwhile; and the window system's clock of the input, so that a key handed
// on late can be told from one pressed after a text began.
namespace kalmira {

class KeyPreview {
public:
    // A key goes down: its virtual-key code, the one it went down with when
    // it is down already (auto-repeat).
    int press(const QKeyEvent& event);
    // A key comes up: the code it went down with (its own when it was not
    // seen going down), and it is no longer held.
    int release(const QKeyEvent& event);
    bool isHeld(int virtualKey) const;
    // The keyboard left the window's screen (another window, the menu bar, a
    // popup, a dialog): releases made there never come back here.
    void forgetHeldKeys() { held_.clear(); }

    // Every input event the window sees, with its time stamp.
    void noteInput(unsigned long long stamp);
    unsigned long long latestInputTime() const { return latest_; }
    // The stamp of the event being handled.
    unsigned long long currentInputTime() const { return current_; }

private:
    static quint64 physicalKeyOf(const QKeyEvent& event);

    std::map<quint64, int> held_;
    unsigned long long latest_ = 0;
    unsigned long long current_ = 0;
};

} // namespace kalmira

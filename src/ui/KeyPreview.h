#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <deque>
#include <map>

class QInputEvent;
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

    // The time stamp of an input event. The accessibility bridge holds each
    // key back while a screen reader looks at it and then hands on a copy
    // stamped 0; such a copy gets the stamp of its key as the window system
    // delivered it (noteSystemKey), the oldest not yet handed on, so that a
    // key held back past the start of a text still counts as pressed before
    // it.
    unsigned long long stampOf(const QInputEvent& event);
    // A key as the window system delivered it, before anything held it back:
    // the key's scan code, down or up, its stamp.
    void noteSystemKey(quint32 scanCode, bool press, unsigned long long stamp);
    unsigned long long latestInputTime() const { return latest_; }
    // The stamp of the event being handled.
    unsigned long long currentInputTime() const { return current_; }

private:
    static quint64 physicalKeyOf(const QKeyEvent& event);

    struct SystemKey {
        quint32 scanCode;
        bool press;
        unsigned long long stamp;
    };
    // Keys the window system delivered that have not reached the window
    // yet; a few dozen at the most, the oldest dropped first.
    static constexpr std::size_t kMaxSystemKeys = 64;
    std::deque<SystemKey> systemKeys_;

    std::map<quint64, int> held_;
    unsigned long long latest_ = 0;
    unsigned long long current_ = 0;
};

// Hands the X11 key events to a key preview as they arrive, before any
// application event filter (the accessibility bridge's among them) sees
// them. Other window systems deliver nothing here, and every key keeps the
// stamp of its own event.
class SystemKeyStamps : public QAbstractNativeEventFilter {
public:
    explicit SystemKeyStamps(KeyPreview& keys) : keys_(keys) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    KeyPreview& keys_;
};

} // namespace kalmira

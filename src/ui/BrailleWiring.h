#pragma once

#include "braille/BrailleLine.h"
#include "platform/BrlapiDisplay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QTimer;
class QWidget;

// The braille display in the main window: the client over BRLTTY, what the
// display shows, its keys as the window's own. One per main window, on the
// UI thread; the client's thread only posts to it.
namespace kalmira {

class BrailleWiring final : public QObject {
    Q_OBJECT

public:
    // Starts the client; the display is taken once it is known whether a
    // screen reader runs, a moment after the window is up.
    explicit BrailleWiring(QWidget* window);
    ~BrailleWiring() override;

    // The menu's mark.
    void setEnabled(bool enabled);
    bool enabled() const { return line_.enabled(); }
    void setRunning(bool running);
    void screenChanged();
    // The command line handled its keys: a line entered whose command ended
    // gives the display back to the review (or to a screen reader), a line
    // begun takes it.
    void commandLineChanged() { screenChanged(); }
    // A Windows-1250 text to show as a message.
    void showMessage(const std::string& text);
    // The window closes: the display goes back to BRLTTY.
    void release();

    // How a key of the display is handled, given its handling: the window
    // routes the keys that type outside a run to its command line. Without
    // a route the handling runs as any handler.
    using KeyRoute = std::function<void(const std::function<void()>& handle)>;
    void setKeyRoute(KeyRoute route) { keyRoute_ = std::move(route); }

    BrailleLine& line() { return line_; }
    // The client's width as the UI thread last heard it; 0 without a display.
    int cells() const { return display_.cells(); }

private:
    void applyHold();
    void checkScreenReader();
    void handleKey(const BrailleKey& key);
    void watchMessage();

    QWidget* window_;
    QElapsedTimer clock_;
    platform::BrlapiDisplay display_;
    BrailleLine line_;
    QTimer* messageTimer_;
    QTimer* keyTimer_; // hands on keys that wait for the key slot
    QTimer* screenReaderTimer_;
    bool released_ = false;
    bool started_ = false; // the first look at the screen reader was taken
    bool running_ = false;
    KeyRoute keyRoute_;
};

// The main window's wiring while there is one; messages from anywhere in the
// windows (the message boxes) go there.
void setBrailleWiring(BrailleWiring* wiring);
void showBrailleMessage(const QString& text);

} // namespace kalmira

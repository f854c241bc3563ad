#pragma once

#include "braille/BrailleLine.h"
#include "platform/BrlapiDisplay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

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
    void screenChanged() { line_.refresh(); }
    // A Windows-1250 text to show as a message.
    void showMessage(const std::string& text);
    // The window closes: the display goes back to BRLTTY.
    void release();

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
};

// The main window's wiring while there is one; messages from anywhere in the
// windows (the message boxes) go there.
void setBrailleWiring(BrailleWiring* wiring);
void showBrailleMessage(const QString& text);

} // namespace kalmira

#include "ui/BrailleWiring.h"

#include "base/Cp1250.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"

#include <QTimer>
#include <QWidget>

namespace kalmira {

namespace {

BrailleWiring* current = nullptr;

// How often the message's expiry and the screen reader are looked at. The
// screen reader's status costs a question on the session bus.
constexpr int kMessageTickMs = 250;
constexpr int kScreenReaderCheckMs = 2000;
// How often a key waiting for the key slot looks at it: well inside the time
// from a key to the program.
constexpr int kKeyTickMs = 5;

} // namespace

BrailleWiring::BrailleWiring(QWidget* window)
    : QObject(window), window_(window), display_([this](const BrailleKey& key) { handleKey(key); },
                                                 [this] { runHandler([this] { line_.displayChanged(); }); }),
      line_(display_, [this] { return clock_.elapsed(); }), messageTimer_(new QTimer(this)),
      keyTimer_(new QTimer(this)), screenReaderTimer_(new QTimer(this))
{
    clock_.start();
    messageTimer_->setInterval(kMessageTickMs);
    connect(messageTimer_, &QTimer::timeout, this, [this] {
        line_.tick();
        if (!line_.showsMessage())
            messageTimer_->stop();
    });
    keyTimer_->setInterval(kKeyTickMs);
    connect(keyTimer_, &QTimer::timeout, this, [this] {
        runHandler([this] { line_.deliverWaitingKeys(); });
        if (!line_.hasWaitingKeys())
            keyTimer_->stop();
    });
    screenReaderTimer_->setInterval(kScreenReaderCheckMs);
    // During a run the display is the program's whoever else runs, and a
    // question on the bus would hold up the run's polls and prints: the
    // screen reader is looked at again when the run ends.
    connect(screenReaderTimer_, &QTimer::timeout, this, [this] {
        if (!running_)
            checkScreenReader();
    });
    // Not in the constructor's time: the status is a question on the bus,
    // and start-up must not wait for its answer.
    QTimer::singleShot(0, this, [this] {
        started_ = true;
        checkScreenReader();
        screenReaderTimer_->start();
    });
}

BrailleWiring::~BrailleWiring()
{
    if (current == this)
        current = nullptr;
}

void BrailleWiring::handleKey(const BrailleKey& key)
{
    if (keyRoute_)
        keyRoute_([this, key] { line_.handleKey(key); });
    else
        runHandler([this, key] { line_.handleKey(key); });
    if (!running_)
        applyHold();
    if (line_.hasWaitingKeys() && !keyTimer_->isActive())
        keyTimer_->start();
    // The review's own messages ("line 1", "end of screen") go in the same
    // time as every other.
    watchMessage();
}

void BrailleWiring::screenChanged()
{
    line_.refresh();
    // Beside a screen reader the display is the program's while the command
    // line is in use: taken at its first key, given back when it is done.
    if (!running_)
        applyHold();
}

void BrailleWiring::watchMessage()
{
    if (line_.showsMessage() && !messageTimer_->isActive())
        messageTimer_->start();
}

void BrailleWiring::checkScreenReader()
{
    line_.setScreenReaderRunning(screenReaderRunning());
    applyHold();
}

void BrailleWiring::applyHold()
{
    if (!started_ || released_)
        return;
    // An X window's id is the path BRLTTY follows the focus by; elsewhere
    // the client takes the display as the default one.
    if (window_ != nullptr && window_->testAttribute(Qt::WA_WState_Created))
        display_.setWindowId(static_cast<std::uint32_t>(window_->winId()));
    display_.setHeld(line_.wantsDisplay());
}

void BrailleWiring::setEnabled(bool enabled)
{
    line_.setEnabled(enabled);
    applyHold();
}

void BrailleWiring::setRunning(bool running)
{
    running_ = running;
    line_.setRunning(running);
    if (!running && started_ && !released_)
        line_.setScreenReaderRunning(screenReaderRunning());
    applyHold();
}

void BrailleWiring::showMessage(const std::string& text)
{
    line_.showMessage(text);
    watchMessage();
}

void BrailleWiring::release()
{
    released_ = true;
    screenReaderTimer_->stop();
    display_.setHeld(false);
}

void setBrailleWiring(BrailleWiring* wiring)
{
    current = wiring;
}

void showBrailleMessage(const QString& text)
{
    if (current != nullptr)
        current->showMessage(fromQ(text));
}

} // namespace kalmira

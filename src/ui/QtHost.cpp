#include "ui/QtHost.h"

#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace kalmira {

void QtHost::processMessages()
{
    if (Form1 != nullptr)
        Form1->settleRunItems();
    handledCalls_ = postedCalls_.load(std::memory_order_acquire);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtHost::waitForMessages()
{
    if (Form1 != nullptr) {
        Form1->settleRunItems();
        Form1->showPendingScreen();
    }
    handledCalls_ = postedCalls_.load(std::memory_order_acquire);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool QtHost::messagesWaiting()
{
    return postedCalls_.load(std::memory_order_relaxed) != handledCalls_;
}

void QtHost::waitForMessagesUs(long long us)
{
    const long long ms = us / 1000;
    if (ms <= 0 || messagesWaiting()) {
        processMessages();
        return;
    }
    // A precise timer: a coarse one may fire 5 % late, and the schedule
    // would have to catch that up in a burst.
    const int timer = wakeTarget_.startTimer(std::chrono::milliseconds(ms), Qt::PreciseTimer);
    waitForMessages();
    if (timer != 0)
        wakeTarget_.killTimer(timer);
}

void QtHost::startSoundTimer(int ms)
{
    if (Form1 != nullptr && ms > 0)
        Form1->Timer->start(ms);
}

void QtHost::stopSoundTimer()
{
    if (Form1 != nullptr)
        Form1->Timer->stop();
}

void QtHost::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void QtHost::pauseMs(int ms, const std::function<bool()>& ended)
{
    const long long endUs = clockUs() + static_cast<long long>(ms) * 1000;
    for (;;) {
        if (runAborted || ended())
            return;
        const long long leftUs = endUs - clockUs();
        if (leftUs <= 0)
            return;
        // Whole milliseconds, rounded up: a pause never ends early, and its
        // last fraction of a millisecond is not spun away.
        const int timer =
            wakeTarget_.startTimer(std::chrono::milliseconds((leftUs + 999) / 1000), Qt::PreciseTimer);
        waitForMessages();
        if (timer != 0)
            wakeTarget_.killTimer(timer);
    }
}

unsigned long long QtHost::latestInputTime() const
{
    return Form1 != nullptr ? Form1->latestInputTime() : 0;
}

void QtHost::postToUiThread(std::function<void()> call)
{
    // No application: no event loop that could ever run it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        postedCalls_.fetch_add(1, std::memory_order_release);
    }
}

void QtHost::screenChanged()
{
    if (Form1 != nullptr)
        Form1->screenChanged();
}

} // namespace kalmira

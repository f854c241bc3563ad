#include "ui/QtHost.h"

#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace kalmira {

void QtHost::processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtHost::waitForMessages()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

unsigned long long QtHost::latestInputTime() const
{
    return Form1 != nullptr ? Form1->latestInputTime() : 0;
}

void QtHost::postToUiThread(std::function<void()> call)
{
    // No application: no event loop that could ever run it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void QtHost::screenChanged()
{
    if (Form1 != nullptr)
        Form1->showScreen();
}

} // namespace kalmira

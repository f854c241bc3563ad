#include "ui/SystemVoice.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTextToSpeech>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kalmira::platform {

namespace {

// Once speaking, a text gets this long to end, and more for every character
// than the slowest rate a system voice is set to needs: an engine that
// never reports the end does not hold a wait for ever.
constexpr qint64 kSpeakingBaseMs = 5000;
constexpr qint64 kSpeakingPerCharacterMs = 150;
// Leaving, the engine's thread gets this long to wind down; a thread stuck
// in a hung service is left behind rather than holding up the exit.
constexpr int kThreadExitMs = 1000;

int speakingBoundMs(qsizetype characters)
{
    return static_cast<int>(
        std::min<qint64>(kSpeakingBaseMs + kSpeakingPerCharacterMs * characters, 3'600'000));
}

} // namespace

// What the UI side and the engine's thread share. The engine lives on its
// thread and only there; its reports reach the UI as queued calls to the
// owner, posted under the mutex so that none is posted to an owner that is
// being destroyed (posted ones die with it).
struct SystemVoice::Link {
    std::mutex mutex;
    SystemVoice* owner = nullptr;
    std::atomic<quint64> wanted{0}; // the text the UI still waits for; 0: none

    // Engine thread only.
    QTextToSpeech* engine = nullptr;
    quint64 lastSaid = 0;

    void report(int state, quint64 serial, const QString& error)
    {
        std::lock_guard lock(mutex);
        if (owner == nullptr)
            return;
        QMetaObject::invokeMethod(
            owner, [voice = owner, state, serial, error] { voice->onEngineState(state, serial, error); },
            Qt::QueuedConnection);
    }
};

SystemVoice::SystemVoice(QObject* parent) : QObject(parent), link_(std::make_shared<Link>())
{
    link_->owner = this;
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, &SystemVoice::onBound);
}

SystemVoice::~SystemVoice()
{
    {
        std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    link_->wanted = 0;
    if (thread_ == nullptr)
        return;
    QMetaObject::invokeMethod(home_, [link = link_] {
        if (link->engine != nullptr)
            link->engine->stop();
    });
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(kThreadExitMs)))
        delete thread_;
    // Otherwise the thread and its engine are left to the end of the process.
}

void SystemVoice::startEngine()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("system voice"));
    home_ = new QObject;
    home_->moveToThread(thread_);
    connect(thread_, &QThread::finished, home_, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(
        home_,
        [link = link_, home = home_] {
            // Connecting to the service happens here, and may take seconds.
            auto* engine = new QTextToSpeech(home);
            link->engine = engine;
            QObject::connect(engine, &QTextToSpeech::stateChanged, home,
                             [link, engine](QTextToSpeech::State s) {
                                 link->report(s, link->lastSaid, engine->errorString());
                             });
            // An engine that failed to start says so only through its state.
            link->report(engine->state(), 0, engine->errorString());
        },
        Qt::QueuedConnection);
}

void SystemVoice::speak(const QString& text)
{
    // The engine keeps no queue of its own (a new say() cuts the text in
    // progress), so texts wait here: a handler that speaks during a print
    // is heard after the print, not instead of it.
    queue_.append(text);
    if (phase_ == Phase::Idle)
        startNext();
}

void SystemVoice::startNext()
{
    while (phase_ == Phase::Idle && !queue_.isEmpty()) {
        const QString text = queue_.takeFirst();
        if (text.trimmed().isEmpty() || engineFailed_ || silent_) {
            emit streamEnded();
            continue;
        }
        if (thread_ == nullptr)
            startEngine();
        const quint64 serial = ++serial_;
        textLength_ = text.size();
        link_->wanted = serial;
        phase_ = Phase::Waiting;
        bound_.start(kStartBoundMs);
        QMetaObject::invokeMethod(
            home_,
            [link = link_, serial, text] {
                // Texts given up on while the engine was still coming up are
                // not spoken late.
                if (link->engine == nullptr || link->wanted.load() != serial)
                    return;
                link->lastSaid = serial;
                link->engine->say(text);
            },
            Qt::QueuedConnection);
    }
}

void SystemVoice::purge()
{
    const qsizetype dropped = queue_.size();
    queue_.clear();
    link_->wanted = 0;
    if (home_ != nullptr) {
        QMetaObject::invokeMethod(
            home_,
            [link = link_] {
                if (link->engine != nullptr)
                    link->engine->stop();
            },
            Qt::QueuedConnection);
    }
    if (phase_ != Phase::Idle)
        finish();
    for (qsizetype i = 0; i < dropped; ++i)
        emit streamEnded();
}

bool SystemVoice::available() const
{
    return !engineFailed_ && !silent_;
}

void SystemVoice::onEngineState(int state, quint64 serial, const QString& error)
{
    silent_ = false; // heard from
    if (state == QTextToSpeech::Error) {
        engineFailed_ = true;
        fail(error.isEmpty() ? tr("The system voice cannot speak")
                             : tr("The system voice cannot speak: %1").arg(error));
        if (phase_ != Phase::Idle)
            finish();
        return;
    }
    engineFailed_ = false;
    // Reports about an earlier text (a stop settling late) are not this one's.
    if (serial == 0 || serial != serial_)
        return;
    if (state == QTextToSpeech::Speaking && phase_ == Phase::Waiting) {
        phase_ = Phase::Speaking;
        bound_.start(speakingBoundMs(textLength_));
        emit streamStarted();
    } else if (state == QTextToSpeech::Ready && phase_ == Phase::Speaking) {
        finish();
    }
}

void SystemVoice::onBound()
{
    if (phase_ == Phase::Waiting) {
        // Later texts end at once until the engine is heard from again.
        silent_ = true;
        fail(tr("The system voice does not answer"));
    }
    if (phase_ != Phase::Idle)
        finish();
}

void SystemVoice::finish()
{
    bound_.stop();
    phase_ = Phase::Idle;
    link_->wanted = 0;
    emit streamEnded();
    startNext();
}

void SystemVoice::fail(const QString& reason)
{
    if (failReported_)
        return;
    failReported_ = true;
    emit failed(reason);
}

} // namespace kalmira::platform

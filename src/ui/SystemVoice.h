#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QThread;

// The system's own voice (Qt TextToSpeech, with the system's default engine
// and settings). On Linux that engine is the speech-dispatcher service, whose
// start can take seconds and which can hang, so the engine is created on a
// thread of its own at the first speak(), and every wait on it is bounded:
// nothing here ever blocks the UI thread. Used on the UI thread.
namespace kalmira::platform {

class SystemVoice final : public QObject {
    Q_OBJECT

public:
    // How long a text may wait for the engine to start speaking it.
    static constexpr int kStartBoundMs = 3000;

    explicit SystemVoice(QObject* parent = nullptr);
    // Stops what is spoken. An engine thread that does not finish within a
    // moment is left behind rather than waited for.
    ~SystemVoice() override;
    SystemVoice(const SystemVoice&) = delete;
    SystemVoice& operator=(const SystemVoice&) = delete;

    // Queues the text and returns at once; texts are spoken whole, one after
    // the other, in the order given. Every call is answered by exactly one
    // streamEnded, in that order, preceded by streamStarted when the engine
    // did start it. A text that cannot be spoken (empty, or an engine that
    // failed or stopped answering) ends at its turn without a start; with
    // nothing before it, before speak returns.
    void speak(const QString& text);
    // Drops what is being spoken and everything queued; their streamEnded
    // reports, in order, come before purge returns.
    void purge();
    // False once the engine has failed, or has left a text unanswered for
    // kStartBoundMs and not been heard from since. True before first use.
    bool available() const;

signals:
    void streamStarted();
    void streamEnded();
    // Once per voice: the reason the system voice cannot speak (no engine,
    // no service, no answer), so that it is told once and not at every text.
    void failed(const QString& reason);

private:
    struct Link;
    enum class Phase { Idle, Waiting, Speaking };

    void startEngine();
    void startNext();
    void onEngineState(int state, quint64 serial, const QString& error);
    void onBound();
    void finish();
    void fail(const QString& reason);

    std::shared_ptr<Link> link_;
    QThread* thread_ = nullptr;
    QObject* home_ = nullptr; // lives on thread_; the engine is its child
    QTimer bound_;
    Phase phase_ = Phase::Idle;
    QStringList queue_; // texts given but not yet handed to the engine
    quint64 serial_ = 0;
    qsizetype textLength_ = 0;
    bool engineFailed_ = false;
    bool silent_ = false; // a text went unanswered; nothing heard since
    bool failReported_ = false;
};

} // namespace kalmira::platform

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// The signals that ask a program to end: SIGTERM (logout, shutdown, kill),
// SIGHUP (the terminal went away) and SIGINT (Ctrl+C in the terminal). The
// handler only writes the signal's number into a socket pair; the UI thread
// reads it from there in its event loop, also in the nested loops of a run,
// and hands it on. Nothing of Qt or of the program runs in the handler.
namespace kalmira {

class EndSignals final : public QObject {
    Q_OBJECT

public:
    // One at a time in a process; the dispositions before it come back at
    // its end.
    explicit EndSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~EndSignals() override;

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the process as the signal would have ended it had nothing caught it,
// so that whoever started it learns why it ended (a shell's 143 for SIGTERM).
[[noreturn]] void endAsSignalled(int signalNumber);

} // namespace kalmira

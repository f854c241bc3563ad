#include "ui/EndSignals.h"

#include <QtTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace kalmira;

// The signals that ask the program to end reach the UI thread's event loop,
// never run the program's code in the handler, and end the process as the
// signal would.
class EndSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void eachSignalReachesTheEventLoopAndTheOldDispositionReturns_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void eachSignalReachesTheEventLoopAndTheOldDispositionReturns()
    {
        QFETCH(int, signalNumber);
        std::signal(signalNumber, SIG_IGN);
        {
            std::vector<int> seen;
            EndSignals watcher([&](int number) { seen.push_back(number); });
            std::raise(signalNumber);
            // Only the loop hands it on, not the handler.
            QVERIFY(seen.empty());
            QTRY_COMPARE(seen, std::vector<int>{signalNumber});
        }
        struct sigaction now {};
        ::sigaction(signalNumber, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_IGN);
        std::signal(signalNumber, SIG_DFL);
    }

    void theProcessEndsAsKilledByTheSignal()
    {
        for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // As after the handler: caught, and blocked while handled.
                std::signal(signalNumber, [](int) {});
                sigset_t blocked;
                sigemptyset(&blocked);
                sigaddset(&blocked, signalNumber);
                ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
                endAsSignalled(signalNumber);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status), qPrintable(QString("exit status %1").arg(WEXITSTATUS(status))));
            QCOMPARE(WTERMSIG(status), signalNumber);
        }
    }
};

QTEST_MAIN(EndSignalsTest)
#include "end_signals_test.moc"

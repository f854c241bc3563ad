// Whether a screen reader runs, asked of a desktop the test makes: a private
// session bus on which the test's own service holds the accessibility flags
// and the accessibility bus's address, and a private accessibility bus on
// which the test's registry lists the listeners. Buses that do not answer
// must leave the window answering.

#include "ui/ScreenReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace kalmira;

namespace {

// Bounds, not timings: generous for a loaded machine and the sanitizers,
// and well below the bus library's own 25 seconds.
constexpr int kBoundMs = 8000;

struct EventListener {
    QString bus;
    QString event;
};

} // namespace

Q_DECLARE_METATYPE(EventListener)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const EventListener& listener)
{
    argument.beginStructure();
    argument << listener.bus << listener.event;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EventListener& listener)
{
    argument.beginStructure();
    argument >> listener.bus >> listener.event;
    argument.endStructure();
    return argument;
}

// A bus daemon of the test's own, without the services the system's would
// start: on it only what the test puts there answers.
class PrivateBus {
public:
    QString start(const QString& folder)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        QDir().mkpath(folder);
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write ") + config;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        file.close();
        // A test that crashes, or is stopped, takes its buses along.
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        daemon_.waitForStarted(kBoundMs);
        QByteArray line;
        QDeadlineTimer deadline(kBoundMs);
        while (!line.contains('\n') && !deadline.hasExpired() && daemon_.state() == QProcess::Running) {
            daemon_.waitForReadyRead(100);
            line += daemon_.readAllStandardOutput();
        }
        address_ = QString::fromUtf8(line).trimmed();
        if (address_.isEmpty())
            return QStringLiteral("dbus-daemon did not start: ") +
                   QString::fromUtf8(daemon_.readAllStandardError());
        return {};
    }

    ~PrivateBus()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000))
            daemon_.kill();
        daemon_.waitForFinished(3000);
    }

    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// A socket that takes connections and never says a word, as a bus daemon
// that hangs does.
class SilentBus {
public:
    explicit SilentBus(const QString& path)
    {
        path_ = path.toLocal8Bit();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof(address.sun_path) - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 128) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SilentBus()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listens() const { return fd_ >= 0; }
    QString address() const { return QStringLiteral("unix:path=") + QString::fromLocal8Bit(path_); }
    // Someone connected (the connections are never taken up, so they stay).
    bool reached() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

// What the desktop says: its flags and where its accessibility bus is, and
// who listens there. Read by the fake services' thread.
struct Desktop {
    std::atomic<bool> screenReaderFlag{false};
    std::atomic<bool> accessibilityFlag{false};
    std::atomic<bool> answerAddress{true};
    std::atomic<int> listeners{0};
    std::atomic<int> probes{0};
    std::atomic<int> unanswered{0};
    std::mutex mutex;
    QString accessibilityAddress;
};

// org.a11y.Bus at /org/a11y/bus on the session bus.
class FakeStatus : public QDBusVirtualObject {
public:
    explicit FakeStatus(Desktop& desktop) : desktop_(desktop) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            if (name == QLatin1String("ScreenReaderEnabled"))
                ++desktop_.probes;
            const bool flag = name == QLatin1String("ScreenReaderEnabled") ? desktop_.screenReaderFlag.load()
                              : name == QLatin1String("IsEnabled")         ? desktop_.accessibilityFlag.load()
                                                                           : false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(flag))));
            return true;
        }
        if (message.member() == QLatin1String("GetAddress")) {
            if (!desktop_.answerAddress) {
                ++desktop_.unanswered;
                return true;
            }
            std::lock_guard lock(desktop_.mutex);
            connection.send(message.createReply(desktop_.accessibilityAddress));
            return true;
        }
        return false;
    }

private:
    Desktop& desktop_;
};

// org.a11y.atspi.Registry on the accessibility bus.
class FakeRegistry : public QDBusVirtualObject {
public:
    explicit FakeRegistry(Desktop& desktop) : desktop_(desktop) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetRegisteredEvents"))
            return false;
        QList<EventListener> events;
        for (int i = 0; i < desktop_.listeners; ++i)
            events.append(
                {QStringLiteral(":1.%1").arg(i + 7), QStringLiteral("object:state-changed:focused")});
        connection.send(message.createReply(QVariant::fromValue(events)));
        return true;
    }

private:
    Desktop& desktop_;
};

// The fake services answer on a thread of their own, so that they answer
// whatever the window's thread does.
class FakeServices : public QThread {
public:
    FakeServices(Desktop& desktop, QString session, QString accessibility)
        : desktop_(desktop), session_(std::move(session)), accessibility_(std::move(accessibility))
    {
    }

    QString error;
    std::atomic<bool> ready{false};

protected:
    void run() override
    {
        {
            FakeStatus status(desktop_);
            FakeRegistry registry(desktop_);
            QDBusConnection session = QDBusConnection::connectToBus(session_, QStringLiteral("fake-desktop"));
            QDBusConnection accessibility =
                QDBusConnection::connectToBus(accessibility_, QStringLiteral("fake-a11y"));
            if (!session.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &status) ||
                !session.registerService(QStringLiteral("org.a11y.Bus")) ||
                !accessibility.registerVirtualObject(QStringLiteral("/org/a11y/atspi/registry"), &registry) ||
                !accessibility.registerService(QStringLiteral("org.a11y.atspi.Registry")))
                error = session.lastError().message() + accessibility.lastError().message();
            ready = true;
            if (error.isEmpty())
                exec();
            session.unregisterObject(QStringLiteral("/org/a11y/bus"));
            accessibility.unregisterObject(QStringLiteral("/org/a11y/atspi/registry"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-a11y"));
    }

private:
    Desktop& desktop_;
    QString session_;
    QString accessibility_;
};

// Whether the window, asking over and over whether a screen reader runs,
// handles an event that another thread posts to it once `hanging` says the
// question has reached a bus that does not answer. Empty when it does.
QString windowAnswersWhile(const std::function<bool()>& hanging)
{
    std::mutex mutex;
    std::condition_variable handledOne;
    bool handled = false;
    std::atomic<int> verdict{0};
    QObject receiver;
    std::thread other([&] {
        QDeadlineTimer deadline(kBoundMs);
        while (!hanging() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!hanging()) {
            verdict = -2;
            return;
        }
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                std::lock_guard lock(mutex);
                handled = true;
                handledOne.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex);
        verdict =
            handledOne.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return handled; }) ? 1 : -1;
    });
    while (verdict == 0) {
        screenReaderRunning();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    other.join();
    // The event, had it not come, must not come once its receiver is gone.
    QCoreApplication::removePostedEvents(&receiver);
    if (verdict == -2)
        return QStringLiteral("the question never reached the bus that does not answer");
    if (verdict == -1)
        return QStringLiteral("the window did not handle an event while the bus did not answer");
    return {};
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    std::unique_ptr<PrivateBus> session_;
    std::unique_ptr<PrivateBus> accessibility_;
    std::unique_ptr<SilentBus> silent_;
    std::unique_ptr<FakeServices> services_;
    Desktop desktop_;

    void setDesktop(bool screenReaderFlag, bool accessibilityFlag, int listeners)
    {
        desktop_.screenReaderFlag = screenReaderFlag;
        desktop_.accessibilityFlag = accessibilityFlag;
        desktop_.listeners = listeners;
    }

    void pointAccessibilityBusAt(const QString& address)
    {
        std::lock_guard lock(desktop_.mutex);
        desktop_.accessibilityAddress = address;
    }

    // Waits until a whole question to the desktop began after it changed:
    // the answer is then that question's.
    void settle()
    {
        const int from = desktop_.probes;
        QTRY_VERIFY_WITH_TIMEOUT((screenReaderRunning(), desktop_.probes >= from + 2), kBoundMs);
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<EventListener>();
        qDBusRegisterMetaType<QList<EventListener>>();
        QVERIFY(folder_.isValid());
        session_ = std::make_unique<PrivateBus>();
        if (const QString why = session_->start(folder_.filePath(QStringLiteral("session"))); !why.isEmpty())
            QSKIP(qPrintable(why));
        accessibility_ = std::make_unique<PrivateBus>();
        if (const QString why = accessibility_->start(folder_.filePath(QStringLiteral("a11y")));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        silent_ = std::make_unique<SilentBus>(folder_.filePath(QStringLiteral("silent")));
        QVERIFY(silent_->listens());
        pointAccessibilityBusAt(accessibility_->address());
        // Before anything in the process asks for the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", session_->address().toUtf8());
        services_ = std::make_unique<FakeServices>(desktop_, session_->address(), accessibility_->address());
        services_->start();
        QTRY_VERIFY_WITH_TIMEOUT(services_->ready, kBoundMs);
        QVERIFY2(services_->error.isEmpty(), qPrintable(services_->error));
    }

    void cleanupTestCase()
    {
        if (services_) {
            services_->quit();
            // Held by a bus connection that never ended: left to the
            // process's end rather than destroyed while it runs.
            if (!services_->wait(kBoundMs)) {
                (void)services_.release();
                QFAIL("the fake services' connections did not close");
            }
        }
    }

    // A flag alone may be left behind by a screen reader that ended; a
    // listener on the accessibility bus says that one runs.
    void theAnswerNeedsAFlagAndAListener_data()
    {
        QTest::addColumn<bool>("screenReaderFlag");
        QTest::addColumn<bool>("accessibilityFlag");
        QTest::addColumn<int>("listeners");
        QTest::addColumn<bool>("running");
        QTest::newRow("no flag, a listener") << false << false << 1 << false;
        QTest::newRow("screen reader flag, a listener") << true << false << 1 << true;
        QTest::newRow("flag left behind, no listener") << true << false << 0 << false;
        QTest::newRow("accessibility flag, two listeners") << false << true << 2 << true;
        QTest::newRow("both flags, no listener") << true << true << 0 << false;
    }

    void theAnswerNeedsAFlagAndAListener()
    {
        QFETCH(bool, screenReaderFlag);
        QFETCH(bool, accessibilityFlag);
        QFETCH(int, listeners);
        QFETCH(bool, running);
        setDesktop(screenReaderFlag, accessibilityFlag, listeners);
        settle();
        QCOMPARE(screenReaderRunning(), running);
    }

    // The window goes on handling its events while the question waits on a
    // bus, and the question comes back to the desktop once it answers again
    // (long before the bus library would give up on its own).
    void aBusThatDoesNotAnswerLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("silentAccessibilityBus");
        QTest::newRow("the accessibility bus's address never given") << false;
        QTest::newRow("an accessibility bus that never speaks") << true;
    }

    void aBusThatDoesNotAnswerLeavesTheWindowAnswering()
    {
        QFETCH(bool, silentAccessibilityBus);
        setDesktop(true, true, 1);
        QTRY_VERIFY_WITH_TIMEOUT(screenReaderRunning(), kBoundMs);

        std::function<bool()> hanging;
        if (silentAccessibilityBus) {
            pointAccessibilityBusAt(silent_->address());
            hanging = [this] { return silent_->reached(); };
        } else {
            desktop_.answerAddress = false;
            const int from = desktop_.unanswered;
            hanging = [this, from] { return desktop_.unanswered > from; };
        }
        const QString failure = windowAnswersWhile(hanging);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        settle();
        QVERIFY(!screenReaderRunning());

        desktop_.answerAddress = true;
        pointAccessibilityBusAt(accessibility_->address());
        QTRY_VERIFY_WITH_TIMEOUT(screenReaderRunning(), kBoundMs);
    }

    // What tests decide holds until they give the question back.
    void testsDecideTheAnswer()
    {
        setDesktop(false, false, 0);
        settle();
        setScreenReaderRunningForTests(true);
        QVERIFY(screenReaderRunning());
        setScreenReaderRunningForTests(std::nullopt);
        QVERIFY(!screenReaderRunning());
    }
};

QTEST_MAIN(ScreenReaderTest)
#include "screen_reader_test.moc"

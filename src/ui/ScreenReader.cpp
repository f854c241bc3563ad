#include "ui/ScreenReader.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QThread>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace kalmira {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<bool> forcedForTests;
AccessibilityEventFilter eventFilter;
std::function<void(QAccessibleEvent*)> bridgeForTests;

// Each question to a bus is bounded: a service that does not answer counts
// as no screen reader.
constexpr int kBusTimeoutMs = 200;
// How often the answer is renewed while someone asks, and how long after
// the last question it still is.
constexpr milliseconds kRefresh(500);
constexpr milliseconds kDemand(10000);
// The longest the window waits for an answer: at start-up, so that the
// first message box knows whether to speak, and after a pause in which the
// answer was not renewed.
constexpr milliseconds kFirstAnswer(300);
constexpr std::chrono::seconds kRetryFailedBus(30);

// Opening a connection to a bus is not bounded: the bus library waits
// 25 seconds for a daemon that accepts the connection but never answers, and
// every connection of the process waits with it. So a daemon first has to
// answer the opening of the handshake within the bound.
enum class Greeting { Answers, Silent, Unknown };

// The first address of a local socket in a bus address, as a socket
// address; false for other transports.
bool localSocket(const QString& busAddress, sockaddr_un& socketAddress, socklen_t& length)
{
    for (const QString& entry : busAddress.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString& pair : entry.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            const QString key = pair.left(equals);
            if (equals < 0 || (key != QLatin1String("path") && key != QLatin1String("abstract")))
                continue;
            // Values escape bytes as %xx.
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
            const bool abstract = key == QLatin1String("abstract");
            const std::size_t offset = abstract ? 1 : 0;
            if (value.isEmpty() || value.size() + offset >= sizeof(socketAddress.sun_path))
                return false;
            std::memset(&socketAddress, 0, sizeof(socketAddress));
            socketAddress.sun_family = AF_UNIX;
            std::memcpy(socketAddress.sun_path + offset, value.constData(), std::size_t(value.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(value.size()) +
                               (abstract ? 0 : 1));
            return true;
        }
        return false;
    }
    return false;
}

// Whether the daemon at a bus address answers the first line of the
// handshake (an offer to authenticate as this user) within the bound.
Greeting greets(const QString& busAddress)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!localSocket(busAddress, address, length))
        return Greeting::Unknown;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Greeting::Unknown;
    const auto deadline = Clock::now() + milliseconds(kBusTimeoutMs);
    const auto waitFor = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd waiting{fd, events, 0};
            const int ready = ::poll(&waiting, 1, int(left));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    };
    Greeting result = Greeting::Silent;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EAGAIN) && waitFor(POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof(error);
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (connected) {
        const std::string uid = std::to_string(::getuid());
        std::string offer("\0AUTH EXTERNAL ", 15);
        for (const char digit : uid)
            offer += QByteArray(1, digit).toHex().toStdString();
        offer += "\r\n";
        if (::send(fd, offer.data(), offer.size(), MSG_NOSIGNAL) == ssize_t(offer.size())) {
            // Any line is an answer: one that refuses the offer goes on to
            // another way of authenticating, which the bus library handles.
            std::string line;
            char buffer[256];
            while (line.find('\n') == std::string::npos && waitFor(POLLIN)) {
                const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
                if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR)))
                    break;
                if (got > 0)
                    line.append(buffer, std::size_t(got));
            }
            if (line.find('\n') != std::string::npos)
                result = Greeting::Answers;
        }
    }
    ::close(fd);
    return result;
}

// One question, bounded, on a bus this thread opened; no introspection,
// which the bus library would not bound.
QDBusMessage ask(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kBusTimeoutMs);
}

bool replied(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// Asks the desktop, on the watcher's thread only: its connections are its
// own, opened and closed there.
class Probe {
public:
    ~Probe()
    {
        QDBusConnection::disconnectFromBus(kSession);
        QDBusConnection::disconnectFromBus(kAccessibility);
    }

    bool screenReaderRuns()
    {
        if (!connectToSession())
            return false;
        const QDBusConnection session(kSession);
        // Either flag says that assistive technology may run (accessibility
        // can be on for other reasons too: a toolkit setting, an on-screen
        // keyboard); only a listener says that one does.
        if (!statusFlag(session, "ScreenReaderEnabled") && !statusFlag(session, "IsEnabled"))
            return false;
        return someoneListensForEvents(session);
    }

private:
    static constexpr const char* kSession = "kalmira-screen-reader-session";
    static constexpr const char* kAccessibility = "kalmira-screen-reader-a11y";

    // Without a session bus there is no screen reader to live beside; one
    // that could not be opened is not tried again (without an address the
    // bus library would start a bus of its own each time).
    bool connectToSession()
    {
        if (QDBusConnection(kSession).isConnected())
            return true;
        if (sessionFailed_)
            return false;
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (!address.isEmpty() && greets(address) == Greeting::Silent)
            return false;
        QDBusConnection::disconnectFromBus(kSession);
        sessionFailed_ = !QDBusConnection::connectToBus(QDBusConnection::SessionBus, kSession).isConnected();
        return !sessionFailed_;
    }

    static bool statusFlag(const QDBusConnection& session, const char* name)
    {
        const QDBusMessage reply =
            ask(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {QStringLiteral("org.a11y.Status"), QString::fromLatin1(name)});
        return replied(reply) && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }

    // The desktop's flags outlive the screen reader that set them (one that
    // ended without clearing them, one that crashed); a screen reader that
    // runs shows itself by listening to the applications' events on the
    // accessibility bus.
    bool someoneListensForEvents(const QDBusConnection& session)
    {
        const QDBusMessage address =
            ask(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        if (!replied(address))
            return false;
        const QString busAddress = address.arguments().constFirst().toString();
        if (busAddress.isEmpty())
            return false;
        // One connection for as long as the accessibility bus lives; a bus
        // started again (at another address, or after its connection was
        // lost) gets a new one.
        if (connectedTo_ != busAddress || !QDBusConnection(kAccessibility).isConnected()) {
            QDBusConnection::disconnectFromBus(kAccessibility);
            connectedTo_.clear();
            // A daemon that greets and then does not take the connection
            // holds up every connection of the process while it is tried:
            // the same address is tried again only after a while.
            if (busAddress == failedAddress_ && Clock::now() - failedAt_ < kRetryFailedBus)
                return false;
            if (greets(busAddress) == Greeting::Silent)
                return false;
            if (!QDBusConnection::connectToBus(busAddress, kAccessibility).isConnected()) {
                failedAddress_ = busAddress;
                failedAt_ = Clock::now();
                return false;
            }
            connectedTo_ = busAddress;
        }
        const QDBusMessage reply =
            ask(QDBusConnection(kAccessibility), QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("GetRegisteredEvents"));
        if (!replied(reply))
            return false;
        // An array of (bus name, event name): any entry is a listener.
        const QDBusArgument events = reply.arguments().constFirst().value<QDBusArgument>();
        if (events.currentType() != QDBusArgument::ArrayType)
            return false;
        events.beginArray();
        const bool any = !events.atEnd();
        events.endArray();
        return any;
    }

    bool sessionFailed_ = false;
    QString connectedTo_;
    QString failedAddress_;
    Clock::time_point failedAt_;
};

// The latest answer, and what the watcher and the window tell each other.
// The window only ever holds the lock for a moment: the watcher never holds
// it while it asks.
struct Watch {
    std::mutex mutex;
    std::condition_variable wake;      // the watcher: asked again, or stop
    std::condition_variable published; // the window: a new answer
    QThread* thread = nullptr;
    bool stopping = false;
    bool idle = false;
    bool answered = false;
    bool waitedForFirst = false;
    bool running = false;
    unsigned generation = 0;
    Clock::time_point lastAsked;
};

// Never destroyed: a watcher held up past the end by a bus that does not
// answer must still find it there.
Watch& watch()
{
    static Watch* const instance = new Watch;
    return *instance;
}

void watchTheDesktop()
{
    Watch& w = watch();
    Probe probe;
    std::unique_lock lock(w.mutex);
    while (!w.stopping) {
        if (Clock::now() - w.lastAsked > kDemand) {
            w.idle = true;
            w.wake.wait(lock, [&] { return w.stopping || Clock::now() - w.lastAsked <= kDemand; });
            w.idle = false;
            continue;
        }
        lock.unlock();
        const bool running = probe.screenReaderRuns();
        lock.lock();
        w.running = running;
        w.answered = true;
        ++w.generation;
        w.published.notify_all();
        w.wake.wait_for(lock, kRefresh, [&] { return w.stopping; });
    }
}

// At the application's end, before its objects go: the watcher ends its
// question (each is bounded) and closes its connections.
void stopWatching()
{
    Watch& w = watch();
    QThread* thread = nullptr;
    {
        std::lock_guard lock(w.mutex);
        w.stopping = true;
        thread = w.thread;
        w.wake.notify_all();
        w.published.notify_all();
    }
    if (!thread)
        return;
    // A watcher held past this by a bus is left to end with the process.
    if (!thread->wait(QDeadlineTimer(3000)))
        return;
    delete thread;
    std::lock_guard lock(w.mutex);
    w.thread = nullptr;
}

void filterUpdate(QAccessibleEvent* event)
{
    if (eventFilter && eventFilter(event))
        return;
    if (bridgeForTests) {
        bridgeForTests(event);
        return;
    }
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility* bridge = integration->accessibility())
            bridge->notifyAccessibilityUpdate(event);
}

} // namespace

bool screenReaderRunning()
{
    if (forcedForTests)
        return *forcedForTests;
    Watch& w = watch();
    std::unique_lock lock(w.mutex);
    w.lastAsked = Clock::now();
    if (!w.thread && !w.stopping) {
        // The watcher lives with the application, which ends it.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            return w.running;
        w.thread = QThread::create(watchTheDesktop);
        w.thread->setObjectName(QStringLiteral("screen reader watch"));
        qAddPostRoutine(stopWatching);
        w.thread->start(QThread::LowPriority);
    }
    // The answer is waited for only while the watcher has none yet (once)
    // or had stopped asking for want of questions; otherwise the latest one
    // holds, even while the watcher waits on a bus.
    if ((!w.answered && !w.waitedForFirst) || w.idle) {
        w.waitedForFirst = true;
        w.wake.notify_all();
        const unsigned generation = w.generation;
        w.published.wait_for(lock, kFirstAnswer, [&] { return w.generation != generation || w.stopping; });
    }
    return w.running;
}

void setScreenReaderRunningForTests(std::optional<bool> running)
{
    forcedForTests = running;
}

void setAccessibilityBridgeForTests(std::function<void(QAccessibleEvent*)> bridge)
{
    bridgeForTests = std::move(bridge);
}

void setAccessibilityEventFilter(AccessibilityEventFilter filter)
{
    eventFilter = std::move(filter);
    QAccessible::installUpdateHandler(eventFilter ? &filterUpdate : nullptr);
}

} // namespace kalmira

#include "ui/ScreenReader.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace kalmira {

namespace {

std::optional<bool> forcedForTests;
AccessibilityEventFilter eventFilter;
std::function<void(QAccessibleEvent*)> bridgeForTests;

// A call to the desktop's bus must never hold up the window: a service that
// does not answer counts as no screen reader.
constexpr int kBusTimeoutMs = 200;
constexpr qint64 kCacheMs = 500;

std::optional<bool> statusProperty(const QDBusConnection& bus, const char* name)
{
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    if (!properties.isValid())
        return std::nullopt;
    properties.setTimeout(kBusTimeoutMs);
    const QDBusReply<QDBusVariant> reply =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QString::fromLatin1(name));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

// The desktop's flags outlive the screen reader that set them (one that
// ended without clearing them, one that crashed); a screen reader that runs
// shows itself by listening to the applications' events on the
// accessibility bus.
bool someoneListensForEvents(const QDBusConnection& session)
{
    QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), session);
    if (!launcher.isValid())
        return false;
    launcher.setTimeout(kBusTimeoutMs);
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    if (!address.isValid() || address.value().isEmpty())
        return false;
    // One connection for as long as the accessibility bus lives; a bus
    // started again (at another address, or after its connection was lost)
    // gets a new one.
    static QString connectedTo;
    const QString name = QStringLiteral("kalmira-a11y-status");
    if (connectedTo != address.value() || !QDBusConnection(name).isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        connectedTo = address.value();
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), name);
    if (!bus.isConnected())
        return false;
    QDBusInterface registry(QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/registry"),
                            QStringLiteral("org.a11y.atspi.Registry"), bus);
    if (!registry.isValid())
        return false;
    registry.setTimeout(kBusTimeoutMs);
    const QDBusMessage reply = registry.call(QStringLiteral("GetRegisteredEvents"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // An array of (bus name, event name): any entry is a listener.
    const QDBusArgument events = reply.arguments().constFirst().value<QDBusArgument>();
    events.beginArray();
    const bool any = !events.atEnd();
    events.endArray();
    return any;
}

bool askTheDesktop()
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    // Either flag says that assistive technology may run (accessibility can
    // be on for other reasons too: a toolkit setting, an on-screen
    // keyboard); only a listener says that one does.
    if (!statusProperty(session, "ScreenReaderEnabled").value_or(false) &&
        !statusProperty(session, "IsEnabled").value_or(false))
        return false;
    return someoneListensForEvents(session);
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
    static QElapsedTimer age;
    static bool running = false;
    if (!age.isValid() || age.elapsed() > kCacheMs) {
        running = askTheDesktop();
        age.start();
    }
    return running;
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

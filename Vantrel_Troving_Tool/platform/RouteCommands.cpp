/*
 * Links command-line route options to the one instance that owns a per-display name on the D-Bus
 * session bus. A new process can parse its arguments, hand the route to that owner, or claim the
 * name itself and serve it later. Routes that arrive over the bus pass through the main queue to
 * the installed handler. The handler, the claiming connection and the served object live in
 * function-local statics. Set the handler before serving, because a route delivered without one
 * only has its activation token applied.
 */
#include "platform/RouteCommands.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <utility>
#include <qpa/qplatformnativeinterface.h>

#include "platform/DesktopSession.h"
#include "platform/MainQueue.h"

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#ifdef signals
#undef signals
#endif
#include <gio/gio.h>

namespace vtt::RouteCommands {

namespace {

// One row ties a route to its option and bus name and to its title. A route without a row would
// get an empty name, and routeNamed() could not find it.
struct RouteText {
    AppRoute route;
    const char *name;
    const char *title;
};
constexpr RouteText kRoutes[] = {
    {AppRoute::capture, "capture", "Capture a screen region"},
    {AppRoute::latexEditor, "latex-editor", "Open the LaTeX editor"},
    {AppRoute::markdownEditor, "markdown-editor", "Open the Markdown editor"},
    {AppRoute::openApp, "open-app", "Open or close the popover"},
};

constexpr qsizetype kMaxTokenLength = 512;

Handler &handler()
{
    static Handler instance;
    return instance;
}

// Accepts 1 to 512 bytes of printable ASCII without spaces. That also rules out zero bytes, so
// passing constData() on as a C string cannot cut a token short.
bool isUsableToken(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        return false;
    for (char c : token)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

// The routes object on the bus: Run(route, activation token).
class RoutesAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vantrel.TrovingTool.Routes")
public:
    explicit RoutesAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public Q_SLOTS:
    // True means that the route is known and has been queued, not that it has run. An unknown name
    // is answered with false, which handOver() reports as failed.
    bool Run(const QString &route, const QString &activationToken)
    {
        const std::optional<AppRoute> known = routeNamed(route);
        if (!known)
            return false;
        const QByteArray token = activationToken.toLatin1();
        // The caller is answered first; the route runs on the next turn.
        MainQueue::async([r = *known, token] { deliver(r, token); });
        return true;
    }
};

// The object is a child of the application and may be deleted along with it; QPointer then turns
// null, so stopServing() cannot delete it twice.
QPointer<QObject> &servedObject()
{
    static QPointer<QObject> object;
    return object;
}

// The connection that holds the claimed name until serve() moves it.
GDBusConnection *&claimConnection()
{
    static GDBusConnection *connection = nullptr;
    return connection;
}

// Set by a successful claim and left set by releaseClaim(), so claimedInstanceName() still answers
// true after serve() has moved the name to the other connection.
bool &claimedFlag()
{
    static bool claimed = false;
    return claimed;
}

// A call to the bus itself; its answer or null.
GVariant *callBus(GDBusConnection *connection, const char *method, GVariant *parameters, const GVariantType *answer)
{
    // Blocks for at most 5 seconds. An answer of a type other than the expected one counts as an
    // error too, so a non-null reply can be unpacked without a further check. The caller owns the
    // reply and has to unref it.
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, answer,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

// Meant for the private claim connection only. The bus drops every name a connection holds when it
// closes; the shared connection from g_bus_get_sync() is merely unreferenced elsewhere.
void closeConnection(GDBusConnection *connection)
{
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// Gives the claimed name back; a process queued for it gets it at once.
void releaseClaim()
{
    // The slot is emptied first, so a second call finds nothing and returns. serve() and
    // stopServing() can therefore both call this in either order.
    GDBusConnection *connection = std::exchange(claimConnection(), nullptr);
    if (!connection)
        return;
    const QByteArray name = busName().toLatin1();
    if (GVariant *reply = callBus(connection, "ReleaseName", g_variant_new("(s)", name.constData()), G_VARIANT_TYPE("(u)")))
        g_variant_unref(reply);
    closeConnection(connection);
}

} // namespace

QString routeName(AppRoute route)
{
    for (const RouteText &each : kRoutes)
        if (each.route == route)
            return QString::fromLatin1(each.name);
    return {};
}

QString title(AppRoute route)
{
    for (const RouteText &each : kRoutes)
        if (each.route == route)
            return QString::fromLatin1(each.title);
    return {};
}

// The match is exact and case-sensitive, and the name comes without the leading dashes.
std::optional<AppRoute> routeNamed(QStringView name)
{
    for (const RouteText &each : kRoutes)
        if (name == QLatin1String(each.name))
            return each.route;
    return std::nullopt;
}

QString option(AppRoute route)
{
    return QStringLiteral("--") + routeName(route);
}

QString commandLine(AppRoute route)
{
    return QStringLiteral("vantrel-troving-tool ") + option(route);
}

// Skips the program name at index 0. The same route given twice is fine, but "--capture
// --open-app" is an error, and a bare "--" is an unknown option. After an error route may still
// hold an earlier match, so look at error first.
Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--")))
            continue; // the toolkit's own options and their values
        const std::optional<AppRoute> route = routeNamed(QStringView(argument).mid(2));
        if (!route) {
            parsed.error = QStringLiteral("unknown option ") + argument;
            return parsed;
        }
        if (parsed.route && *parsed.route != *route) {
            parsed.error = QStringLiteral("only one route option may be given");
            return parsed;
        }
        parsed.route = route;
    }
    return parsed;
}

QString usage()
{
    QString text = QStringLiteral("Usage: vantrel-troving-tool [");
    QStringList options;
    for (AppRoute route : allRoutes)
        options << option(route);
    text += options.join(QStringLiteral(" | ")) + QStringLiteral("]\n");
    return text;
}

QByteArray activationTokenFromEnvironment()
{
    // The first usable token wins. An unset variable reads as empty and is refused like a
    // malformed one, so the search moves on to the next name.
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (isUsableToken(token))
            return token;
    }
    return {};
}

// Built from the environment on each call, so both sides must see the same display to meet.
// "wayland:wayland-0" becomes "Dwayland_3awayland_2d0". The leading D is there because an element
// may not begin with a digit, and "_" itself is written as "_5f", which keeps different displays
// from sharing a name.
QString busName()
{
    QByteArray desktop = DesktopSession::normalizedDisplay(qgetenv("DISPLAY"));
    if (desktop.isEmpty())
        desktop = "wayland:" + qgetenv("WAYLAND_DISPLAY");
    // A bus-name element holds letters, digits and "_" only here; other
    // bytes are written as "_" and two hex digits.
    QString element = QStringLiteral("D");
    for (unsigned char c : desktop) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            element += QLatin1Char(char(c));
        else
            element += QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("com.vantrel.TrovingTool.") + element;
}

// Blocks until the owner answers or timeoutMs runs out; a timeout counts as failed. An unusable
// token is replaced by an empty one, since the route can run without it. Having no session bus is
// treated like having no instance.
HandOver handOver(AppRoute route, const QByteArray &activationToken, int timeoutMs)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return HandOver::noInstance;
    }
    const QByteArray name = busName().toLatin1();
    const QByteArray routeText = routeName(route).toLatin1();
    const QByteArray token = isUsableToken(activationToken) ? activationToken : QByteArray();
    GVariant *reply = g_dbus_connection_call_sync(
        bus, name.constData(), objectPath, interfaceName, "Run",
        g_variant_new("(ss)", routeText.constData(), token.constData()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    HandOver result = HandOver::handedOver;
    if (!reply) {
        // Auto-start is off for this call, so a name without an owner comes back as one of these
        // two errors.
        const bool nobody = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
                            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        // The owner has no routes object yet: a command that claimed the
        // name and is still becoming the instance.
        const bool starting = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
                              || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
                              || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
        result = nobody ? HandOver::noInstance : starting ? HandOver::starting : HandOver::failed;
        g_clear_error(&error);
    } else {
        gboolean accepted = FALSE;
        g_variant_get(reply, "(b)", &accepted);
        if (!accepted)
            result = HandOver::failed;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return result;
}

// Takes the name without serving anything yet. While the claim is held, other processes that call
// handOver() get starting, and a second claim gets taken, as it comes from a new connection.
Claim claimInstanceName()
{
    GError *error = nullptr;
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return Claim::noBus;
    }
    // A connection of its own: the name goes with it when this process ends
    // before it serves, and serve() can hand it on to the application's.
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection) {
        g_clear_error(&error);
        return Claim::noBus;
    }
    // With exit-on-close set, GIO would end the whole process if the bus went away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Without this flag the bus would put the connection in the queue for a name that is already
    // held; with it the answer is an immediate refusal.
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    const QByteArray name = busName().toLatin1();
    GVariant *reply =
        callBus(connection, "RequestName", g_variant_new("(su)", name.constData(), kDoNotQueue), G_VARIANT_TYPE("(u)"));
    if (!reply) {
        closeConnection(connection);
        return Claim::noBus;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != kPrimaryOwner) {
        closeConnection(connection);
        return Claim::taken;
    }
    // Ownership of the connection passes to the static slot; releaseClaim() closes it later.
    claimConnection() = connection;
    claimedFlag() = true;
    return Claim::claimed;
}

bool claimedInstanceName()
{
    return claimedFlag();
}

namespace {
std::function<std::optional<qint64>()> &nameHolderStandIn()
{
    static std::function<std::optional<qint64>()> standIn;
    return standIn;
}
} // namespace

std::optional<qint64> instanceNameHolder()
{
    if (nameHolderStandIn())
        return nameHolderStandIn()();
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const QByteArray name = busName().toLatin1();
    // Fails (no answer) when the name has no owner.
    GVariant *reply = callBus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", name.constData()),
                              G_VARIANT_TYPE("(u)"));
    g_object_unref(bus);
    if (!reply)
        return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

void setInstanceNameHolderForTesting(std::function<std::optional<qint64>()> holder)
{
    nameHolderStandIn() = std::move(holder);
}

void setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

// The token is applied before the handler runs, so that a window the handler opens can make use of
// it.
void deliver(AppRoute route, const QByteArray &activationToken)
{
    useActivationToken(activationToken);
    if (handler())
        handler()(route, activationToken);
}

// True only if the application's own bus connection ends up owning the name. The object is
// registered first, so whoever reaches this connection by name finds Run already there. It stays
// registered when the name cannot be had, and a later call reuses it.
bool serve()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!servedObject()) {
        auto *object = new QObject(qApp);
        // The adaptor is a child of object, which is how registerObject() finds it and why
        // deleting object removes both.
        new RoutesAdaptor(object);
        if (!bus.registerObject(QString::fromLatin1(objectPath), object)) {
            delete object;
            return false;
        }
        servedObject() = object;
    }
    if (claimConnection()) {
        // Queued behind the claim, then the claim lets go: the name never
        // has no owner on the way.
        bus.interface()->registerService(busName(), QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
        releaseClaim();
        // Being queued does not prove ownership, since another process may have been ahead in the
        // queue, so the bus is asked who holds the name now.
        const auto owner = bus.interface()->serviceOwner(busName());
        return owner.isValid() && owner.value() == bus.baseService();
    }
    const auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

// Gives back a claim that serve() never took over as well. The name goes before the object: the
// other way round, a caller in between would find an owner without Run and take it for one that is
// starting.
void stopServing()
{
    releaseClaim();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.unregisterService(busName());
    if (servedObject()) {
        bus.unregisterObject(QString::fromLatin1(objectPath));
        delete servedObject().data();
    }
}

void useActivationToken(const QByteArray &token)
{
    if (!isUsableToken(token) || !qGuiApp)
        return;
    // Platforms other than these two ignore the token.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        // The X11 startup id the next shown window carries and completes.
        if (QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface()) {
            using SetStartupId = void (*)(const char *);
            // void (*)() converts to any function type without a warning.
            using AnyFunction = void (*)();
            if (auto found = native->nativeResourceFunctionForIntegration(QByteArrayLiteral("setstartupid")))
                reinterpret_cast<SetStartupId>(reinterpret_cast<AnyFunction>(found))(token.constData());
        }
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        // The Wayland platform activates the next window with this token.
        qputenv("XDG_ACTIVATION_TOKEN", token);
    }
}

} // namespace vtt::RouteCommands

#include "RouteCommands.moc"

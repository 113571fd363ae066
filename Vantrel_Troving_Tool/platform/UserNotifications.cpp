/*
 * Sends messages to the desktop's notification server over a D-Bus connection of its own and hands
 * back the id the server gives each one. Both deliver calls end in send(), which puts the message
 * and its completion on the heap; notifyFinished() takes them over when the reply or an error
 * arrives. The server's closed signal comes back over the same connection and is passed to the
 * registered observers. The mutex guards the slot of the process-wide notifier and nothing else.
 */
#include "platform/UserNotifications.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <map>
#include <mutex>

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#ifdef signals
#undef signals
#endif
#include <gio/gio.h>

#include "platform/ApplicationTeardown.h"

namespace vtt {
namespace {

std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Null until shared() makes a notifier or setShared() installs one; read and changed only with
// sharedMutex() held.
std::shared_ptr<UserNotifying> &installedNotifier()
{
    static std::shared_ptr<UserNotifying> notifier;
    return notifier;
}

// What one pending call needs when its answer comes.
struct PendingNotification {
    UserNotification notification;
    UserNotifying::Confirmation completion;
};

// Takes ownership of the PendingNotification that send() allocated, so it is freed however the
// call ended. It uses nothing of the UserNotifications object, which may be gone by then.
void notifyFinished(GObject *source, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification *>(data));
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::optional<quint32> id;
    if (reply) {
        guint32 given = 0;
        // The call named "(u)" as its reply type, so GDBus has already turned a reply of another
        // shape into an error.
        g_variant_get(reply, "(u)", &given);
        id = given;
        g_variant_unref(reply);
    }
    if (error) {
        UserNotifications::logUndelivered(pending->notification, QString::fromUtf8(error->message));
        g_error_free(error);
    }
    if (pending->completion)
        pending->completion(error ? std::nullopt : id);
}

// The session bus of this login, if one runs: never a bus started on demand.
std::optional<QString> sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With a runtime folder /run/user/1000 this gives unix:path=/run/user/1000/bus, and only if
    // that entry exists.
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return std::nullopt;
}

// Who is told of the server's NotificationClosed.
struct UserNotificationsClosedObservers {
    std::map<int, UserNotifying::ClosedObserver> observers;
    int next = 1;
};

void userNotificationsClosed(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                             GVariant *parameters, gpointer data)
{
    auto *closed = static_cast<UserNotificationsClosedObservers *>(data);
    // g_variant_get() needs a value that matches its format, so a signal of another shape is
    // dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
        return;
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // An observer may remove itself (or another) while it is told.
    const auto observers = closed->observers;
    // Walks the copy but checks the live map: if observer 1 removes observer 2, 2 is still in the
    // copy and is skipped.
    for (const auto &[token, observer] : observers)
        if (closed->observers.count(token))
            observer(id);
}

void userNotificationsWithdrawn(GObject *source, GAsyncResult *result, gpointer)
{
    GError *error = nullptr;
    if (GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
        g_variant_unref(reply);
    if (error) {
        qInfo().noquote() << QStringLiteral("notification not withdrawn: %1").arg(QString::fromUtf8(error->message));
        g_error_free(error);
    }
}

} // namespace

struct UserNotifications::Impl {
    GDBusConnection *connection = nullptr;
    QString appName;
    // The system's words for a failed connect; empty when no bus address was found, and send()
    // then logs "no session bus".
    QString connectFailure;
    // GDBus holds the address of this member while the subscription lasts.
    UserNotificationsClosedObservers closed;
    guint closedSubscription = 0;
};

// Connects synchronously, so the caller waits for the bus here. Only nullopt looks for the session
// bus; a given address is used as it is.
UserNotifications::UserNotifications(std::optional<QString> busAddress, QString appName) : d(std::make_unique<Impl>())
{
    d->appName = appName.isEmpty() ? QCoreApplication::applicationName() : std::move(appName);
    GError *error = nullptr;
    const std::optional<QString> address = busAddress ? busAddress : sessionBusAddress();
    if (address) {
        d->connection = g_dbus_connection_new_for_address_sync(
            address->toUtf8().constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (error) {
        d->connectFailure = QString::fromUtf8(error->message);
        g_error_free(error);
    }
    if (d->connection) {
        // With exit-on-close set, GDBus would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(d->connection, FALSE);
        d->closedSubscription = g_dbus_connection_signal_subscribe(
            d->connection, service, interface, "NotificationClosed", path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            userNotificationsClosed, &d->closed, nullptr);
    }
}

UserNotifications::~UserNotifications()
{
    if (d->connection) {
        // The subscription goes before d, since its callback reads d->closed.
        if (d->closedSubscription)
            g_dbus_connection_signal_unsubscribe(d->connection, d->closedSubscription);
        g_object_unref(d->connection);
    }
}

bool UserNotifications::isConnected() const
{
    return d->connection && !g_dbus_connection_is_closed(d->connection);
}

void UserNotifications::logUndelivered(const UserNotification &notification, const QString &reason)
{
    qInfo().noquote() << QStringLiteral("notification not shown (%1): %2%3")
                             .arg(reason, notification.summary,
                                  notification.body.isEmpty() ? QString() : QStringLiteral(" - ") + notification.body);
}

void UserNotifications::deliver(const UserNotification &notification)
{
    // -1 is GDBus's default timeout; without a completion, a failure shows only in the log.
    send(notification, -1, {});
}

void UserNotifications::deliverConfirmed(const UserNotification &notification, Confirmation completion)
{
    send(notification, confirmTimeoutMs, std::move(completion));
}

// Without a connection the completion runs before this returns; otherwise it runs later, from the
// main loop, so callers must cope with both.
void UserNotifications::send(const UserNotification &notification, int timeoutMs, Confirmation completion)
{
    if (!isConnected()) {
        logUndelivered(notification, d->connectFailure.isEmpty() ? QStringLiteral("no session bus") : d->connectFailure);
        if (completion)
            completion(std::nullopt);
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (notification.quiet)
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(0));
    if (!notification.imagePath.isEmpty()) {
        const QByteArray image = QUrl::fromLocalFile(notification.imagePath).toString(QUrl::FullyEncoded).toUtf8();
        g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(image.constData()));
    }
    // Named arrays keep the UTF-8 bytes alive until g_variant_new() has copied them.
    const QByteArray app = d->appName.toUtf8();
    const QByteArray summary = notification.summary.toUtf8();
    const QByteArray body = notification.body.toUtf8();
    // Id 0 asks for a new notification instead of replacing one, the empty string is the icon, and
    // the last -1 leaves the expiry to the server. Both builders are used up here, and the call
    // below takes the floating result.
    GVariant *parameters = g_variant_new("(susssasa{sv}i)", app.constData(), guint32(0), "", summary.constData(),
                                         body.constData(), &actions, &hints, gint32(-1));
    g_dbus_connection_call(d->connection, service, path, interface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, notifyFinished,
                           new PendingNotification{notification, std::move(completion)});
}

void UserNotifications::withdraw(quint32 id)
{
    if (!isConnected())
        return;
    g_dbus_connection_call(d->connection, service, path, interface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, userNotificationsWithdrawn, nullptr);
}

int UserNotifications::addClosedObserver(ClosedObserver observer)
{
    // Tokens start at 1 and are not reused, so a stale token cannot remove a later observer.
    const int token = d->closed.next++;
    d->closed.observers.emplace(token, std::move(observer));
    return token;
}

void UserNotifications::removeClosedObserver(int token)
{
    d->closed.observers.erase(token);
}

// "A", "B", "C" give summary "A" and body "B", "C" on two lines; with an empty title, "B" heads it
// and the body is "C". Empty texts leave no blank line.
UserNotification UserNotifications::compose(const QString &title, const QString &subtitle,
                                            const std::optional<QString> &informativeText)
{
    QStringList lines;
    QString summary = title;
    if (summary.isEmpty())
        summary = subtitle;
    else if (!subtitle.isEmpty())
        lines.append(subtitle);
    if (informativeText && !informativeText->isEmpty()) {
        if (summary.isEmpty())
            summary = *informativeText;
        else
            lines.append(*informativeText);
    }
    return UserNotification{summary, lines.join(QLatin1Char('\n'))};
}

std::shared_ptr<UserNotifying> UserNotifications::shared()
{
    // Held while the notifier is built, so two first callers cannot each make one.
    std::lock_guard lock(sharedMutex());
    std::shared_ptr<UserNotifying> &notifier = installedNotifier();
    if (notifier)
        return notifier;
    if (ApplicationTeardown::hasBegun()) // the application is going: no bus
        return std::make_shared<UserNotifications>(QString());
    notifier = std::make_shared<UserNotifications>();
    // Its session-bus connection answers through the application's event
    // loop: it goes with the application object.
    ApplicationTeardown::add([] {
        // Declared before the lock and so destroyed after it: the last reference is dropped with
        // the mutex free, and a destructor that calls shared() does not deadlock.
        std::shared_ptr<UserNotifying> ending;
        std::lock_guard lock(sharedMutex());
        ending = std::move(installedNotifier());
    });
    return notifier;
}

void UserNotifications::setShared(std::shared_ptr<UserNotifying> notifier)
{
    std::lock_guard lock(sharedMutex());
    installedNotifier() = std::move(notifier);
}

} // namespace vtt

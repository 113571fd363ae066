/*
 * Talks to the desktop portal over D-Bus without blocking. A PortalRequest subscribes to the
 * Response signal on a path worked out in advance, sends the call, and moves its subscription if
 * the portal names another path. It ends in finish(), which hands over the outcome, or in
 * cancel(), which drops it; m_done lets only the first of the two take effect. Afterwards the
 * object deletes itself.
 */
#include "platform/DesktopPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QUuid>
#include <QWindow>

namespace vtt {

namespace DesktopPortal {

// The Id128 form has hexadecimal digits without braces or hyphens, so the token can stand as one
// element of a D-Bus object path.
QString newToken()
{
    return QStringLiteral("vtt") + QUuid::createUuid().toString(QUuid::Id128);
}

// Works out the object path the portal derives from the caller's bus name and token. A sender of
// ":1.42" becomes "1_42", giving <path>/<kind>/1_42/<token>.
QString handlePath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return path + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

// Gives an empty string when there is no X11 window to name. Otherwise the window id is written in
// hexadecimal, as in "x11:3a00007".
QString parentWindowIdentifier()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    QWindow *window = QGuiApplication::focusWindow();
    if (!window) {
        for (QWindow *candidate : QGuiApplication::topLevelWindows())
            if (candidate->isVisible() && candidate->isExposed()) {
                window = candidate;
                break;
            }
    }
    if (!window)
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// Reads the interface's version property and looks only at whether that succeeded, so an error or
// no reply within 5 seconds counts as absent. The answer is not given if the context is destroyed
// first.
void hasInterface(const QDBusConnection &bus, const QString &interface, QObject *context,
                  std::function<void(bool)> answer)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher *call) {
                         call->deleteLater();
                         answer(!call->isError());
                     });
}

} // namespace DesktopPortal

PortalRequest::PortalRequest(const QDBusConnection &bus, Answer answer, QObject *context)
    : QObject(context), m_bus(bus), m_answer(std::move(answer))
{
}

// The request is a child of the context and dies with it, in which case the answer is never
// called. The returned pointer becomes null once the request is deleted.
QPointer<PortalRequest> PortalRequest::start(const QDBusConnection &bus, const QString &interface,
                                             const QString &method, const QVariantList &arguments,
                                             QVariantMap options, QObject *context, Answer answer)
{
    auto *request = new PortalRequest(bus, std::move(answer), context);
    const QString token = DesktopPortal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Subscribes before the call is sent, so a quick Response cannot be missed.
    request->follow(DesktopPortal::handlePath(bus, QStringLiteral("request"), token));

    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path, interface, method);
    QVariantList all = arguments;
    all.append(options);
    call.setArguments(all);
    // The portal answers the call at once with the request's path; the
    // Response may take as long as the person in front of a dialog.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 30000), request);
    QPointer<PortalRequest> guard(request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [guard](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        if (!guard)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        // A failed call will bring no Response, so the request is finished here with the error's
        // name and message under "error".
        if (reply.isError()) {
            guard->finish(DesktopPortal::unreachable,
                          {{QStringLiteral("error"), reply.error().name() + QStringLiteral(": ") +
                                                         reply.error().message()}});
            return;
        }
        // The portal may use a path other than the expected one, and the subscription then follows
        // it. The Response can come before this reply, so a finished request must not subscribe
        // again.
        const QString path = reply.value().path();
        if (!guard->m_done && path != guard->m_path)
            guard->follow(path);
    });
    return request;
}

// Keeps one subscription at a time: the old path, if there is one, is dropped before the new one
// is taken.
void PortalRequest::follow(const QString &requestPath)
{
    if (!m_path.isEmpty())
        m_bus.disconnect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"),
                         this, SLOT(onResponse(uint, QVariantMap)));
    m_path = requestPath;
    m_bus.connect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    finish(response, results);
}

void PortalRequest::finish(uint response, const QVariantMap &results)
{
    if (m_done)
        return;
    m_done = true;
    m_bus.disconnect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    // Moved into a local so that it stays alive while it runs, even if it destroys the context and
    // this request with it. Nothing after the call touches the object.
    const Answer answer = std::move(m_answer);
    deleteLater();
    if (answer)
        answer(response, results);
}

// Ends the request without calling the answer, and releases whatever the answer had captured. It
// does nothing once the request is finished.
void PortalRequest::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_answer = nullptr;
    m_bus.disconnect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    // Asks the portal to close the request, which is still open on its side; the reply is not
    // waited for.
    m_bus.asyncCall(QDBusMessage::createMethodCall(DesktopPortal::service, m_path, DesktopPortal::requestInterface,
                                                   QStringLiteral("Close")));
    deleteLater();
}

} // namespace vtt

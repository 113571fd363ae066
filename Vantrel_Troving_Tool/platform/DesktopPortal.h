#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace vtt {

// The desktop portal (xdg-desktop-portal) on the session bus: its address
// and the answers of its Request objects.
namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The codes of a Request's Response; `unreachable` is ours: the call itself
// failed (no portal, no such interface or method, a refused argument).
enum Response : uint { success = 0, cancelled = 1, other = 2, unreachable = 3 };

// A fresh token for a handle_token or session_handle_token option.
QString newToken();
// The path the portal gives the request (or session) of that token made by
// this connection: /org/freedesktop/portal/desktop/<kind>/<sender>/<token>.
QString handlePath(const QDBusConnection &bus, const QString &kind, const QString &token);

// The identifier of a window of this process for the portal's dialogs
// ("x11:" and the window id in hexadecimal); empty when none is shown or the
// windows are not X11 windows.
QString parentWindowIdentifier();

// Whether the bus has an interface of the portal (it exports only those
// with a back end); the answer is read from the portal's own properties.
void hasInterface(const QDBusConnection &bus, const QString &interface, QObject *context,
                  std::function<void(bool)> answer);

} // namespace DesktopPortal

// One call of a portal method that answers through a Request object. The
// Response is subscribed on the request's predictable path before the call
// is made, so an answer that comes at once is not missed; an older portal
// that names another path is followed there. The answer comes once, on the
// main thread, unless the request is cancelled or its context goes first.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(uint response, const QVariantMap &results)>;

    // Calls `method` of `interface` on the portal with `arguments` followed
    // by the options (handle_token is added).
    static QPointer<PortalRequest> start(const QDBusConnection &bus, const QString &interface, const QString &method,
                                         const QVariantList &arguments, QVariantMap options, QObject *context,
                                         Answer answer);

    // Drops the answer and asks the portal to close the request.
    void cancel();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    PortalRequest(const QDBusConnection &bus, Answer answer, QObject *context);
    void follow(const QString &requestPath);
    void finish(uint response, const QVariantMap &results);

    QDBusConnection m_bus;
    Answer m_answer;
    QString m_path;
    bool m_done = false;
};

} // namespace vtt

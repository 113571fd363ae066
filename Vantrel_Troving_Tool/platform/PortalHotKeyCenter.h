#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <map>
#include <optional>

#include "platform/DesktopPortal.h"
#include "platform/HotKeyCenter.h"

namespace vtt {

// One entry of the portal's shortcut lists (D-Bus a(sa{sv})).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

// Global shortcuts through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts) on Wayland, where a client cannot
// grab keys. The named grabs are bound in one portal session, with their
// descriptions and their keys as preferred triggers; the desktop chooses
// the triggers in the end (its choice is in desktopShortcuts()). A new or
// changed grab binds again; a grab given back closes the session and binds
// the rest in a new one, as a portal cannot unbind; a session the desktop
// closes is made again. Without the portal, or when it refuses, every grab
// is kept but never fires, and desktopShortcuts() says so: the person binds
// the application's commands in the desktop's keyboard settings instead.
// Unnamed grabs (Escape while selecting) are refused: the windows' own key
// handling serves them. Main thread only.
class PortalHotKeyCenter final : public QObject, public HotKeyCenter {
    Q_OBJECT
public:
    inline static const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit PortalHotKeyCenter(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalHotKeyCenter() override;

    Result<GrabId> grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) override;
    Result<GrabId> grabShortcut(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers,
                                const DesktopShortcut &shortcut) override;
    void ungrab(GrabId grab) override;
    DesktopShortcuts desktopShortcuts() const override { return m_state; }

    // The session the shortcuts are bound in; empty while there is none.
    QString sessionHandle() const { return m_session; }

    // A key combination in the shortcuts format of the portal's preferred
    // triggers ("CTRL+LOGO+m"); empty for a key without a name.
    static QString triggerText(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);

private Q_SLOTS:
    // The portal's signals, read from the messages themselves.
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    struct Entry {
        std::uint32_t carbonKeyCode;
        std::uint32_t carbonModifiers;
        DesktopShortcut shortcut;
    };

    void scheduleSync();
    void sync();
    void createSession();
    void bind();
    void closeSession();
    void setState(DesktopShortcuts::State state, const QString &reason = {});
    void readTriggers(const PortalShortcutList &shortcuts);
    std::optional<GrabId> grabNamed(const QString &id) const;
    // The shortcut id of an Activated or Deactivated of our session.
    std::optional<GrabId> grabOfSignal(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    std::map<GrabId, Entry> m_grabs;
    GrabId m_next = 1;
    DesktopShortcuts m_state;
    std::optional<bool> m_offered; // unknown until the portal has answered
    QString m_session;
    QPointer<PortalRequest> m_request; // the CreateSession or BindShortcuts under way
    bool m_syncQueued = false;
    bool m_dirty = false; // the grabs changed since the last bind
    QSet<QString> m_boundIds; // the shortcuts the session holds
};

} // namespace vtt

Q_DECLARE_METATYPE(vtt::PortalShortcut)

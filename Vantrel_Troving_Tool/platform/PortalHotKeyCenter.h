#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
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
// grab keys. The named grabs go to one portal session, with their
// descriptions and their keys as preferred triggers, both with CreateSession
// (some desktops, KDE Plasma 5.27 among them, bind only what that call
// carries) and, where the session's list then lacks some, with BindShortcuts
// (desktops that bind there, perhaps after asking the person). What is bound
// is what the session lists (ListShortcuts, ShortcutsChanged), never what a
// bind call answers: a shortcut the list lacks is not bound, and the person
// binds its command by hand. The session's token is derived from the
// application id, so the desktop keeps the person's own triggers across
// restarts; a new set of shortcuts makes the session again (a portal cannot
// unbind), once the old one's Close has finished. A trigger the desktop
// holds stays the desktop's: another preferred trigger for it changes
// nothing. Without the portal, or when it refuses, every grab is kept but
// never fires, and desktopShortcuts() says so. Unnamed grabs (Escape while
// selecting) are refused: the windows' own key handling serves them. Main
// thread only.
class PortalHotKeyCenter final : public QObject, public HotKeyCenter {
    Q_OBJECT
public:
    inline static const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    // `applicationId` names the session (the bundle identifier when empty).
    explicit PortalHotKeyCenter(QDBusConnection bus = QDBusConnection::sessionBus(), QString applicationId = {});
    ~PortalHotKeyCenter() override;

    Result<GrabId> grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) override;
    Result<GrabId> grabShortcut(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers,
                                const DesktopShortcut &shortcut) override;
    void ungrab(GrabId grab) override;
    DesktopShortcuts desktopShortcuts() const override { return m_state; }

    // The session the shortcuts are bound in; empty while there is none.
    QString sessionHandle() const { return m_session; }
    // The session_handle_token of every session this center makes.
    QString sessionToken() const { return m_token; }
    // A session token from an application id: its letters and digits, every
    // other character an underscore.
    static QString tokenFor(const QString &applicationId);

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
    // What a session was given per shortcut id: description, preferred trigger.
    using Wanted = QMap<QString, std::pair<QString, QString>>;

    void scheduleSync();
    void sync();
    Wanted wanted() const;
    bool sessionIsStale() const;
    PortalShortcutList portalList(const Wanted &shortcuts) const;
    void createSession();
    void bind();
    void list(uint bindResponse);
    void closeSession();
    void forgetSession();
    void setState(DesktopShortcuts::State state, const QString &reason = {});
    void readTriggers(const PortalShortcutList &shortcuts);
    std::optional<GrabId> grabNamed(const QString &id) const;
    // The shortcut id of an Activated or Deactivated of our session.
    std::optional<GrabId> grabOfSignal(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    QString m_token;
    std::map<GrabId, Entry> m_grabs;
    GrabId m_next = 1;
    DesktopShortcuts m_state;
    std::optional<bool> m_offered; // unknown until the portal has answered
    QString m_session;
    Wanted m_sessionShortcuts; // what the session was made with
    bool m_bindTried = false;  // BindShortcuts was asked in this session
    bool m_closing = false;    // a Close of ours is under way
    QPointer<PortalRequest> m_request; // the CreateSession, BindShortcuts or ListShortcuts under way
    bool m_syncQueued = false;
};

} // namespace vtt

Q_DECLARE_METATYPE(vtt::PortalShortcut)

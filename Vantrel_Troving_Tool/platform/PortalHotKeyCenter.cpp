/*
 * Keeps the table of named shortcuts the program wants in step with a session of the desktop's
 * global shortcuts portal, over asynchronous D-Bus calls. Grabs and ungrabs only change the table
 * and queue a sync, which compares it with what the session was made for and closes or creates the
 * session. A new session is listed, bound if the list lacks something, and listed again; that list
 * decides the state that is announced. At most one request or close is under way, and its end
 * leads back to sync where more may be left to do. Signals of the current session are turned back
 * into grabs and delivered.
 */
#include "platform/PortalHotKeyCenter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include "platform/Bundle.h"
#include "platform/CarbonKeys.h"
#include "platform/KeyboardLayout.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RouteCommands.h"

// The order, id and then property map, is the wire format of a list entry, so the reading operator
// below must keep the same one.
QDBusArgument &operator<<(QDBusArgument &argument, const vtt::PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, vtt::PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace vtt {
namespace {

Error grabError(int code, const QString &description)
{
    return Error{HotKeyCenter::errorDomain, code, description, {}};
}

// Takes the handle both as a D-Bus object path and as a plain string. A missing value becomes an
// empty string, which createSession treats as a refusal.
QString handleText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

const QString absentReason = QStringLiteral("This desktop offers no global shortcuts to applications.");
const QString refusedReason = QStringLiteral("The desktop refused the global shortcuts.");
const QString cancelledReason = QStringLiteral("The global shortcuts were not bound on the desktop.");

// Where a person changes the triggers the desktop holds.
QString settingsPlaceFor(const QString &token)
{
    // The variable is a colon-separated list, so KDE has to match a whole entry, in upper or lower
    // case.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    if (desktop.split(':').contains("KDE"))
        return QStringLiteral("System Settings, Shortcuts, “%1”").arg(token);
    return QStringLiteral("the desktop's keyboard shortcut settings");
}

} // namespace

// The portal is asked for the interface asynchronously. Until it answers, m_offered is empty and
// sync returns at once, so shortcuts grabbed in the meantime just wait in m_grabs for the sync
// made by the answer.
PortalHotKeyCenter::PortalHotKeyCenter(QDBusConnection bus, QString applicationId)
    : m_bus(std::move(bus)),
      m_token(tokenFor(applicationId.isEmpty() ? Bundle::main().bundleIdentifier() : applicationId))
{
    // Both types must be registered before a QVariant holding them can be sent over D-Bus.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    m_state.state = DesktopShortcuts::State::binding;
    m_state.settingsPlace = settingsPlaceFor(m_token);
    const QString &portal = DesktopPortal::service;
    const QString &path = DesktopPortal::path;
    // The slot is chosen by the first letter of the signal name; another name added here needs a
    // letter of its own or a different test.
    for (const char *name : {"Activated", "Deactivated", "ShortcutsChanged"})
        m_bus.connect(portal, path, interface, QString::fromLatin1(name), this,
                      name[0] == 'A'   ? SLOT(onActivated(QDBusMessage))
                      : name[0] == 'D' ? SLOT(onDeactivated(QDBusMessage))
                                       : SLOT(onShortcutsChanged(QDBusMessage)));
    // The callbacks hold a QPointer because an answer can arrive after this object is gone.
    QPointer<PortalHotKeyCenter> self(this);
    DesktopPortal::hasInterface(m_bus, interface, this, [self](bool offered) {
        if (!self)
            return;
        self->m_offered = offered;
        if (!offered)
            self->setState(DesktopShortcuts::State::unavailable, absentReason);
        else
            self->sync();
    });
}

// The answer to the Close call is not waited for: its watcher is a child of this object and goes
// with it, so the handler that would sync again does not run.
PortalHotKeyCenter::~PortalHotKeyCenter()
{
    if (m_request)
        m_request->cancel();
    closeSession();
}

// The portal builds the session's object path from this token, and such a path allows only ASCII
// letters, digits and underscores: "a.b-c" becomes "a_b_c". The limit of 128 is needed because
// isLetterOrNumber also accepts letters of other scripts.
QString PortalHotKeyCenter::tokenFor(const QString &applicationId)
{
    QString token = applicationId;
    for (QChar &c : token)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    return token.isEmpty() ? QStringLiteral("vtt") : token;
}

// Command becomes CTRL and Control becomes LOGO, so the two stay distinct: Command and Shift with
// a key named "a" give "CTRL+SHIFT+a". A key without a keysym name gives an empty text, and
// portalList then sends the shortcut with no preferred trigger.
QString PortalHotKeyCenter::triggerText(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    const QString key = KeyboardLayout::keysymNameForCarbonKeyCode(carbonKeyCode);
    if (key.isEmpty())
        return {};
    QStringList parts;
    if (carbonModifiers & CarbonKeys::cmdKey)
        parts << QStringLiteral("CTRL");
    if (carbonModifiers & CarbonKeys::optionKey)
        parts << QStringLiteral("ALT");
    if (carbonModifiers & CarbonKeys::shiftKey)
        parts << QStringLiteral("SHIFT");
    if (carbonModifiers & CarbonKeys::controlKey)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// Fails for any key, as the portal knows shortcuts by id and a bare key has none.
Result<HotKeyCenter::GrabId> PortalHotKeyCenter::grab(std::uint32_t, std::uint32_t)
{
    return Result<GrabId>::failure(
        grabError(unavailable, QStringLiteral("Only named shortcuts go through the desktop's shortcut portal")));
}

// Success means the shortcut is recorded here, not that the desktop has bound it; that shows later
// in m_state and its notification. Ids must be unique, because signals name a shortcut by id alone
// and wanted() is keyed by it.
Result<HotKeyCenter::GrabId> PortalHotKeyCenter::grabShortcut(std::uint32_t carbonKeyCode,
                                                              std::uint32_t carbonModifiers,
                                                              const DesktopShortcut &shortcut)
{
    if (grabNamed(shortcut.id))
        return Result<GrabId>::failure(grabError(keyHeldElsewhere, QStringLiteral("The shortcut is bound already")));
    const GrabId id = m_next++;
    m_grabs.emplace(id, Entry{carbonKeyCode, carbonModifiers, shortcut});
    scheduleSync();
    return Result<GrabId>::success(id);
}

// An unknown grab, or one already released, changes nothing and queues no sync.
void PortalHotKeyCenter::ungrab(GrabId grab)
{
    if (!m_grabs.erase(grab))
        return;
    scheduleSync();
}

std::optional<HotKeyCenter::GrabId> PortalHotKeyCenter::grabNamed(const QString &id) const
{
    for (const auto &[grabId, entry] : m_grabs)
        if (entry.shortcut.id == id)
            return grabId;
    return std::nullopt;
}

void PortalHotKeyCenter::scheduleSync()
{
    // The flow changes its shortcuts one by one: they are bound together.
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QPointer<PortalHotKeyCenter> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        // Cleared before the sync, so that a change made while it runs queues another one.
        self->m_syncQueued = false;
        self->sync();
    });
}

// The description comes first and the trigger text second; sessionIsStale and portalList rely on
// that order.
PortalHotKeyCenter::Wanted PortalHotKeyCenter::wanted() const
{
    Wanted shortcuts;
    for (const auto &[grabId, entry] : m_grabs)
        shortcuts.insert(entry.shortcut.id, {entry.shortcut.description,
                                             triggerText(entry.carbonKeyCode, entry.carbonModifiers)});
    return shortcuts;
}

bool PortalHotKeyCenter::sessionIsStale() const
{
    const Wanted now = wanted();
    if (now.keys() != m_sessionShortcuts.keys())
        return true;
    // A trigger the desktop holds is the desktop's (the person changes it
    // there); another preferred trigger matters only for one it lacks.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // The ids are equal by now, so the lookup finds an entry. If the desktop already holds a
        // trigger for an id, a new preferred key leaves the session alone, while a new description
        // still makes it stale.
        const auto &given = m_sessionShortcuts.value(it.key());
        if (it->first != given.first || (it->second != given.second && !m_state.triggers.contains(it.key())))
            return true;
    }
    return false;
}

// Safe to call at any time and any number of times: it acts only when nothing is under way and the
// table and the session differ.
void PortalHotKeyCenter::sync()
{
    if (!m_offered || !*m_offered || m_request || m_closing)
        return; // unknown yet, absent, or a call under way (which syncs again when it ends)
    // With nothing wanted, having no session counts as bound.
    if (m_grabs.empty()) {
        closeSession();
        m_state.triggers.clear();
        setState(DesktopShortcuts::State::bound);
        // Posted here as well because setState stays silent when the state was bound before,
        // although the triggers were just cleared.
        NotificationCenter::defaultCenter().post(didChangeDesktopShortcutsNotification);
        return;
    }
    if (!m_session.isEmpty() && sessionIsStale()) {
        closeSession(); // syncs again once closed
        return;
    }
    if (m_session.isEmpty())
        createSession();
}

PortalShortcutList PortalHotKeyCenter::portalList(const Wanted &shortcuts) const
{
    PortalShortcutList list;
    for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it) {
        QVariantMap properties{{QStringLiteral("description"), it->first}};
        if (!it->second.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), it->second);
        list.append({it.key(), properties});
    }
    return list;
}

// Remembers what was asked for in m_sessionShortcuts. Grabs made while the calls run are not in
// that copy, so the sync at the end of list finds the session stale and replaces it.
void PortalHotKeyCenter::createSession()
{
    setState(DesktopShortcuts::State::binding);
    m_sessionShortcuts = wanted();
    m_bindTried = false;
    QPointer<PortalHotKeyCenter> self(this);
    m_request = PortalRequest::start(
        m_bus, interface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), m_token},
         {QStringLiteral("shortcuts"), QVariant::fromValue(portalList(m_sessionShortcuts))}},
        this, [self](uint response, const QVariantMap &results) {
            if (!self)
                return;
            self->m_request = nullptr;
            const QString session = handleText(results.value(QStringLiteral("session_handle")));
            // No sync on this path: with m_session still empty it would call createSession again
            // at once, and so on without end. The next grab or ungrab tries again.
            if (response != DesktopPortal::success || session.isEmpty()) {
                self->m_sessionShortcuts.clear();
                self->setState(DesktopShortcuts::State::unavailable,
                               response == DesktopPortal::unreachable ? absentReason : refusedReason);
                return;
            }
            self->m_session = session;
            // From any sender: a session path is ours alone, and a close
            // only makes the session again. (A subscription by the portal's
            // name can miss a close that comes at once.)
            self->m_bus.connect(QString(), session, DesktopPortal::sessionInterface, QStringLiteral("Closed"), self,
                                SLOT(onSessionClosed(QDBusMessage)));
            // Nothing was bound yet, so success stands in for the bind answer; some desktops bind
            // at CreateSession already, and the list shows it.
            self->list(DesktopPortal::success);
        });
}

void PortalHotKeyCenter::bind()
{
    // Set before the call, so a session gets one bind at most and the chain ends: list, bind,
    // list, done.
    m_bindTried = true;
    QPointer<PortalHotKeyCenter> self(this);
    const QString session = m_session;
    m_request = PortalRequest::start(m_bus, interface, QStringLiteral("BindShortcuts"),
                                     {QVariant::fromValue(QDBusObjectPath(session)),
                                      QVariant::fromValue(portalList(m_sessionShortcuts)),
                                      DesktopPortal::parentWindowIdentifier()},
                                     {}, this, [self, session](uint response, const QVariantMap &) {
                                         if (!self)
                                             return;
                                         self->m_request = nullptr;
                                         // The Closed signal can empty m_session during the call.
                                         // The captured path tells whether this answer still
                                         // belongs to the current session.
                                         if (session != self->m_session) {
                                             self->sync(); // the session went while binding
                                             return;
                                         }
                                         // What the bind answers is no proof: the list says.
                                         self->list(response);
                                     });
}

// Settles the outcome of a session from what the portal lists. The bind answer only picks the
// reason given when the list is empty: cancelled by the person, or refused.
void PortalHotKeyCenter::list(uint bindResponse)
{
    QPointer<PortalHotKeyCenter> self(this);
    const QString session = m_session;
    m_request = PortalRequest::start(
        m_bus, interface, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session))}, {}, this,
        [self, session, bindResponse](uint response, const QVariantMap &results) {
            if (!self)
                return;
            self->m_request = nullptr;
            if (session != self->m_session) {
                self->sync();
                return;
            }
            // A failed call reads as an empty list, which first leads to a bind and, after that,
            // to the unavailable state.
            self->readTriggers(response == DesktopPortal::success
                                   ? qdbus_cast<PortalShortcutList>(results.value(QStringLiteral("shortcuts")))
                                   : PortalShortcutList{});
            bool missing = false;
            for (const QString &id : self->m_sessionShortcuts.keys())
                missing = missing || !self->m_state.triggers.contains(id);
            if (missing && !self->m_bindTried) {
                self->bind(); // a desktop that binds at BindShortcuts
                return;
            }
            // One bound shortcut is enough for the bound state. If three were wanted and two came
            // back, the third is known only by its absence from m_state.triggers.
            if (self->m_state.triggers.isEmpty()) {
                self->setState(DesktopShortcuts::State::unavailable, bindResponse == DesktopPortal::cancelled
                                                                          ? cancelledReason
                                                                          : refusedReason);
            } else {
                // Set directly and posted in any case, since the triggers may have changed while
                // state and reason stayed the same, and setState would then post nothing.
                self->m_state.state = DesktopShortcuts::State::bound;
                self->m_state.reason.clear();
                NotificationCenter::defaultCenter().post(didChangeDesktopShortcutsNotification);
            }
            self->sync(); // changes made meanwhile
        });
}

void PortalHotKeyCenter::closeSession()
{
    if (m_session.isEmpty())
        return;
    const QString session = m_session;
    // Forgotten before the call goes out, so the portal's own Closed signal and late answers for
    // this session no longer match. The path is copied first because this clears it.
    forgetSession();
    // The next session has the same token: it is made only once the
    // portal has let this one go.
    m_closing = true;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(DesktopPortal::service, session,
                                                       DesktopPortal::sessionInterface, QStringLiteral("Close")),
                        5000),
        this);
    // Finished comes on an answer, an error or the timeout of 5000 ms alike, so m_closing cannot
    // block sync for good.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        m_closing = false;
        scheduleSync();
    });
}

void PortalHotKeyCenter::forgetSession()
{
    // Must come before the clear, as the match is removed by the session's path.
    m_bus.disconnect(QString(), m_session, DesktopPortal::sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
    m_sessionShortcuts.clear();
}

// Closed from the desktop's side. If a request is under way, the queued sync returns early and the
// request's own handler syncs once it sees that the session changed.
void PortalHotKeyCenter::onSessionClosed(const QDBusMessage &)
{
    forgetSession();
    scheduleSync();
}

// Replaces the whole map. A shortcut without a trigger description is still entered, with an empty
// text, and counts as bound, because the checks elsewhere look only for the id.
void PortalHotKeyCenter::readTriggers(const PortalShortcutList &shortcuts)
{
    m_state.triggers.clear();
    for (const PortalShortcut &shortcut : shortcuts)
        m_state.triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
}

void PortalHotKeyCenter::onShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || qdbus_cast<QDBusObjectPath>(arguments[0]).path() != m_session)
        return;
    readTriggers(qdbus_cast<PortalShortcutList>(arguments[1]));
    NotificationCenter::defaultCenter().post(didChangeDesktopShortcutsNotification);
}

// Gives no grab for a signal of another session, for one that arrives while there is no session,
// or for an id that was ungrabbed in the meantime.
std::optional<HotKeyCenter::GrabId> PortalHotKeyCenter::grabOfSignal(const QDBusMessage &message) const
{
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() < 2 || qdbus_cast<QDBusObjectPath>(arguments[0]).path() != m_session)
        return std::nullopt;
    return grabNamed(arguments[1].toString());
}

void PortalHotKeyCenter::onActivated(const QDBusMessage &message)
{
    const auto grab = grabOfSignal(message);
    if (!grab)
        return;
    // The desktop's token lets the window the shortcut opens take the focus.
    const QVariantList arguments = message.arguments();
    // The options map is the fourth argument. The token has to be handed over before deliver,
    // whose receiver may open the window that needs it; without a token the press is delivered all
    // the same.
    if (arguments.size() >= 4) {
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments[3]);
        const QByteArray token = options.value(QStringLiteral("activation_token")).toString().toUtf8();
        if (!token.isEmpty())
            RouteCommands::useActivationToken(token);
    }
    deliver(*grab, Transition::Pressed);
}

// A shortcut ungrabbed while its keys are held is no longer found, so no release is delivered for
// it.
void PortalHotKeyCenter::onDeactivated(const QDBusMessage &message)
{
    if (const auto grab = grabOfSignal(message))
        deliver(*grab, Transition::Released);
}

// Posts only when state or reason differ. The triggers are not compared, so code that changes them
// has to post the notification itself.
void PortalHotKeyCenter::setState(DesktopShortcuts::State state, const QString &reason)
{
    if (m_state.state == state && m_state.reason == reason)
        return;
    m_state.state = state;
    m_state.reason = reason;
    NotificationCenter::defaultCenter().post(didChangeDesktopShortcutsNotification);
}

} // namespace vtt

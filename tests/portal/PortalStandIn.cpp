// A desktop's portal back end for the tests: the Screenshot and
// GlobalShortcuts back-end interfaces (org.freedesktop.impl.portal.*) that
// the real xdg-desktop-portal front end calls, answering as the test tells
// it through /control (com.vantrel.PortalStandIn) and recording what it was
// asked.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

namespace standin {

struct Shortcut {
    QString id;
    QVariantMap properties;
};
using ShortcutList = QList<Shortcut>;

} // namespace standin

Q_DECLARE_METATYPE(standin::Shortcut)

using standin::Shortcut;
using standin::ShortcutList;

QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString backendPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");

// What the test has told the back end and what it has been asked.
struct Script {
    QString screenshotMode = QStringLiteral("answer"); // answer, refuse, needs-dialog, silent
    QString picture;                                  // copied for each answer
    QJsonArray screenshots;                           // {interactive, parent}
    QJsonArray sessions;                              // session paths, in the order made
    QJsonArray binds;                                 // {session, shortcuts: [{id, description, preferred}]}
    int closes = 0;                                   // sessions the front end closed
    QMap<QString, QString> triggers;                  // id -> trigger description given back
    QString liveSession;
    QList<QDBusMessage> silent;                       // screenshot calls left unanswered
    QString dialogMode = QStringLiteral("allow");     // allow, deny, hold: the permission dialog
    int dialogs = 0;                                  // permission dialogs shown
    QList<QDBusMessage> heldDialogs;                  // dialogs the person has not answered yet
};

Script script;
QTemporaryDir files;

class Session final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
public:
    explicit Session(QString path) : m_path(std::move(path)) {}
    QString path() const { return m_path; }

public Q_SLOTS:
    void Close()
    {
        ++script.closes;
        if (script.liveSession == m_path)
            script.liveSession.clear();
        QDBusConnection::sessionBus().unregisterObject(m_path);
        deleteLater();
    }

private:
    QString m_path;
};

QMap<QString, QPointer<Session>> sessions;

class ScreenshotAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    explicit ScreenshotAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 2; }

public Q_SLOTS:
    uint Screenshot(const QDBusObjectPath &, const QString &, const QString &parentWindow, const QVariantMap &options,
                    const QDBusMessage &message, QVariantMap &results)
    {
        const bool interactive = options.value(QStringLiteral("interactive")).toBool();
        script.screenshots.append(QJsonObject{{QStringLiteral("interactive"), interactive},
                                              {QStringLiteral("parent"), parentWindow}});
        const QString &mode = script.screenshotMode;
        if (mode == QLatin1String("silent")) {
            message.setDelayedReply(true);
            script.silent.append(message);
            return 0;
        }
        if (mode == QLatin1String("refuse"))
            return 1;
        if (mode == QLatin1String("needs-dialog") && !interactive)
            return 2;
        const QString file = files.filePath(QStringLiteral("Screenshot-%1.png").arg(script.screenshots.size()));
        QFile::remove(file);
        if (!QFile::copy(script.picture, file))
            return 2;
        QJsonObject asked = script.screenshots.last().toObject();
        asked.insert(QStringLiteral("file"), file);
        script.screenshots.replace(script.screenshots.size() - 1, asked);
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        return 0;
    }

    uint PickColor(const QDBusObjectPath &, const QString &, const QString &, const QVariantMap &, QVariantMap &)
    {
        return 2;
    }
};

class ShortcutsAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit ShortcutsAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 1; }

    ShortcutList given(const ShortcutList &asked) const
    {
        ShortcutList answer;
        for (const Shortcut &shortcut : asked) {
            QVariantMap properties{{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))}};
            const QString preferred = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            properties.insert(QStringLiteral("trigger_description"),
                              script.triggers.value(shortcut.id, QStringLiteral("Desktop: ") + preferred));
            answer.append({shortcut.id, properties});
        }
        return answer;
    }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath &, const QDBusObjectPath &sessionHandle, const QString &,
                       const QVariantMap &, QVariantMap &results)
    {
        auto *session = new Session(sessionHandle.path());
        QDBusConnection::sessionBus().registerObject(session->path(), session, QDBusConnection::ExportAllSlots |
                                                                                   QDBusConnection::ExportAllSignals);
        sessions.insert(session->path(), session);
        script.sessions.append(session->path());
        script.liveSession = session->path();
        results.insert(QStringLiteral("session_handle"), session->path());
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath &, const QDBusObjectPath &sessionHandle, const QList<standin::Shortcut> &shortcuts,
                       const QString &, const QVariantMap &, QVariantMap &results)
    {
        QJsonArray list;
        for (const Shortcut &shortcut : shortcuts)
            list.append(QJsonObject{
                {QStringLiteral("id"), shortcut.id},
                {QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description")).toString()},
                {QStringLiteral("preferred"),
                 shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()}});
        script.binds.append(QJsonObject{{QStringLiteral("session"), sessionHandle.path()},
                                        {QStringLiteral("shortcuts"), list}});
        m_bound[sessionHandle.path()] = shortcuts;
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given(shortcuts)));
        return 0;
    }

    uint ListShortcuts(const QDBusObjectPath &, const QDBusObjectPath &sessionHandle, QVariantMap &results)
    {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given(m_bound.value(sessionHandle.path()))));
        return 0;
    }

    ShortcutList bound(const QString &session) const { return m_bound.value(session); }

private:
    QMap<QString, ShortcutList> m_bound;
};

// The portal's permission dialog ("Allow ... to take screenshots?").
class AccessAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Access")
public:
    explicit AccessAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public Q_SLOTS:
    uint AccessDialog(const QDBusObjectPath &, const QString &, const QString &, const QString &, const QString &,
                      const QString &, const QVariantMap &, const QDBusMessage &message, QVariantMap &)
    {
        ++script.dialogs;
        if (script.dialogMode == QLatin1String("hold")) {
            message.setDelayedReply(true);
            script.heldDialogs.append(message);
            return 0;
        }
        return script.dialogMode == QLatin1String("allow") ? 0 : 1;
    }
};

ShortcutsAdaptor *shortcuts = nullptr;

class Control final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vantrel.PortalStandIn")
public Q_SLOTS:
    void SetScreenshot(const QString &mode, const QString &picture)
    {
        script.screenshotMode = mode;
        script.picture = picture;
    }
    void SetDialog(const QString &mode) { script.dialogMode = mode; }
    // The person answers the dialogs that are up.
    void AnswerDialogs(bool allow)
    {
        for (const QDBusMessage &held : std::exchange(script.heldDialogs, {}))
            QDBusConnection::sessionBus().send(held.createReply({uint(allow ? 0 : 1), QVariantMap()}));
    }
    // Presses and lets go of a bound shortcut of the live session.
    bool Press(const QString &id)
    {
        if (script.liveSession.isEmpty())
            return false;
        for (const char *name : {"Activated", "Deactivated"}) {
            QDBusMessage signal = QDBusMessage::createSignal(backendPath, shortcutsInterface, QString::fromLatin1(name));
            signal << QVariant::fromValue(QDBusObjectPath(script.liveSession)) << id << qulonglong(1) << QVariantMap();
            QDBusConnection::sessionBus().send(signal);
        }
        return true;
    }
    // The person gives a shortcut another trigger in the desktop's settings.
    bool Retrigger(const QString &id, const QString &trigger)
    {
        if (script.liveSession.isEmpty())
            return false;
        script.triggers.insert(id, trigger);
        QDBusMessage signal = QDBusMessage::createSignal(backendPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(script.liveSession))
               << QVariant::fromValue(shortcuts->given(shortcuts->bound(script.liveSession)));
        QDBusConnection::sessionBus().send(signal);
        return true;
    }
    // The desktop ends the live session.
    bool EndSession()
    {
        Session *session = sessions.value(script.liveSession);
        if (!session)
            return false;
        script.liveSession.clear();
        QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
            session->path(), QStringLiteral("org.freedesktop.impl.portal.Session"), QStringLiteral("Closed")));
        QDBusConnection::sessionBus().unregisterObject(session->path());
        session->deleteLater();
        return true;
    }
    QString Record()
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("screenshots"), script.screenshots},
                                                           {QStringLiteral("sessions"), script.sessions},
                                                           {QStringLiteral("binds"), script.binds},
                                                           {QStringLiteral("closes"), script.closes},
                                                           {QStringLiteral("dialogs"), script.dialogs},
                                                           {QStringLiteral("live"), script.liveSession}})
                                     .toJson(QJsonDocument::Compact));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<ShortcutList>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *portal = new QObject(&app);
    new ScreenshotAdaptor(portal);
    new AccessAdaptor(portal);
    shortcuts = new ShortcutsAdaptor(portal);
    Control control;
    if (!bus.registerObject(backendPath, portal, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.vtttest")))
        return 1;
    return app.exec();
}

#include "PortalStandIn.moc"

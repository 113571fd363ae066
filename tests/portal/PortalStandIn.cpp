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
#include <QTimer>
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
    // answer; refuse (1, as a person closing the dialog); needs-dialog (2
    // without the dialog, a picture with it, as KDE Plasma here); fail (2);
    // cancel-dialog (2 without the dialog, 1 with it); silent; slow (without
    // the dialog the answer waits for AnswerHeld, with it 2: wlr's portal,
    // which has no region chooser, behind a busy compositor)
    QString screenshotMode = QStringLiteral("answer");
    QString picture;                                  // copied for each answer
    QJsonArray screenshots;                           // {interactive, parent}
    QJsonArray sessions;                              // session paths, in the order made
    QJsonArray binds;                                 // {session, shortcuts: [{id, description, preferred}]}
    QJsonArray events;                                // "create <path>", "close <path>", "bind", "list", in order
    // How the shortcuts back end binds: "dialog" binds at BindShortcuts, as
    // a desktop that asks the person there; "cancel" is that person saying
    // no; "plasma" binds only what CreateSession carries and answers
    // BindShortcuts with the session's list, as KDE Plasma 5.27 does.
    QString shortcutsMode = QStringLiteral("dialog");
    int closes = 0;                                   // sessions the front end closed
    QMap<QString, QString> triggers;                  // id -> trigger description given back
    QString liveSession;
    QList<QPair<int, QDBusMessage>> silent;           // screenshot calls left unanswered, by index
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
        script.events.append(QStringLiteral("close ") + m_path);
        if (script.liveSession == m_path)
            script.liveSession.clear();
        QDBusConnection::sessionBus().unregisterObject(m_path);
        deleteLater();
    }

private:
    QString m_path;
};

QMap<QString, QPointer<Session>> sessions;

// The picture for the request at `index`: a copy of the scripted one.
uint answerPicture(int index, QVariantMap &results)
{
    const QString file = files.filePath(QStringLiteral("Screenshot-%1.png").arg(index + 1));
    QFile::remove(file);
    if (!QFile::copy(script.picture, file))
        return 2;
    QJsonObject asked = script.screenshots.at(index).toObject();
    asked.insert(QStringLiteral("file"), file);
    script.screenshots.replace(index, asked);
    results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
    return 0;
}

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
        if (mode == QLatin1String("silent") || (mode == QLatin1String("slow") && !interactive)) {
            message.setDelayedReply(true);
            script.silent.append({int(script.screenshots.size()) - 1, message});
            return 0;
        }
        if (mode == QLatin1String("refuse"))
            return 1;
        if (mode == QLatin1String("fail") || mode == QLatin1String("slow"))
            return 2;
        if ((mode == QLatin1String("needs-dialog") || mode == QLatin1String("cancel-dialog")) && !interactive)
            return 2;
        if (mode == QLatin1String("cancel-dialog"))
            return 1;
        return answerPicture(int(script.screenshots.size()) - 1, results);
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
                       const QVariantMap &options, QVariantMap &results)
    {
        script.events.append(QStringLiteral("create ") + sessionHandle.path());
        if (sessions.value(sessionHandle.path()))
            return 2; // that session is still open
        auto *session = new Session(sessionHandle.path());
        QDBusConnection::sessionBus().registerObject(session->path(), session, QDBusConnection::ExportAllSlots |
                                                                                   QDBusConnection::ExportAllSignals);
        sessions.insert(session->path(), session);
        script.sessions.append(session->path());
        script.liveSession = session->path();
        results.insert(QStringLiteral("session_handle"), session->path());
        ShortcutList carried;
        if (options.contains(QStringLiteral("shortcuts")))
            carried = qdbus_cast<ShortcutList>(options.value(QStringLiteral("shortcuts")));
        if (script.shortcutsMode == QLatin1String("plasma")) {
            // The desktop's component keeps the triggers it has (the
            // person's own), takes the preferred ones for new shortcuts and
            // forgets those not carried.
            QMap<QString, QString> kept;
            for (const Shortcut &shortcut : carried)
                kept.insert(shortcut.id, script.triggers.value(
                                             shortcut.id, QStringLiteral("Desktop: ") +
                                                              shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()));
            script.triggers = kept;
            m_bound[session->path()] = carried;
        } else {
            m_bound[session->path()] = {};
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given(m_bound[session->path()])));
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath &, const QDBusObjectPath &sessionHandle, const QList<standin::Shortcut> &shortcuts,
                       const QString &, const QVariantMap &, QVariantMap &results)
    {
        script.events.append(QStringLiteral("bind"));
        QJsonArray list;
        for (const Shortcut &shortcut : shortcuts)
            list.append(QJsonObject{
                {QStringLiteral("id"), shortcut.id},
                {QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description")).toString()},
                {QStringLiteral("preferred"),
                 shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()}});
        script.binds.append(QJsonObject{{QStringLiteral("session"), sessionHandle.path()},
                                        {QStringLiteral("shortcuts"), list}});
        if (script.shortcutsMode == QLatin1String("cancel"))
            return 1;
        if (script.shortcutsMode == QLatin1String("dialog"))
            m_bound[sessionHandle.path()] = shortcuts;
        // Plasma 5.27 opens its settings and answers the list as it stands;
        // a desktop that binds here answers what it bound.
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given(m_bound.value(sessionHandle.path()))));
        return 0;
    }

    uint ListShortcuts(const QDBusObjectPath &, const QDBusObjectPath &sessionHandle, QVariantMap &results)
    {
        script.events.append(QStringLiteral("list"));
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
    void SetShortcuts(const QString &mode) { script.shortcutsMode = mode; }
    // The person answers the dialogs that are up.
    void AnswerDialogs(bool allow)
    {
        for (const QDBusMessage &held : std::exchange(script.heldDialogs, {}))
            QDBusConnection::sessionBus().send(held.createReply({uint(allow ? 0 : 1), QVariantMap()}));
    }
    // The screenshot calls held so far get their picture now (the scripted one).
    int AnswerHeld()
    {
        const auto held = std::exchange(script.silent, {});
        for (const auto &[index, message] : held) {
            QVariantMap results;
            const uint response = answerPicture(index, results);
            QDBusConnection::sessionBus().send(message.createReply({response, results}));
        }
        return int(held.size());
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
                                                           {QStringLiteral("events"), script.events},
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
    // A service the bus started does not end with the bus on its own: Qt
    // keeps the process once its connection is gone. The test's bus is
    // ended after each case, so this leaves once it notices.
    QTimer busWatch;
    QObject::connect(&busWatch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::quit();
    });
    busWatch.start(500);
    return app.exec();
}

#include "PortalStandIn.moc"

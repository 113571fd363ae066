// Desktop notifications reach a stand-in org.freedesktop.Notifications
// server on a private session bus; without a server they are logged.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <mutex>

#include "export/ExportAnnouncer.h"
#include "platform/UserNotifications.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Checks UserNotifications from both ends: as a D-Bus client talking to a server object in the
// test process, and as a logger when no server can be reached. PrivateBus starts a daemon and
// hands out its address, which goes both to the server's connection and to the UserNotifications
// under test. NotificationServer records each accepted call, so the tests compare its lists after
// waiting for the asynchronous traffic to arrive. The log test swaps in a Qt message handler that
// fills a list shared under a mutex. The last two tests need no bus, as they cover text
// composition and the process-wide notifier.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        int timeout;
        QVariantMap hints;
    };
    QList<Call> calls;
    QStringList senders; // of each notification, by id - 1
    QList<uint> withdrawn;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, summary, body, timeout, hints});
        // message() is valid only while QtDBus dispatches a call to this object, so Notify cannot
        // be called directly as a plain C++ method. Its service() is the caller's unique bus name,
        // which CloseNotification later compares.
        senders.append(message().service());
        // The size is read after the append, so ids start at 1: the first call returns 1 and its
        // sender sits at index 0. That leaves 0 free to mean no notification.
        return uint(calls.size());
    }
    // As GNOME Shell's: only the connection that sent a notification may
    // close it, and only that connection hears that it closed.
    void CloseNotification(uint id)
    {
        // The range checks must come before the index. With one notification, id 1 reads
        // senders[0], while 0 and 2 are refused without touching the list.
        if (id == 0 || id > uint(senders.size()) || senders[int(id) - 1] != message().service()) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Invalid notification ID"));
            return;
        }
        withdrawn.append(id);
        // A targeted signal carries the caller as its destination, where createSignal would
        // broadcast to every subscriber on the bus.
        QDBusMessage closed = QDBusMessage::createTargetedSignal(message().service(), QStringLiteral("/org/freedesktop/Notifications"),
                                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                                 QStringLiteral("NotificationClosed"));
        // The signal's signature is two unsigned integers, so the reason is cast as well; a plain
        // int would be marshalled as another type. Reason 3 in the notification specification
        // means closed by a CloseNotification call.
        closed << id << uint(3);
        connection().send(closed);
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// A dbus-daemon of our own, so the test never reaches the desktop's bus.
class PrivateBus {
public:
    // Leaves address empty when the daemon is missing or does not start. The tests read an empty
    // address as the sign to skip.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // --nofork keeps the daemon as our direct child, so that the kill in the destructor
        // reaches it. --print-address=1 writes the chosen address to standard output, which is
        // read below.
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                 QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray line;
        // The address can arrive in pieces, so the output is gathered until a newline shows that
        // the line is complete.
        test::waitUntil([&] {
            m_process.waitForReadyRead(50);
            line += m_process.readAllStandardOutput();
            return line.contains('\n');
        });
        address = QString::fromUtf8(line.trimmed());
    }
    // Qt keeps named connections in a process-wide table, so those opened through connect() are
    // removed by name before their daemon goes away. Waiting after the kill lets the child end
    // before QProcess is destroyed, which would otherwise complain of a running process.
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The name is noted before connecting, so the destructor also clears up after a failed
    // attempt. Callers have to check isConnected() themselves.
    QDBusConnection connect(const QString &name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }
    QString address;

private:
    QProcess m_process;
    QStringList m_names;
};

// Guards capturedLog and the list it points to, because Qt calls the message handler on whichever
// thread logs.
std::mutex logMutex;
QStringList *capturedLog = nullptr;
// Qt takes a plain function pointer here, so the handler can only find its list through a global.
// Messages are not passed on to the previous handler.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(logMutex);
    if (capturedLog)
        capturedLog->append(message);
}

struct ScopedLogCapture {
    QStringList lines;
    QtMessageHandler previous;
    ScopedLogCapture()
    {
        std::lock_guard lock(logMutex);
        // Set before the handler is installed, so the first message already has a list to go to.
        capturedLog = &lines;
        previous = qInstallMessageHandler(captureMessages);
    }
    ~ScopedLogCapture()
    {
        // The reverse of the constructor: first new messages go back to the old handler, then the
        // pointer is cleared under the lock. A message still in flight on another thread finds
        // either the living list or null.
        qInstallMessageHandler(previous);
        std::lock_guard lock(logMutex);
        capturedLog = nullptr;
    }
    bool contains(const QString &text)
    {
        std::lock_guard lock(logMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
    }
};

} // namespace

TEST(UserNotificationsTest, ReachesTheNotificationServer)
{
    // Declared first and so destroyed last, which keeps the daemon running until the client and
    // the server object are gone.
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection serverBus = bus.connect(QStringLiteral("vtt-notification-server"));
    ASSERT_TRUE(serverBus.isConnected());
    NotificationServer server;
    // The object is registered before the service name is claimed, so a client that sees the name
    // also finds the object behind it.
    ASSERT_TRUE(serverBus.registerObject(QString::fromLatin1(UserNotifications::path), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QString::fromLatin1(UserNotifications::service)));

    auto notifications = std::make_shared<UserNotifications>(bus.address, QStringLiteral("Vantrel Troving Tool"));
    ASSERT_TRUE(notifications->isConnected());
    notifications->deliver(UserNotification{QStringLiteral("Error with DOCX export!"), QStringLiteral("Try again."),
                                            QStringLiteral("/opt/vtt/resources/images/failure icon.svg")});

    // The export announcements go the same way.
    ExportAnnouncer announcer(notifications);
    announcer.exportDidSucceed(TrovExportType::xlsx, TrovOutputFormatV2(TrovOutputFormatV2::FormatType::xlsx),
                               QStringLiteral("/home/user/Downloads/Doc-a-20261217-031500.xlsx"));
    // Both calls must have arrived before calls[0] and calls[1] are read, so a timeout ends the
    // test here.
    ASSERT_TRUE(test::waitUntil([&] { return server.calls.size() == 2; }));
    EXPECT_EQ(server.calls[0].appName, QStringLiteral("Vantrel Troving Tool"));
    // Zero asks for a new notification instead of replacing an earlier one.
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Error with DOCX export!"));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("Try again."));
    // In the notification specification, -1 leaves the display time to the server.
    EXPECT_EQ(server.calls[0].timeout, -1);
    // The picture as the "image-path" hint, a file: address; none without one.
    EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("image-path")).toString(),
              QStringLiteral("file:///opt/vtt/resources/images/failure%20icon.svg"));
    EXPECT_FALSE(server.calls[1].hints.contains(QStringLiteral("image-path")));
    EXPECT_FALSE(server.calls[0].hints.contains(QStringLiteral("urgency")));
    EXPECT_TRUE(server.calls[1].summary.endsWith(QStringLiteral(" export is ready")));
    EXPECT_EQ(server.calls[1].body, QStringLiteral("Doc-a-20261217-031500.xlsx \u2014 /home/user/Downloads"));
}

TEST(UserNotificationsTest, ANotificationIsWithdrawnOverTheConnectionThatDeliveredItAndItsCloseIsTold)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection serverBus = bus.connect(QStringLiteral("vtt-notification-server-close"));
    NotificationServer server;
    ASSERT_TRUE(serverBus.registerObject(QString::fromLatin1(UserNotifications::path), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QString::fromLatin1(UserNotifications::service)));

    UserNotifications notifications(bus.address);
    QList<quint32> closed;
    notifications.addClosedObserver([&](quint32 id) { closed.append(id); });
    std::optional<quint32> id;
    UserNotification quiet{QStringLiteral("Listed"), QStringLiteral("no banner")};
    quiet.quiet = true;
    notifications.deliverConfirmed(quiet, [&](std::optional<quint32> given) { id = given; });
    // The id comes with the server's reply, after deliverConfirmed has returned. The assertion
    // also protects the later uses of *id.
    ASSERT_TRUE(test::waitUntil([&] { return id.has_value(); }));
    // Quiet: low urgency, which a desktop lists without a banner.
    EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("urgency")).toInt(), 0);

    notifications.withdraw(*id);
    EXPECT_TRUE(test::waitUntil([&] { return closed == QList<quint32>{*id}; })) << "not withdrawn: " << server.withdrawn.size();
    // Needs no wait of its own: the server records the id before it sends the signal awaited
    // above.
    EXPECT_EQ(server.withdrawn, QList<uint>{*id});
}

TEST(UserNotificationsTest, WithoutAServerTheMessageIsLogged)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ScopedLogCapture log;
    UserNotifications notifications(bus.address);
    // The bus is up but nobody has claimed the notification service on it. The failure may only be
    // known after deliver returns, hence the wait.
    notifications.deliver(UserNotification{QStringLiteral("Nobody listens"), QString()});
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Nobody listens")); }));

    // From here on messages go to this list only, so log has to be read before this line.
    ScopedLogCapture noBus;
    UserNotifications unconnected(QStringLiteral("unix:path=/nonexistent/vtt-bus"));
    EXPECT_FALSE(unconnected.isConnected());
    // With no connection there is no reply to wait for, so the text must be in the log as soon as
    // deliver returns.
    unconnected.deliver(UserNotification{QStringLiteral("No bus at all"), QStringLiteral("body")});
    EXPECT_TRUE(noBus.contains(QStringLiteral("No bus at all")));
}

TEST(UserNotificationsTest, AlertTextsBecomeSummaryAndBody)
{
    struct Case {
        QString title, subtitle;
        std::optional<QString> informative;
        QString summary, body;
    } cases[] = {
        {"Title", "Sub", QStringLiteral("Info"), "Title", "Sub\nInfo"},
        {"", "", QStringLiteral("Only the details"), "Only the details", ""},
        {"", "Sub", std::nullopt, "Sub", ""},
        {"Title", "", QStringLiteral(""), "Title", ""},
    };
    for (const Case &c : cases) {
        // The first text that is not empty is expected as the summary and the rest as the body,
        // joined by a newline. "Title", "Sub" and "Info" give "Title" and "Sub\nInfo"; with only
        // "Sub" it moves up and the body stays empty. A missing informative text and an empty one
        // count the same.
        const UserNotification n = UserNotifications::compose(c.title, c.subtitle, c.informative);
        EXPECT_EQ(n.summary, c.summary);
        EXPECT_EQ(n.body, c.body);
    }
}

TEST(UserNotificationsTest, TheSharedNotifierCanBeReplaced)
{
    struct Recording final : UserNotifying {
        int count = 0;
        void deliver(const UserNotification &) override { ++count; }
    };
    auto recording = std::make_shared<Recording>();
    UserNotifications::setShared(recording);
    UserNotifications::shared()->deliver({QStringLiteral("x"), {}});
    EXPECT_EQ(recording->count, 1);
    // Null drops the recorder, so later tests in this process do not deliver into it. The local
    // pointer keeps it alive for the comparison.
    UserNotifications::setShared(nullptr);
    EXPECT_NE(UserNotifications::shared(), recording);
}

#include "UserNotificationsTest.moc"

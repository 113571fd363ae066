// What the gnome suite does on the GNOME desktop as its user, over the
// session bus: keys and the pointer through Mutter's remote-desktop
// interface (so they go through the compositor, as a person's would), and a
// picture of the screen through the shell's screenshot interface (which
// answers the name org.gnome.Screenshot only, so this program takes it).
//
//   vtt_gnome_session keys CODE...          evdev key codes pressed in order,
//                                           released in the reverse order
//   vtt_gnome_session drag X1 Y1 X2 Y2      a drag with the first button
//   vtt_gnome_session click X Y             a click with the first button
//   vtt_gnome_session screenshot PATH       the whole screen as PNG
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace {

const QString kMutterRemote = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kMutterCast = QStringLiteral("org.gnome.Mutter.ScreenCast");
constexpr int kLeftButton = 0x110; // BTN_LEFT

int failWith(const QString &message)
{
    std::fprintf(stderr, "vtt_gnome_session: %s\n", qPrintable(message));
    return 1;
}

// A remote-desktop session, with a screen-cast stream of the monitor when
// the pointer is to be placed (absolute positions are in a stream's space).
class RemoteSession {
public:
    explicit RemoteSession(bool withPointer) : m_bus(QDBusConnection::sessionBus())
    {
        QDBusInterface remote(kMutterRemote, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kMutterRemote, m_bus);
        const QDBusReply<QDBusObjectPath> session = remote.call(QStringLiteral("CreateSession"));
        if (!session.isValid()) {
            m_error = session.error().message();
            return;
        }
        m_session = session.value().path();
        if (withPointer) {
            QDBusInterface sessionProps(kMutterRemote, m_session, QStringLiteral("org.freedesktop.DBus.Properties"), m_bus);
            const QDBusReply<QVariant> id =
                sessionProps.call(QStringLiteral("Get"), kMutterRemote + QStringLiteral(".Session"), QStringLiteral("SessionId"));
            QDBusInterface cast(kMutterCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kMutterCast, m_bus);
            const QDBusReply<QDBusObjectPath> castSession = cast.call(
                QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id.value()}});
            if (!castSession.isValid()) {
                m_error = castSession.error().message();
                return;
            }
            QDBusInterface castInterface(kMutterCast, castSession.value().path(), kMutterCast + QStringLiteral(".Session"), m_bus);
            const QDBusReply<QDBusObjectPath> stream =
                castInterface.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap{});
            if (!stream.isValid()) {
                m_error = stream.error().message();
                return;
            }
            m_stream = stream.value().path();
        }
        const QDBusMessage started = call(QStringLiteral("Start"), {});
        if (started.type() == QDBusMessage::ErrorMessage)
            m_error = started.errorMessage();
    }
    ~RemoteSession()
    {
        if (!m_session.isEmpty())
            call(QStringLiteral("Stop"), {});
    }

    QString error() const { return m_error; }

    void key(int code, bool pressed) { call(QStringLiteral("NotifyKeyboardKeycode"), {uint(code), pressed}); }
    void button(bool pressed) { call(QStringLiteral("NotifyPointerButton"), {kLeftButton, pressed}); }
    // Until the stream runs the compositor refuses positions in it.
    bool moveTo(double x, double y)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QDBusMessage answer =
                call(QStringLiteral("NotifyPointerMotionAbsolute"), {m_stream, x, y});
            if (answer.type() != QDBusMessage::ErrorMessage)
                return true;
            if (waited.elapsed() > 10000) {
                m_error = answer.errorMessage();
                return false;
            }
            QThread::msleep(50);
        }
    }

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kMutterRemote, m_session,
                                                              kMutterRemote + QStringLiteral(".Session"), method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }

    QDBusConnection m_bus;
    QString m_session;
    QString m_stream;
    QString m_error;
};

// Each step leaves the compositor a moment to deliver it, as a hand would.
void pause()
{
    QThread::msleep(60);
}

int keys(const QStringList &codes)
{
    RemoteSession session(false);
    if (!session.error().isEmpty())
        return failWith(session.error());
    for (const QString &code : codes) {
        session.key(code.toInt(), true);
        pause();
    }
    for (auto code = codes.crbegin(); code != codes.crend(); ++code) {
        session.key(code->toInt(), false);
        pause();
    }
    return 0;
}

int drag(const QList<double> &points)
{
    RemoteSession session(true);
    if (!session.error().isEmpty())
        return failWith(session.error());
    const bool isDrag = points.size() == 4;
    if (!session.moveTo(points[0], points[1]))
        return failWith(session.error());
    pause();
    session.button(true);
    pause();
    if (isDrag) {
        const int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            session.moveTo(points[0] + (points[2] - points[0]) * step / steps,
                           points[1] + (points[3] - points[1]) * step / steps);
            pause();
        }
    }
    session.button(false);
    pause();
    return 0;
}

int screenshot(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(QStringLiteral("org.gnome.Screenshot")))
        return failWith(QStringLiteral("the name org.gnome.Screenshot is taken"));
    QDBusInterface shell(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                         QStringLiteral("org.gnome.Shell.Screenshot"), bus);
    shell.setTimeout(20000);
    const QDBusMessage answer = shell.call(QStringLiteral("Screenshot"), false, false, path);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return failWith(answer.errorMessage());
    if (answer.arguments().isEmpty() || !answer.arguments().first().toBool())
        return failWith(QStringLiteral("the shell took no picture"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    QList<double> numbers;
    for (const QString &argument : arguments.mid(1))
        numbers.append(argument.toDouble());
    if (command == QLatin1String("keys") && arguments.size() > 1)
        return keys(arguments.mid(1));
    if ((command == QLatin1String("drag") && numbers.size() == 4) ||
        (command == QLatin1String("click") && numbers.size() == 2))
        return drag(numbers);
    if (command == QLatin1String("screenshot") && arguments.size() == 2)
        return screenshot(arguments[1]);
    return failWith(QStringLiteral("usage: keys CODE... | drag X1 Y1 X2 Y2 | click X Y | screenshot PATH"));
}

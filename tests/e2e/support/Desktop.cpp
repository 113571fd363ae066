#include "support/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>
#include <sched.h>
#include <thread>
#include <QImage>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <sys/types.h>

#include "platform/PropertyList.h"
#include "support/WaitUntil.h"

// Last: Xlib's macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vtt::test::e2e {

namespace {

QList<quint64> parseWindowIds(const QByteArray &output)
{
    QList<quint64> ids;
    for (const QByteArray &line : output.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

} // namespace

// --- desktop -----------------------------------------------------------------------

Desktop::Desktop() : Desktop(Options{}) {}

Desktop::Desktop(Options options) : m_options(options)
{
    for (const QString &dir : {dataHome(), configHome(), cacheHome(), home() + QStringLiteral("/runtime"),
                               home() + QStringLiteral("/tmp")})
        QDir().mkpath(dir);
    QFile::setPermissions(home() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!(m_options.resizableScreen ? startResizableXorg() : startXvfb()))
        return;
    if (!startBus())
        return;
    // A window manager that ended before it took the screen is started
    // again (four times at most), after a pause that grows: on a loaded
    // machine openbox has ended at once, silently, three times within a
    // second. One that is still starting is waited for.
    bool managed = false;
    for (int attempt = 0; attempt < 5 && !managed; ++attempt) {
        if (attempt > 0)
            QThread::msleep(250 * (1 << attempt));
        stopProcess(m_windowManager);
        if (!startProgram(m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, windowManagerLog()))
            return;
        waitUntil(
            [&] {
                managed = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                              .output.contains("window id");
                return managed || m_windowManager.state() == QProcess::NotRunning;
            },
            // A loaded machine can take well over ten seconds to start it;
            // the check itself returns as soon as the manager is there.
            std::chrono::seconds(60));
    }
    if (!managed) {
        m_failure = QStringLiteral("openbox did not take the screen (%1)")
                        .arg(m_windowManager.state() != QProcess::NotRunning ? QStringLiteral("still starting")
                             : m_windowManager.exitStatus() == QProcess::CrashExit
                                 ? QStringLiteral("it was ended by signal %1").arg(m_windowManager.exitCode())
                                 : QStringLiteral("it ended with %1").arg(m_windowManager.exitCode()));
        // What it said of why.
        QFile log(windowManagerLog());
        if (log.open(QIODevice::ReadOnly))
            m_failure += QStringLiteral(": ") + QString::fromLocal8Bit(log.readAll().right(600)).trimmed();
        return;
    }
    if (m_options.trayHost) {
        if (!startProgram(m_tray, QStringLiteral("trayer"),
                          {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                           QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                           QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true"),
                           QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--tint"),
                           QStringLiteral("0xdddddd")}))
            return;
        const bool panel = waitUntil(
            [&] {
                return !parseWindowIds(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"),
                                                                         QStringLiteral("trayer")})
                                           .output)
                            .isEmpty();
            },
            std::chrono::seconds(10));
        if (!panel)
            m_failure = QStringLiteral("trayer did not start");
    }
}

Desktop::~Desktop()
{
    // A failed case keeps the application's logs, store and settings from
    // the desktop's home (the process's temporary home goes at its end).
    if (::testing::Test::HasFailure())
        keepForFailedCase();
    stopProcess(m_tray);
    stopProcess(m_windowManager);
    if (m_busPid > 0)
        ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
    stopProcess(m_xvfb);
}

namespace {

// Copies the files under `from` into `to`, leaving out the web engine's
// profile and every cache.
void copyWhatTellsWhy(const QString &from, const QString &to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = QDir(from).relativeFilePath(file);
        if (relative.contains(QStringLiteral("QtWebEngine")) || relative.contains(QStringLiteral(".cache/"))
            || relative.startsWith(QStringLiteral("runtime/")) || relative.startsWith(QStringLiteral("tmp/")))
            continue;
        const QString target = to + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

} // namespace

void Desktop::keepForFailedCase() const
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name())
                              : QStringLiteral("case");
    const QString kept = QDir::cleanPath(dir + QStringLiteral("/../e2e-failed/") + name + QLatin1Char('-')
                                         + QString::number(QCoreApplication::applicationPid()));
    copyWhatTellsWhy(m_home.path(), kept);
    std::printf("[kept] the failed case's application logs, store and settings: %s\n", qPrintable(kept));
    std::fflush(stdout);
}

bool Desktop::startXvfb()
{
    // The server picks a free display itself and writes its number to
    // standard output (-displayfd): two desktops starting at once can never
    // both take one number, as a look at the sockets beforehand could.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.setStandardErrorFile(QProcess::nullDevice());
    // No reset when its last client goes (a window manager that ended
    // before it took the screen is the last one): the one started again in
    // its place meets the server as it was.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(m_options.size.width()).arg(m_options.size.height()),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("+extension"),
                  QStringLiteral("RANDR"), QStringLiteral("-noreset")});
    return readAnnouncedDisplay(m_xvfb, QStringLiteral("Xvfb"));
}

bool Desktop::readAnnouncedDisplay(QProcess &server, const QString &name)
{
    if (!server.waitForStarted(5000)) {
        m_failure = name + QStringLiteral(" could not be started");
        return false;
    }
    QByteArray announced;
    const bool told = waitUntil(
        [&] {
            announced += server.readAllStandardOutput();
            return announced.contains('\n') || server.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    bool ok = false;
    const int number = announced.trimmed().toInt(&ok);
    if (!told || !ok || server.state() != QProcess::Running) {
        m_failure = name + QStringLiteral(" did not announce its display");
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

bool Desktop::startBus()
{
    // The bus and the keyring never see the display: a keyring that wanted a
    // password could not open a prompt on it.
    QProcessEnvironment quiet = environment();
    quiet.remove(QStringLiteral("DISPLAY"));
    QProcess bus;
    bus.setProcessEnvironment(quiet);
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                              QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
        m_failure = QStringLiteral("dbus-daemon could not be started");
        return false;
    }
    const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 2) {
        m_failure = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_busAddress = QString::fromUtf8(lines.at(0).trimmed());
    m_busPid = lines.at(1).trimmed().toLongLong();

    // An unlocked login keyring; the daemon ends with the bus.
    quiet.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    QProcess unlock;
    unlock.setProcessEnvironment(quiet);
    unlock.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (unlock.waitForStarted(5000)) {
        unlock.write("vtt-e2e");
        unlock.closeWriteChannel();
        unlock.waitForFinished(10000);
    }
    QProcess start;
    start.setProcessEnvironment(quiet);
    start.setStandardOutputFile(QProcess::nullDevice());
    start.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
    if (!start.waitForFinished(10000) || start.exitCode() != 0) {
        m_failure = QStringLiteral("gnome-keyring-daemon could not be started");
        return false;
    }
    return true;
}

QString Desktop::windowManagerLog() const
{
    return home() + QStringLiteral("/openbox.log");
}

bool Desktop::startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                           const QString &errorLog)
{
    process.setProcessEnvironment(environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Appended: what each start of a program said stays for the failure's text.
    process.setStandardErrorFile(errorLog.isEmpty() ? QProcess::nullDevice() : errorLog, QIODevice::Append);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        m_failure = program + QStringLiteral(" could not be started");
        return false;
    }
    return true;
}

void Desktop::stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), home() + QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

bool Desktop::storeAccessToken(const QString &token) const
{
    // The token goes through standard input, never onto a command line.
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=vtt"), QStringLiteral("service"),
                QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("account"), QStringLiteral("accessToken"),
                QStringLiteral("xdg:schema"), QStringLiteral("vtt.GenericPassword")});
    if (!tool.waitForStarted(10000))
        return false;
    tool.write(token.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void settle(std::chrono::milliseconds time)
{
    QThread::msleep(static_cast<unsigned long>(time.count()));
}

std::optional<quint64> windowNamed(const Desktop &desktop, const AppProcess &app, const QString &name)
{
    for (quint64 window : app.visibleWindows())
        if (desktop.windowName(window) == name)
            return window;
    return std::nullopt;
}

int windowsNamed(const Desktop &desktop, const AppProcess &app, const QString &name)
{
    int count = 0;
    for (quint64 window : app.visibleWindows())
        count += desktop.windowName(window) == name;
    return count;
}

std::optional<quint64> largestWindow(const Desktop &desktop, const AppProcess &app)
{
    std::optional<quint64> largest;
    int area = 0;
    for (quint64 window : app.visibleWindows()) {
        const QRect geometry = desktop.windowGeometry(window);
        if (geometry.width() * geometry.height() > area) {
            area = geometry.width() * geometry.height();
            largest = window;
        }
    }
    return largest;
}

QPoint loginMenuButton(const QRect &popover) { return QPoint(popover.right() - (28 + 14), popover.top() + 12 + 28 + 14); }

bool openLoginStatusMenu(Desktop &desktop, const AppProcess &app)
{
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, std::chrono::seconds(20)))
        return false;
    desktop.waitUntilQuiet();
    const int shown = int(app.visibleWindows().size());
    desktop.click(loginMenuButton(desktop.windowGeometry(app.visibleWindows().first())));
    // The menu is a window of its own.
    waitUntil([&] { return app.visibleWindows().size() > shown; }, std::chrono::seconds(10));
    desktop.waitUntilQuiet();
    return true;
}

CommandResult Desktop::run(const QString &program, const QStringList &arguments,
                           std::chrono::milliseconds timeout) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    return runProcess(process, program, arguments, timeout);
}

CommandResult runProcess(QProcess &process, const QString &program, const QStringList &arguments,
                         std::chrono::milliseconds timeout)
{
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(5000))
        return result;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

QList<quint64> Desktop::windowsOf(qint64 pid, bool onlyVisible) const
{
    QStringList arguments{QStringLiteral("search")};
    if (onlyVisible)
        arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--pid") << QString::number(pid);
    return parseWindowIds(run(QStringLiteral("xdotool"), arguments).output);
}

QString Desktop::windowName(quint64 window) const
{
    return QString::fromUtf8(
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}).output.trimmed());
}

QRect Desktop::absoluteGeometry(quint64 window) const
{
    const QString info =
        QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).output);
    const auto value = [&](const QString &name) {
        const QRegularExpressionMatch match = QRegularExpression(name + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(value(QStringLiteral("Absolute upper-left X")), value(QStringLiteral("Absolute upper-left Y")),
                 value(QStringLiteral("Width")), value(QStringLiteral("Height")));
}

QRect Desktop::windowGeometry(quint64 window) const
{
    const QByteArray out = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                           QString::number(window)})
                               .output;
    QVariantMap values;
    for (const QByteArray &line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), line.mid(eq + 1).trimmed().toInt());
    }
    if (!values.contains(QStringLiteral("WIDTH")))
        return {};
    return QRect(values.value(QStringLiteral("X")).toInt(), values.value(QStringLiteral("Y")).toInt(),
                 values.value(QStringLiteral("WIDTH")).toInt(), values.value(QStringLiteral("HEIGHT")).toInt());
}

QList<quint64> Desktop::trayIconsOf(qint64 pid) const
{
    const QList<quint64> panels = parseWindowIds(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
            .output);
    QString subtree;
    for (quint64 panel : panels)
        subtree += QString::fromUtf8(
            run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(panel)})
                .output);
    QList<quint64> icons;
    for (quint64 window : windowsOf(pid, false)) {
        const QString hex = QStringLiteral("0x%1 ").arg(window, 0, 16);
        // The panel's own line names it first; its descendants follow.
        const int at = subtree.indexOf(hex);
        if (at >= 0 && !subtree.left(at).trimmed().isEmpty())
            icons.append(window);
    }
    return icons;
}

void Desktop::click(const QPoint &point, int button) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

void Desktop::type(const QString &text) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

void Desktop::key(const QString &keys) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

QString Desktop::screenshot(const QString &name) const
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(path);
    // A screen still changing after seconds (an animation) is taken as it is.
    waitUntilQuiet(std::chrono::seconds(10));
    const QImage picture = grab();
    return !picture.isNull() && picture.save(path) ? path : QString();
}

qint64 Desktop::keyringPid() const
{
    const CommandResult result =
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.DBus"),
             QStringLiteral("--print-reply=literal"), QStringLiteral("/"),
             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("string:org.freedesktop.secrets")});
    if (result.exitCode != 0)
        return 0;
    const QList<QByteArray> words = result.output.simplified().split(' ');
    return words.isEmpty() ? 0 : words.last().toLongLong();
}

std::optional<QString> Desktop::secret(const QString &service, const QString &account) const
{
    const CommandResult result = run(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                                     service, QStringLiteral("account"), account});
    if (result.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(result.output);
}

// --- quiet -------------------------------------------------------------------------

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of a /proc stat line after the command (which may hold spaces
// and parentheses): the state first, the user and system ticks 12th and 13th.
QList<QByteArray> statFields(const QString &path)
{
    const QByteArray stat = readProcFile(path);
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

// The processes of this user that run on the display (their environment
// names it).
QList<qint64> processesOnDisplay(const QString &display)
{
    return processesWith(QStringLiteral("environ"), {"DISPLAY=" + display.toUtf8()});
}

// What the processes used of the processors so far, and whether a thread of
// theirs runs or waits for a processor now. A process that ended counts as
// busy: what it left may still be arriving.
struct Load {
    quint64 ticks = 0;
    int running = 0;
    bool ended = false;
    QStringList runningThreads; // "command/thread" of those running
};

Load loadOf(const QList<qint64> &pids)
{
    Load load;
    for (qint64 pid : pids) {
        const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
        if (fields.size() < 13) {
            load.ended = true;
            continue;
        }
        load.ticks += fields.at(11).toULongLong() + fields.at(12).toULongLong();
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QList<QByteArray> taskFields = statFields(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
            if (!taskFields.isEmpty() && taskFields.first() == "R") {
                ++load.running;
                load.runningThreads
                    << QString::fromUtf8(readProcFile(tasks + QLatin1Char('/') + task + QStringLiteral("/comm")).trimmed());
            }
        }
    }
    return load;
}

// How many pixels differ between two pictures (every one when their sizes
// differ).
qsizetype differingPixels(const QImage &one, const QImage &other)
{
    if (one.size() != other.size() || one.format() != other.format())
        return qsizetype(std::max(one.width() * one.height(), other.width() * other.height()));
    qsizetype count = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(one.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(other.constScanLine(y));
        if (std::memcmp(a, b, size_t(one.width()) * sizeof(QRgb)) == 0)
            continue;
        for (int x = 0; x < one.width(); ++x)
            count += a[x] != b[x] ? 1 : 0;
    }
    return count;
}

// Fewer pixels than these changing is no change of the screen: a text
// caret's blink (a line of some twenty pixels) goes on for as long as a
// field has the keyboard, a spinner's turn (a square of some 16 to 32
// pixels) for as long as a request is out.
constexpr qsizetype kSmallChangePixels = 40 * 40;

bool pictureChanged(const QImage &one, const QImage &other)
{
    return differingPixels(one, other) > kSmallChangePixels;
}

} // namespace

QList<qint64> Desktop::processes() const
{
    return processesOnDisplay(m_display);
}

QImage Desktop::grab() const
{
    Display *connection = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!connection)
        return {};
    const Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes;
    QImage picture;
    if (XGetWindowAttributes(connection, root, &attributes)) {
        if (XImage *image = XGetImage(connection, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap)) {
            if (image->bits_per_pixel == 32)
                picture = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                                 image->bytes_per_line, QImage::Format_RGB32)
                              .copy();
            XDestroyImage(image);
        }
    }
    XCloseDisplay(connection);
    return picture;
}

bool Desktop::waitForChangeAfter(const std::function<void()> &step, std::chrono::milliseconds timeout) const
{
    const QImage before = grab();
    step();
    const bool changed = waitUntil([&] { return pictureChanged(grab(), before); }, timeout);
    waitUntilQuiet();
    return changed;
}

bool Desktop::waitUntilQuiet(std::chrono::milliseconds timeout) const
{
    // Quiet: over a span of 500 ms (longer than the short delays the
    // application puts between a step and its effect) the screen's picture
    // stayed the same but for small changes (a caret, a spinner), the
    // desktop's programs (the application, its web-engine processes, the
    // window manager, helpers) used under a tenth of a processor between
    // them, and at most two of the looks (one every 75 ms) found a thread of
    // theirs running or waiting for a processor (a periodic wake-up waits
    // for its turn on a busy machine). A program starved of processors
    // shows as waiting at every look, so it never passes for quiet.
    constexpr qint64 kSpanMs = 500;
    constexpr quint64 kSpanTicks = 5;
    constexpr int kBusyLooks = 2;
    const auto sampleEvery = std::chrono::milliseconds(75);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> pids = processes();
    QImage spanPicture = grab();
    Load spanLoad = loadOf(pids);
    qint64 spanStart = 0;
    int busyLooks = 0;
    // Why spans ended, for the message when none lasted.
    int pictureChanges = 0, busyTicks = 0, busyThreads = 0, endings = 0;
    QStringList lastRunning;
    while (clock.elapsed() < timeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(sampleEvery);
        const QImage picture = grab();
        const Load load = loadOf(pids);
        busyLooks += load.running > 0 ? 1 : 0;
        if (load.running > 0)
            lastRunning = load.runningThreads;
        const bool changed = pictureChanged(picture, spanPicture);
        const bool busy = load.ticks > spanLoad.ticks + kSpanTicks;
        if (changed || load.ended || busy || busyLooks > kBusyLooks) {
            pictureChanges += changed;
            endings += load.ended;
            busyTicks += busy;
            busyThreads += busyLooks > kBusyLooks;
            // Something moved: a new span starts here (with the programs
            // as they are now).
            pids = processes();
            spanPicture = picture;
            spanLoad = loadOf(pids);
            spanStart = clock.elapsed();
            busyLooks = 0;
            continue;
        }
        if (clock.elapsed() - spanStart >= kSpanMs)
            return true;
    }
    std::printf("[quiet] the desktop %s was still busy after %lld ms: the picture changed %d times, the programs "
                "used the processor %d times, threads ran or waited %d times (last: %s), programs ended %d times\n",
                qPrintable(m_display), static_cast<long long>(timeout.count()), pictureChanges, busyTicks, busyThreads,
                qPrintable(lastRunning.join(QLatin1Char(' '))), endings);
    std::fflush(stdout);
    return false;
}

// --- resources ---------------------------------------------------------------------

namespace {

// Copies the folder's tree, following links.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.absoluteFilePath(), target) : !QFile::copy(entry.absoluteFilePath(), target))
            return false;
    }
    return true;
}

} // namespace

TestResources::TestResources(const QString &serviceBaseUrl, const QVariantMap &overrides, const QString &copyInto)
    : m_path(copyInto.isEmpty() ? m_dir.path() : copyInto)
{
    const QString source = qEnvironmentVariable("VTT_RESOURCES_DIR");
    if (source.isEmpty() || (copyInto.isEmpty() && !m_dir.isValid()) || !QDir().mkpath(m_path))
        return;
    const QStringList lists{QStringLiteral("Vantrel-Settings.plist"), QStringLiteral("Vantrel-StagingSettings.plist")};
    // Everything but the settings lists is linked (so the folder is made at
    // once) or copied.
    const QDir folder(m_path);
    for (const QFileInfo &entry : QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (lists.contains(entry.fileName()))
            continue;
        const QString target = folder.filePath(entry.fileName());
        if (copyInto.isEmpty() ? !QFile::link(entry.absoluteFilePath(), target)
                               : !(entry.isDir() ? copyTree(entry.absoluteFilePath(), target)
                                                 : QFile::copy(entry.absoluteFilePath(), target)))
            return;
    }
    for (const QString &name : lists) {
        QVariantMap settings;
        if (const auto read = PropertyList::readFile(source + QLatin1Char('/') + name); read.isSuccess())
            settings = read.value().toMap().value(QStringLiteral("AppSettings")).toMap();
        settings.insert(QStringLiteral("ServerBaseURL"), serviceBaseUrl);
        // The automatic update check asks the loopback service, never the
        // maker's feed.
        settings.insert(QStringLiteral("UpdateURL"), serviceBaseUrl + QStringLiteral("/updates"));
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            settings.insert(it.key(), it.value());
        if (PropertyList::writeFile(folder.filePath(name), QVariantMap{{QStringLiteral("AppSettings"), settings}})
                .isFailure())
            return;
    }
    m_valid = true;
}

// --- application -------------------------------------------------------------------

AppProcess::AppProcess(const Desktop &desktop, const TestResources &resources)
    : m_desktop(desktop), m_resources(resources)
{
    static int serial = 0;
    m_logPath = desktop.home() + QStringLiteral("/app-%1.log").arg(++serial);
}

AppProcess::~AppProcess()
{
    stop();
    checkStalls();
}

QList<AppProcess::Stall> AppProcess::stalls() const
{
    // A stall's line, then its stack (indented lines).
    static const QRegularExpression line(
        QStringLiteral("^Main-loop stall: (\\d+) ms (.*?)(?:; (\\d+) ms of it waiting for a processor)?$((?:\n    .*$)*)"),
        QRegularExpression::MultilineOption);
    QList<Stall> found;
    const QString text = output();
    // The watchdog's report of the same stall, taken while it lasted.
    static const QRegularExpression underWay(QStringLiteral("^Main-loop stall under way: .*$((?:\n    .*$)*)"),
                                             QRegularExpression::MultilineOption);
    qsizetype lastStackEnd = -1;
    for (auto match = line.globalMatch(text); match.hasNext();) {
        const auto m = match.next();
        QString stack = m.captured(4);
        if (stack.isEmpty()) {
            for (auto w = underWay.globalMatch(text.left(m.capturedStart())); w.hasNext();) {
                const auto u = w.next();
                if (u.capturedStart() > lastStackEnd)
                    stack = u.captured(1);
            }
        }
        lastStackEnd = m.capturedEnd();
        found.append({m.captured(1).toInt(), m.captured(2), stack, m.captured(3).toInt()});
    }
    return found;
}

bool AppProcess::stallsOnlyLogged()
{
    // Sanitizer builds, and a machine busier than it has cores, stretch
    // every step: there a stall says little about the code.
    if (!qEnvironmentVariableIsEmpty("VTT_STALLS_ONLY_LOGGED"))
        return true;
    // The cores are those this process may run on (a run pinned to two
    // cores of a larger machine has two).
    double load = 0;
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable)
                                                                        : int(std::thread::hardware_concurrency());
    return getloadavg(&load, 1) == 1 && load > double(cores);
}

bool AppProcess::isWebEnginePainting(const Stall &stall)
{
    static const QRegularExpression webViewPainting(
        QStringLiteral("^delivering \\w+ to (QWebEngineView|QQuickWidget) "));
    return webViewPainting.match(stall.what).hasMatch();
}

void AppProcess::checkStalls()
{
    if (m_stallsChecked)
        return;
    m_stallsChecked = true;
    const QList<Stall> found = stalls();
    if (found.isEmpty())
        return;
    const bool onlyLogged = stallsOnlyLogged();
    for (const Stall &stall : found) {
        std::printf("[stall] %d ms (%d ms waiting for a processor) %s\n", stall.milliseconds, stall.waitingMs,
                    qPrintable(stall.what));
        std::printf("%s\n", qPrintable(stall.stack.mid(1)));
        if (stall.ownMs() > kFailingStallMs && !onlyLogged && !isWebEnginePainting(stall))
            ADD_FAILURE() << "the main thread stalled for " << stall.milliseconds << " ms "
                          << stall.what.toStdString() << " (the stack is in the application's log)";
    }
    std::fflush(stdout);
}

QString AppProcess::executable()
{
    return qEnvironmentVariable("VTT_APP_EXECUTABLE");
}

bool AppProcess::start(const QStringList &arguments)
{
    QProcessEnvironment env = m_desktop.environment();
    env.insert(QStringLiteral("VTT_RESOURCES_DIR"), m_resources.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    env.insert(QStringLiteral("VTT_STALL_DETECTOR"), QStringLiteral("1"));
    env.insert(m_environment);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_logPath, QIODevice::Append);
    m_process.start(executable(), arguments);
    return m_process.waitForStarted(10000);
}

bool AppProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(static_cast<int>(timeout.count()));
}

void AppProcess::stop()
{
    endProcess(m_process);
}

void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString AppProcess::output() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QList<quint64> AppProcess::visibleWindows() const
{
    QList<quint64> windows = m_desktop.windowsOf(pid(), true);
    for (quint64 icon : m_desktop.trayIconsOf(pid()))
        windows.removeAll(icon);
    // The offscreen renderer's window is mapped far outside every screen;
    // the user sees only what lies on the display. The anchor a popover
    // hangs from (20 x 1, drawn nowhere, transparent for input) is no window
    // a person sees either; listed, it could come before the popover.
    const QList<QByteArray> size = m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")})
                                       .output.trimmed()
                                       .split(' ');
    const QRect display = size.size() == 2 ? QRect(0, 0, size[0].toInt(), size[1].toInt()) : QRect();
    windows.removeIf([&](quint64 window) {
        const QRect geometry = m_desktop.windowGeometry(window);
        return geometry.height() <= 1 || geometry.width() <= 1 || (display.isValid() && !geometry.intersects(display));
    });
    return windows;
}

QList<qint64> processesWith(const QString &file, const QList<QByteArray> &entries)
{
    QList<qint64> pids;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        const QList<QByteArray> fields = readProcFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(file)).split('\0');
        if (std::all_of(entries.begin(), entries.end(), [&](const QByteArray &entry) { return fields.contains(entry); }))
            pids.append(pid);
    }
    return pids;
}

} // namespace vtt::test::e2e

/*
 * Sets up a private sway desktop for the Wayland tests, drives it with command-line tools and
 * compares the pictures it shows. The constructor fills a temporary folder, then has the desktop
 * script start the session on it; a step that fails leaves a text in m_failure and ends the setup,
 * so callers check ready() first. Later actions go through the same script as "run <folder>
 * <program> ...", and their output is parsed into windows, pictures or text. WaylandApp starts the
 * copied application that way and shares the folder's log directory with the desktop. The free
 * functions at the end judge grabbed pictures and look for Wayland support in an executable.
 */
#include "support/WaylandDesktop.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <cmath>

namespace vtt::test::wayland {

namespace {

// Blocks of 80 logical pixels, each of its own colour and brightness, a
// different pattern on each output.
QImage knownPicture(const QSize &pixels, int scale, int seed)
{
    // A QImage made from a size holds undefined pixels, so the blocks below have to cover all of
    // it.
    QImage image(pixels, QImage::Format_RGB32);
    QPainter painter(&image);
    const int block = 80 * scale;
    // The loops go on while a block's top left corner is inside the picture, so a size that is no
    // multiple of the block still gets filled; the painter clips what sticks out.
    for (int y = 0; y * block < pixels.height(); ++y)
        for (int x = 0; x * block < pixels.width(); ++x) {
            // Block (1, 0) gets hue 37 and value 123 with seed 0, but hue 150 and value 154 with
            // seed 1. The value stays within 70 to 249, so no block is black and brightness alone
            // can tell neighbours apart.
            const int hue = (x * 37 + y * 71 + seed * 113) % 360;
            const int value = 70 + (x * 53 + y * 97 + seed * 31) % 180;
            painter.fillRect(x * block, y * block, block, block, QColor::fromHsv(hue, 190, value));
        }
    return image;
}

// A missing "rect" or member reads as 0, which gives an empty rectangle instead of an error.
QRect rectOf(const QJsonObject &node)
{
    const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

// Walks the tree depth first. `output` and `floating` are passed by value, so what a node sets
// holds for its own subtree and does not leak into its siblings.
void collectWindows(const QJsonObject &node, QString output, bool floating, QList<SwayWindow> &into)
{
    const QString type = node.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("output"))
        output = node.value(QStringLiteral("name")).toString();
    // A node without a pid is not listed, but its children are still visited below, since windows
    // sit inside plain containers.
    if (node.contains(QStringLiteral("pid")) && type != QStringLiteral("workspace")) {
        SwayWindow window;
        window.pid = node.value(QStringLiteral("pid")).toInteger();
        window.name = node.value(QStringLiteral("name")).toString();
        window.shell = node.value(QStringLiteral("shell")).toString();
        window.output = output;
        window.rect = rectOf(node);
        window.fullscreenMode = node.value(QStringLiteral("fullscreen_mode")).toInt();
        window.floating = floating || type == QStringLiteral("floating_con");
        window.visible = node.value(QStringLiteral("visible")).toBool();
        into.append(window);
    }
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray())
        collectWindows(child.toObject(), output, floating, into);
    // Everything below a floating container counts as floating too, hence the fixed true instead
    // of the inherited flag.
    for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray())
        collectWindows(child.toObject(), output, true, into);
}

// The brightness of each cell of a grid over the picture, averaged over the
// cell: a thin line (the overlay's cross-hair) weighs little.
QList<int> grey(const QImage &image, const QSize &grid)
{
    // The aspect ratio is ignored so that pictures of different sizes give the same number of
    // cells. Values are listed row by row, so equal indexes in two lists mean the same place.
    const QImage cells = image.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QList<int> values;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            values.append(qGray(cells.pixel(x, y)));
    return values;
}

} // namespace

// Under /tmp itself: the desktop's user cannot reach into the test's own
// temporary folder.
WaylandDesktop::WaylandDesktop(Options options)
    : m_options(std::move(options)), m_dir(QStringLiteral("/tmp/vtt-wayland-XXXXXX"))
{
    if (!m_dir.isValid() || e2e::AppProcess::executable().isEmpty()) {
        m_failure = QStringLiteral("no folder for the desktop, or no executable (VTT_APP_EXECUTABLE)");
        return;
    }
    // The user the desktop runs as reads the application, its resources and
    // the pictures from here.
    const QString app = folder() + QStringLiteral("/app");
    // QFile::copy does not create folders, so this one has to exist before the executable and the
    // resources go in.
    QDir().mkpath(app);
    if (!QFile::copy(e2e::AppProcess::executable(), executable())) {
        m_failure = QStringLiteral("could not copy the executable");
        return;
    }
    const e2e::TestResources copied(m_options.serviceBaseUrl, {}, resources());
    if (!copied.isValid()) {
        m_failure = QStringLiteral("could not copy the resources");
        return;
    }
    QStringList pictures;
    for (const auto &[name, rect] : outputs()) {
        // The first output has scale 1 and the second scale 2: 800 x 500 logical pixels become a
        // picture of 1600 x 1000 with blocks of 160, so blocks look equally large on both.
        const int scale = pictures.isEmpty() ? 1 : 2;
        const QImage picture = knownPicture(rect.size() * scale, scale, int(pictures.size()));
        const QString path = folder() + QStringLiteral("/wallpaper-%1.png").arg(name);
        picture.save(path);
        // Appended in the order of outputs(), which is what lets wallpaper(i) belong to the output
        // at index i.
        m_wallpapers.append(picture);
        pictures.append(path);
    }

    // Has to come before the script starts, so that the portal and service files are in place when
    // the session comes up.
    if (m_options.shortcutsStandIn && !installStandIn()) {
        m_failure = QStringLiteral("could not install the shortcuts stand-in (VTT_PORTAL_STANDIN)");
        return;
    }

    QProcess start;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VTT_WAYLAND_OUTPUTS"), QString::number(m_options.outputs));
    env.insert(QStringLiteral("VTT_WAYLAND_XWAYLAND"), m_options.xwayland ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("VTT_WAYLAND_WALLPAPERS"), pictures.join(QLatin1Char(':')));
    env.insert(QStringLiteral("VTT_WAYLAND_APP"), executable());
    env.insert(QStringLiteral("VTT_WAYLAND_ENV"), QStringLiteral("VTT_RESOURCES_DIR=") + resources());
    env.insert(QStringLiteral("VTT_WAYLAND_OWNER"), QString::number(QCoreApplication::applicationPid()));
    // The environment is copied from the test's own, so a portal folder set there would reach the
    // desktop unless it is removed here.
    if (m_options.shortcutsStandIn)
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), folder() + QStringLiteral("/portals"));
    else
        env.remove(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"));
    start.setProcessEnvironment(env);
    // Error output is merged in, so the readAll() in the failure text below holds both streams.
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(script(), {QStringLiteral("start"), folder()});
    // Waiting for the lock of another Wayland run included.
    if (!start.waitForFinished(16 * 60 * 1000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
        m_failure = QStringLiteral("the desktop did not start: ") + QString::fromUtf8(start.readAll()) + logs();
}

// The stand-in beside copies of the system's portal files, where the
// desktop's user reads them, started by the bus when the front end asks for
// it (the bus reads the data folder's services).
bool WaylandDesktop::installStandIn()
{
    const QString standIn = qEnvironmentVariable("VTT_PORTAL_STANDIN");
    const QString copy = folder() + QStringLiteral("/app/vtt_portal_standin");
    const QString portals = folder() + QStringLiteral("/portals");
    const QString services = home() + QStringLiteral("/.local/share/dbus-1/services");
    // The checks run left to right and stop at the first failure. The copy goes into the app
    // folder, which the constructor has made by then.
    if (standIn.isEmpty() || !QFile::copy(standIn, copy) || !QDir().mkpath(portals) || !QDir().mkpath(services))
        return false;
    for (const QString &name : {QStringLiteral("wlr.portal"), QStringLiteral("gtk.portal")})
        if (!QFile::copy(QStringLiteral("/usr/share/xdg-desktop-portal/portals/") + name, portals + QLatin1Char('/') + name))
            return false;
    // The length is compared in UTF-8 bytes, which is what write() counts; a short write is a
    // failure.
    const auto write = [](const QString &path, const QString &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    };
    // The bus name has to be the same in four places: DBusName here, the service file's name, its
    // Name entry, and the --dest in standIn().
    return write(portals + QStringLiteral("/vtttest.portal"),
                 QStringLiteral("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vtttest\n"
                                "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=sway\n")) &&
           write(services + QStringLiteral("/org.freedesktop.impl.portal.desktop.vtttest.service"),
                 QStringLiteral("[D-BUS Service]\nName=org.freedesktop.impl.portal.desktop.vtttest\nExec=%1\n").arg(copy));
}

// Returns the printed output alone and drops the exit code, so the caller has to judge a failed
// call by the text. Arguments need dbus-send's "type:value" form.
QString WaylandDesktop::standIn(const QString &method, const QStringList &arguments) const
{
    return QString::fromUtf8(
        run(QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                        QStringLiteral("--dest=org.freedesktop.impl.portal.desktop.vtttest"), QStringLiteral("/control"),
                        QStringLiteral("com.vantrel.PortalStandIn.") + method} + arguments)
            .output);
}

// Runs also after a failed constructor body, and before the members are destroyed, so the folder
// still exists while the script stops the desktop. The wait ends after 30 seconds at the latest.
WaylandDesktop::~WaylandDesktop()
{
    QProcess stop;
    stop.start(script(), {QStringLiteral("stop"), folder()});
    stop.waitForFinished(30000);
}

QString WaylandDesktop::script() const
{
    return m_options.script.isEmpty() ? QStringLiteral(VTT_WAYLAND_DESKTOP_SCRIPT) : m_options.script;
}

QString WaylandDesktop::logs() const
{
    QString text;
    for (const QFileInfo &log : QDir(folder() + QStringLiteral("/log")).entryInfoList(QDir::Files)) {
        QFile file(log.absoluteFilePath());
        // Takes the last 4000 bytes of each log. Both texts go into one arg() call on purpose:
        // with two chained calls, a "%2" inside the first text would be replaced as well.
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1:\n%2").arg(log.fileName(), QString::fromUtf8(file.readAll().right(4000)));
    }
    return text;
}

// The layout is fixed here: the second output starts at x = 1280, the first one's width. Both are
// 8:5, the shape of the 40 x 25 grid in likeness(), so its cells are square on either.
QList<QPair<QString, QRect>> WaylandDesktop::outputs() const
{
    QList<QPair<QString, QRect>> list{{QStringLiteral("HEADLESS-1"), QRect(0, 0, 1280, 800)}};
    if (m_options.outputs > 1)
        list.append({QStringLiteral("HEADLESS-2"), QRect(1280, 0, 800, 500)});
    return list;
}

CommandResult WaylandDesktop::run(const QString &program, const QStringList &arguments,
                                  std::chrono::milliseconds timeout) const
{
    QProcess process;
    return e2e::runProcess(process, script(), runCommand(program, arguments), timeout);
}

// Kept apart from run() for callers that need the process themselves: WaylandApp::start keeps it
// running and storeAccessToken writes to its input.
QStringList WaylandDesktop::runCommand(const QString &program, const QStringList &arguments) const
{
    return QStringList{QStringLiteral("run"), folder(), program} + arguments;
}

// An empty list can mean that swaymsg failed as well as that there are no windows.
QList<SwayWindow> WaylandDesktop::windows() const
{
    const CommandResult tree = run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")});
    QList<SwayWindow> list;
    if (tree.exitCode == 0)
        collectWindows(QJsonDocument::fromJson(tree.output).object(), {}, false, list);
    return list;
}

QList<SwayWindow> WaylandDesktop::windowsOf(qint64 pid) const
{
    QList<SwayWindow> list = windows();
    list.removeIf([&](const SwayWindow &window) { return window.pid != pid; });
    return list;
}

void WaylandDesktop::keys(const QStringList &wtypeArguments) const
{
    run(QStringLiteral("wtype"), wtypeArguments);
}

// The button stays down in the X server between the separate xdotool calls. The stop halfway gives
// the client a motion event before the end point: from (100, 100) to (300, 200) it passes (200,
// 150).
void WaylandDesktop::drag(const QPoint &from, const QPoint &to) const
{
    const QPoint middle = (from + to) / 2;
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                                    QStringLiteral("mousedown"), QStringLiteral("1")});
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                                    QStringLiteral("mouseup"), QStringLiteral("1")});
}

QImage WaylandDesktop::grab(const QString &output) const
{
    const QString path = folder() + QStringLiteral("/tmp/grab.png");
    // Removes the last grab first, so that an old picture cannot be taken for a new one. A failure
    // gives a null image, which likeness() rates 0 and meanDifference() 255.
    QFile::remove(path);
    if (run(QStringLiteral("grim"), {QStringLiteral("-o"), output, path}).exitCode != 0)
        return {};
    return QImage(path);
}

QString WaylandDesktop::screenshot(const QString &name) const
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    // grim runs as the desktop's user, so it writes inside the desktop's folder, and the test
    // process then copies the picture to its destination.
    const QString own = folder() + QStringLiteral("/tmp/screenshot.png");
    QFile::remove(own);
    if (run(QStringLiteral("grim"), {own}).exitCode != 0)
        return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // QFile::copy refuses to overwrite, so a picture of the same name from an earlier run has to
    // go first.
    QFile::remove(path);
    return QFile::copy(own, path) ? path : QString();
}

// Empty both for an empty clipboard and for a failed or timed-out wl-paste. The option keeps
// wl-paste from adding a newline, so the text can be compared exactly.
QString WaylandDesktop::clipboard() const
{
    const CommandResult result = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, std::chrono::seconds(5));
    return result.exitCode == 0 ? QString::fromUtf8(result.output) : QString();
}

int WaylandDesktop::commandsRunning(const QString &option) const
{
    // The executable's path contains this desktop's temporary folder, which keeps processes of
    // other desktops out of the count.
    return int(e2e::processesWith(QStringLiteral("cmdline"), {executable().toLocal8Bit(), option.toLocal8Bit()}).size());
}

QStringList WaylandDesktop::statusItems() const
{
    const CommandResult result = run(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"), QStringLiteral("--dest=org.kde.StatusNotifierWatcher"),
         QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:org.kde.StatusNotifierWatcher"), QStringLiteral("string:RegisteredStatusNotifierItems")});
    // The reply is printed as loose words such as "variant", "array" and brackets. Items are told
    // apart by the slash of their object path.
    QStringList items;
    for (const QString &word : QString::fromUtf8(result.output).split(QRegularExpression(QStringLiteral("\\s+"))))
        if (word.contains(QLatin1Char('/')))
            items.append(word);
    return items;
}

bool WaylandDesktop::storeAccessToken(const QString &token) const
{
    QProcess tool;
    tool.start(script(), runCommand(QStringLiteral("secret-tool"),
                                    {QStringLiteral("store"), QStringLiteral("--label=vtt"), QStringLiteral("service"),
                                     QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("account"),
                                     QStringLiteral("accessToken"), QStringLiteral("xdg:schema"),
                                     QStringLiteral("vtt.GenericPassword")}));
    if (!tool.waitForStarted(10000))
        return false;
    // secret-tool reads the secret from its standard input up to the end, so the channel must be
    // closed after writing or it would go on waiting.
    tool.write(token.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool WaylandApp::start(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The log lies where logs() collects, so the application's output shows up in failure texts
    // too. Appending keeps the output of earlier starts on the same desktop.
    m_process.setStandardOutputFile(m_desktop.folder() + QStringLiteral("/log/app.log"), QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_process.setProcessEnvironment(env);
    // The logging rule is set through `env` on the desktop's side of the script. A true result
    // means that the script was started, not that the application has a window yet.
    m_process.start(m_desktop.script(),
                    m_desktop.runCommand(QStringLiteral("env"),
                                         QStringList{QStringLiteral("QT_LOGGING_RULES=qt.qpa.*=false"),
                                                     m_desktop.executable()} + arguments));
    return m_process.waitForStarted(10000);
}

// Also called by the destructor, which uses the process alone; start() and output() read the
// desktop through a reference, so it has to outlive this object.
void WaylandApp::stop()
{
    e2e::endProcess(m_process);
}

QString WaylandApp::output() const
{
    // Read from the file because the process's output is redirected there. Gives the last 20000
    // bytes, which may include earlier starts.
    QFile file(m_desktop.folder() + QStringLiteral("/log/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(20000)) : QString();
}

// Pearson's correlation of the cells. Cells of 100 and 200 against 50 and 100 give sxy = 2500, sxx
// = 5000 and syy = 1250, so 2500 / sqrt(6250000) = 1: halving the brightness changes nothing.
double likeness(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 0;
    const QSize grid(40, 25);
    const QList<int> x = grey(a, grid);
    const QList<int> y = grey(b, grid);
    double mx = 0, my = 0;
    for (int i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= x.size();
    my /= y.size();
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A picture of one brightness has no spread, so its sum is 0 and the division is skipped.
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

double meanDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 255;
    const QImage scaled = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            // Every second pixel in both directions is enough for a mean and saves three quarters
            // of the work. Colours (10, 20, 30) and (13, 20, 24) add 3 + 0 + 6 to the sum and 3 to
            // the count, a mean of 3.
            const QRgb p = a.pixel(x, y), q = scaled.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    // The count is 0 only if no pixel was visited; the result is then the largest difference, as
    // for a null picture.
    return count ? sum / count : 255;
}

bool hasWaylandSupport(const QString &executable)
{
    QFile file(executable);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Texts of QStringLiteral are kept as UTF-16.
    const auto has = [&](const QString &text) {
        // Looks for the text as single bytes and as UTF-16 in the machine's byte order, two bytes
        // per unit, so it is found whichever kind of literal the executable holds.
        return bytes.contains(text.toLatin1()) ||
               bytes.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    };
    // Both texts have to be present; an executable that cannot be read counts as having no
    // support.
    return has(QStringLiteral("com.vantrel.TrovingTool.")) && has(QStringLiteral("org.freedesktop.portal.Screenshot"));
}

} // namespace vtt::test::wayland

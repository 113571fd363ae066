/*
 * Starts a Plasma desktop through an external script and works on it by running programs inside
 * it. The script's start, run and stop commands are all given the same temporary folder, which
 * also holds the application's copy, the logs and the grabbed pictures. Input, screenshots and
 * D-Bus calls go through run(), which waits for the program, while PlasmaApp builds the same
 * command line with runCommand() and keeps its process alive. A PlasmaApp holds a reference to its
 * session, so the session has to outlive it.
 */
#include "support/PlasmaSession.h"

#include "support/WaitUntil.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vtt::test::wayland {

namespace {

constexpr int kLeftButton = 0x110; // BTN_LEFT

// QColor::name() gives #rrggbb without the alpha, so the wallpaper 0xff3b6ea5 becomes "#3b6ea5".
QString colourName(QRgb colour)
{
    return QColor(colour).name();
}

} // namespace

// Under /tmp itself: the desktop's user cannot reach into the test's own
// temporary folder.
PlasmaSession::PlasmaSession(const QString &serviceBaseUrl) : m_dir(QStringLiteral("/tmp/vtt-plasma-XXXXXX"))
{
    const QString fakeInput = qEnvironmentVariable("VTT_PLASMA_FAKE_INPUT");
    const QString screenshotTool = qEnvironmentVariable("VTT_PLASMA_SCREENSHOT");
    if (!m_dir.isValid() || e2e::AppProcess::executable().isEmpty() || fakeInput.isEmpty() || screenshotTool.isEmpty()) {
        m_failure = QStringLiteral("no folder, no executable (VTT_APP_EXECUTABLE) or no tools (VTT_PLASMA_FAKE_INPUT, "
                                   "VTT_PLASMA_SCREENSHOT)");
        return;
    }
    const QString app = folder() + QStringLiteral("/app");
    QDir().mkpath(app);
    if (!QFile::copy(e2e::AppProcess::executable(), executable())) {
        m_failure = QStringLiteral("could not copy the executable");
        return;
    }
    // The resources go to the same path that VTT_RESOURCES_DIR names in the environment below; the
    // two have to change together.
    const e2e::TestResources copied(serviceBaseUrl, {}, app + QStringLiteral("/resources"));
    if (!copied.isValid()) {
        m_failure = QStringLiteral("could not copy the resources");
        return;
    }
    QProcess start;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VTT_PLASMA_SIZE"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    env.insert(QStringLiteral("VTT_PLASMA_COLOUR"), colourName(wallpaper));
    // These are the paths outside the desktop. fakeInput() and grab() look for the tools by name
    // under folder()/bin instead.
    env.insert(QStringLiteral("VTT_PLASMA_TOOLS"), fakeInput + QLatin1Char(':') + screenshotTool);
    env.insert(QStringLiteral("VTT_WAYLAND_ENV"), QStringLiteral("VTT_RESOURCES_DIR=") + app + QStringLiteral("/resources"));
    env.insert(QStringLiteral("VTT_WAYLAND_OWNER"), QString::number(QCoreApplication::applicationPid()));
    start.setProcessEnvironment(env);
    // With the channels merged, readAll() below also returns what the script wrote to standard
    // error, so it ends up in the failure text.
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(script(), {QStringLiteral("start"), folder()});
    // Waiting for the lock of another Wayland run included.
    if (!start.waitForFinished(16 * 60 * 1000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
        m_failure = QStringLiteral("the desktop did not start: ") + QString::fromUtf8(start.readAll()) + logs();
}

PlasmaSession::~PlasmaSession()
{
    // This also runs after the constructor gave up early, so the script may be told to stop a
    // desktop that was never started. The folder still exists here, because m_dir is destroyed
    // only after this body.
    QProcess stop;
    stop.start(script(), {QStringLiteral("stop"), folder()});
    stop.waitForFinished(30000);
}

QString PlasmaSession::script() const
{
    return QStringLiteral(VTT_PLASMA_DESKTOP_SCRIPT);
}

QString PlasmaSession::logs() const
{
    // Takes the last 4000 bytes of each file, so a long log cannot swamp a failure message. Files
    // that cannot be opened are left out, and a missing log folder gives an empty text.
    QString text;
    for (const QFileInfo &log : QDir(folder() + QStringLiteral("/log")).entryInfoList(QDir::Files)) {
        QFile file(log.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1:\n%2").arg(log.fileName(), QString::fromUtf8(file.readAll().right(4000)));
    }
    return text;
}

e2e::CommandResult PlasmaSession::run(const QString &program, const QStringList &arguments,
                                      std::chrono::milliseconds timeout) const
{
    QProcess process;
    return e2e::runProcess(process, script(), runCommand(program, arguments), timeout);
}

QStringList PlasmaSession::runCommand(const QString &program, const QStringList &arguments) const
{
    // These are arguments for script(), not a command of their own: runCommand("env", {"A=1"})
    // gives run, the folder, env, A=1. Callers that need the QProcess themselves, to write to it
    // or to keep it running, start script() with this list.
    return QStringList{QStringLiteral("run"), folder(), program} + arguments;
}

bool PlasmaSession::fakeInput(const QStringList &steps) const
{
    return run(tool("vtt_plasma_fake_input"), steps).exitCode == 0;
}

bool PlasmaSession::chord(const QList<int> &keys) const
{
    // chord({29, 46}) becomes "key 29 1 key 46 1 key 46 0 key 29 0", where 1 presses and 0
    // releases. The whole chord goes into one run of the tool, so no process start falls between
    // its keys.
    QStringList steps;
    for (int key : keys)
        steps << QStringLiteral("key") << QString::number(key) << QStringLiteral("1");
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        steps << QStringLiteral("key") << QString::number(*it) << QStringLiteral("0");
    return fakeInput(steps);
}

bool PlasmaSession::click(const QPoint &at, std::chrono::milliseconds hold) const
{
    // The button goes out in decimal, 0x110 being 272. A click at (10, 20) held for 500 ms becomes
    // "move 10 20 wait 100 button 272 1 wait 500 button 272 0".
    return fakeInput({QStringLiteral("move"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("wait"),
                      QStringLiteral("100"), QStringLiteral("button"), QString::number(kLeftButton), QStringLiteral("1"),
                      QStringLiteral("wait"), QString::number(hold.count()), QStringLiteral("button"),
                      QString::number(kLeftButton), QStringLiteral("0")});
}

bool PlasmaSession::drag(const QPoint &from, const QPoint &to) const
{
    // Stopping halfway gives two separate moves with the button down instead of a single jump.
    // From (10, 20) to (110, 60) the stop is at (60, 40).
    const QPoint middle = (from + to) / 2;
    const QString button = QString::number(kLeftButton);
    return fakeInput({QStringLiteral("move"), QString::number(from.x()), QString::number(from.y()),
                      QStringLiteral("wait"), QStringLiteral("100"), QStringLiteral("button"), button,
                      QStringLiteral("1"), QStringLiteral("wait"), QStringLiteral("100"), QStringLiteral("move"),
                      QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("wait"),
                      QStringLiteral("100"), QStringLiteral("move"), QString::number(to.x()), QString::number(to.y()),
                      QStringLiteral("wait"), QStringLiteral("100"), QStringLiteral("button"), button,
                      QStringLiteral("0")});
}

QImage PlasmaSession::grab() const
{
    const QString path = folder() + QStringLiteral("/tmp/grab.png");
    // A picture left by an earlier call would otherwise pass for a new one if the tool exited with
    // 0 but wrote nothing.
    QFile::remove(path);
    if (run(tool("vtt_plasma_screenshot"), {path}).exitCode != 0)
        return {};
    return QImage(path);
}

QString PlasmaSession::screenshot(const QString &name) const
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    // The test process itself saves the final file, so the screenshots folder need not be writable
    // for the desktop's user. A failed grab or save gives an empty path.
    const QImage picture = grab();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return !picture.isNull() && picture.save(path) ? path : QString();
}

QList<KWinWindow> PlasmaSession::windows() const
{
    // A script of KWin's prints its windows into KWin's log, each line
    // marked for this call.
    const QString mark = QStringLiteral("VTTWINDOWS%1").arg(++m_scripts);
    const QString path = folder() + QStringLiteral("/tmp/") + mark + QStringLiteral(".js");
    {
        // The inner block closes the file, and so flushes it, before KWin is asked to load it.
        QFile js(path);
        if (!js.open(QIODevice::WriteOnly))
            return {};
        // arg() puts the mark into both places. The end line is printed after the loop, so once it
        // is in the log, the lines of all windows are there too.
        js.write(QStringLiteral("var all = workspace.clientList();\n"
                                "for (var i = 0; i < all.length; ++i) { var g = all[i].frameGeometry;\n"
                                "  print('%1|' + all[i].pid + '|' + g.x + '|' + g.y + '|' + g.width + '|' + g.height +\n"
                                "        '|' + all[i].skipTaskbar + '|' + all[i].skipPager + '|' + all[i].active +\n"
                                "        '|' + all[i].resourceClass + '|' + all[i].caption); }\n"
                                "print('%1|end');\n")
                     .arg(mark)
                     .toUtf8());
    }
    // KWin runs as the desktop's user, who is not the owner of this file and needs the read
    // permission for others.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    const auto scripting = [&](const QString &method, const QStringList &arguments) {
        return run(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                            QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting"),
                                                            QStringLiteral("org.kde.kwin.Scripting.") + method} +
                                                    arguments);
    };
    // The mark is also the name the script is loaded under, which unloadScript needs below. The
    // results of these calls are not checked: if loading fails, the end line never comes and the
    // wait runs its full ten seconds.
    scripting(QStringLiteral("loadScript"), {QStringLiteral("string:") + path, QStringLiteral("string:") + mark});
    scripting(QStringLiteral("start"), {});
    QList<KWinWindow> list;
    QString text;
    QFile log(folder() + QStringLiteral("/log/kwin.log"));
    // KWin runs the script on its next turn.
    test::waitUntil(
        [&] {
            if (!log.open(QIODevice::ReadOnly))
                return false;
            text = QString::fromUtf8(log.readAll());
            log.close();
            return text.contains(mark + QStringLiteral("|end"));
        },
        std::chrono::seconds(10));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The log may put text before the mark, so the line is cut there. The bar after the mark
        // keeps call 1 from taking the lines of call 10, since VTTWINDOWS1 is also the start of
        // VTTWINDOWS10.
        const int at = line.indexOf(mark + QLatin1Char('|'));
        if (at < 0)
            continue;
        const QStringList fields = line.mid(at).split(QLatin1Char('|'));
        // A window line has at least 11 fields, from the mark at 0 to the caption at 10. The end
        // line has two and is dropped here.
        if (fields.size() < 11)
            continue;
        // A caption may itself contain bars: "a|b" arrives as fields 10 and 11 and is joined
        // again. This works only while the caption is the last field printed.
        list.append({fields.mid(10).join(QLatin1Char('|')), fields[9], fields[1].toLongLong(),
                     QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt()),
                     fields[6] == QLatin1String("true"), fields[7] == QLatin1String("true"),
                     fields[8] == QLatin1String("true")});
    }
    // Without this every call would leave one more script loaded in KWin.
    scripting(QStringLiteral("unloadScript"), {QStringLiteral("string:") + mark});
    return list;
}

QStringList PlasmaSession::statusItems() const
{
    const e2e::CommandResult result = run(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"), QStringLiteral("--dest=org.kde.StatusNotifierWatcher"),
         QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:org.kde.StatusNotifierWatcher"), QStringLiteral("string:RegisteredStatusNotifierItems")});
    QStringList items;
    // The literal reply mixes the items with type words and brackets. Only words with a slash are
    // kept, so an item registered without an object path is not listed.
    for (const QString &word : QString::fromUtf8(result.output).split(QRegularExpression(QStringLiteral("\\s+"))))
        if (word.contains(QLatin1Char('/')))
            items.append(word);
    return items;
}

bool PlasmaSession::storeAccessToken(const QString &token) const
{
    QProcess process;
    // The token is not among the arguments, because secret-tool reads the secret from its standard
    // input. The pairs after the label are the attributes by which a later lookup finds the entry.
    process.start(script(), runCommand(QStringLiteral("secret-tool"),
                                       {QStringLiteral("store"), QStringLiteral("--label=vtt"), QStringLiteral("service"),
                                        QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("account"),
                                        QStringLiteral("accessToken"), QStringLiteral("xdg:schema"),
                                        QStringLiteral("vtt.GenericPassword")}));
    if (!process.waitForStarted(10000))
        return false;
    process.write(token.toUtf8());
    // secret-tool reads up to the end of its input, so without closing the channel it would keep
    // waiting and the call below would time out.
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<int> PlasmaSession::globalShortcut(const QString &action) const
{
    const e2e::CommandResult result =
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.kglobalaccel"),
             QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel.shortcut"),
             QStringLiteral("array:string:%1,%2,%1,%2").arg(component, action)});
    QList<int> keys;
    // Picks the numbers out of the printed reply in their order. A call that fails without
    // printing any gives an empty list, the same as an action without keys.
    static const QRegularExpression number(QStringLiteral("int32 (-?\\d+)"));
    for (const QRegularExpressionMatch &match : number.globalMatch(QString::fromUtf8(result.output)))
        keys.append(match.captured(1).toInt());
    return keys;
}

bool PlasmaSession::setGlobalShortcut(const QString &action, int key) const
{
    // --print-reply makes dbus-send wait for the answer, so an error from the service shows in the
    // exit code. The array holds just the one key.
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.kglobalaccel"),
                QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel.setForeignShortcut"),
                QStringLiteral("array:string:%1,%2,%1,%2").arg(component, action),
                QStringLiteral("array:int32:%1").arg(key)})
               .exitCode == 0;
}

bool PlasmaApp::start()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier starts in the same session, and as the file lies in
    // the log folder, logs() includes it as well.
    m_process.setStandardOutputFile(m_session.folder() + QStringLiteral("/log/app.log"), QIODevice::Append);
    m_process.start(QStringLiteral(VTT_PLASMA_DESKTOP_SCRIPT),
                    m_session.runCommand(QStringLiteral("env"), {QStringLiteral("QT_LOGGING_RULES=qt.qpa.*=false"),
                                                                  m_session.executable()}));
    // The process started here is the script, so true means only that the script was launched; the
    // application may still fail afterwards. pid() likewise gives the id of this process.
    return m_process.waitForStarted(10000);
}

void PlasmaApp::stop()
{
    // The destructor calls stop() too, so this also runs for a process that was never started or
    // has already ended.
    e2e::endProcess(m_process);
}

QString PlasmaApp::output() const
{
    QFile file(m_session.folder() + QStringLiteral("/log/app.log"));
    // Returns the last 20000 bytes, which can include output from before a restart. An empty text
    // means that the file is empty or could not be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(20000)) : QString();
}

} // namespace vtt::test::wayland

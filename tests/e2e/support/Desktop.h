#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vtt::test::e2e {

// What a helper program printed and how it ended.
struct CommandResult {
    int exitCode = -1;
    QByteArray output; // standard output
};

// Runs a program and waits for it, at most `timeout`.
CommandResult runProcess(QProcess &process, const QString &program, const QStringList &arguments,
                         std::chrono::milliseconds timeout);

// Asks the process to end, and kills it when it does not within seconds.
void endProcess(QProcess &process);

// A private desktop for one end-to-end case: an Xvfb server of its own
// (1280 x 800), the openbox window manager, optionally the trayer status
// area at the top right, a private D-Bus session with an unlocked
// gnome-keyring, and a temporary home. Everything it starts is stopped again
// in the destructor, by process id.
class Desktop {
public:
    struct Options {
        bool trayHost = true;
        QSize size{1280, 800};
        // The screen's size can change (setScreenSize): the server is Xorg
        // with its dummy driver, whose output takes any mode, in place of
        // Xvfb, which keeps the size it started with.
        bool resizableScreen = false;
    };

    Desktop();
    explicit Desktop(Options options);
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // False (with the reason in failure()) when a part could not start.
    bool ready() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    QString display() const { return m_display; }
    // Changes the screen to that size through RandR, as a person choosing
    // another resolution (a desktop started with resizableScreen only);
    // true once the server reports it.
    bool setScreenSize(const QSize &size) const;
    QString home() const { return m_home.path(); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString cacheHome() const { return home() + QStringLiteral("/.cache"); }
    // The environment programs on this desktop run with.
    QProcessEnvironment environment() const;

    // Puts the access token into this desktop's keyring where the
    // application looks for it, as an earlier sign-in would have: the
    // application starts signed in. False when the keyring refused it.
    bool storeAccessToken(const QString &token = QStringLiteral("token-e2e")) const;

    // Runs a helper program on this desktop and waits for it.
    CommandResult run(const QString &program, const QStringList &arguments,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Top-level windows of a process (_NET_WM_PID), mapped ones only when asked.
    QList<quint64> windowsOf(qint64 pid, bool onlyVisible = true) const;
    QString windowName(quint64 window) const;
    // In root coordinates; empty when the window is gone.
    QRect windowGeometry(quint64 window) const;
    // Where the window's content sits on the screen (xwininfo's absolute
    // position; xdotool's geometry of a framed window is off by the frame's
    // top-left corner); -1 for what xwininfo did not say.
    QRect absoluteGeometry(quint64 window) const;
    // The process's windows that sit inside the status area.
    QList<quint64> trayIconsOf(qint64 pid) const;

    // Input, as a person would give it (XTest through xdotool).
    void click(const QPoint &point, int button = 1) const;
    void type(const QString &text) const;
    void key(const QString &keys) const; // xdotool key names: "Return", "ctrl+q"

    // A picture of the whole screen as PNG, taken once the desktop is quiet
    // (waitUntilQuiet; after 10 s of an animation, as it is then):
    // <VTT_SCREENSHOT_DIR or the test's working folder>/<name>.png; the
    // path, empty on failure.
    QString screenshot(const QString &name) const;
    // The processes of this user that run on this desktop (their
    // environment names its display).
    QList<qint64> processes() const;
    // The screen's picture as it is now (null when the server is gone).
    QImage grab() const;
    // Waits until what a step started has run its course: the screen's
    // picture has stopped changing and the programs on this desktop (the
    // application and its helper processes) have gone idle, neither running
    // nor waiting for a processor. Small changes (a caret's blink, a
    // spinner) do not count. False when that did not happen within
    // `timeout` (an animation, a busy program).
    bool waitUntilQuiet(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Takes the step (a click, a key) and waits until the screen's picture
    // differs from the one before it, then until the desktop is quiet: for
    // a step whose effect may come after a pause. False when the picture
    // did not change within `timeout`.
    bool waitForChangeAfter(const std::function<void()> &step,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // The secret stored for the service and account in the keyring.
    std::optional<QString> secret(const QString &service, const QString &account) const;
    // The process id of this desktop's keyring daemon (the owner of the
    // Secret Service name on its bus); 0 when the bus does not say.
    qint64 keyringPid() const;

private:
    // Copies what tells why a case failed out of the temporary home.
    void keepForFailedCase() const;
    bool startXvfb();
    // The dummy driver's Xorg (ResizableScreen.cpp).
    bool startResizableXorg();
    // Reads the display number the server writes (-displayfd 1).
    bool readAnnouncedDisplay(QProcess &server, const QString &name);
    // `errorLog`, when given, takes the program's standard error.
    bool startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                      const QString &errorLog = QString());
    // The window manager's standard error, for a failure to tell why it ended.
    QString windowManagerLog() const;
    bool startBus();
    void stopProcess(QProcess &process);

    Options m_options;
    QTemporaryDir m_home;
    QString m_display;
    QString m_failure;
    QString m_busAddress;
    qint64 m_busPid = 0;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_tray;
};

// A resources folder for the application under test: the build's resources
// with both settings lists pointing at `serviceBaseUrl` (other entries kept).
// With `copyInto`, the folder is that one (made when missing) and holds
// copies in place of links, for a program run as another user.
class TestResources {
public:
    explicit TestResources(const QString &serviceBaseUrl, const QVariantMap &overrides = {},
                           const QString &copyInto = {});
    QString path() const { return m_path; }
    bool isValid() const { return m_valid; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
};

// The real executable running on a Desktop with a TestResources folder. Its
// standard output and error go to a log file that output() reads.
class AppProcess {
public:
    AppProcess(const Desktop &desktop, const TestResources &resources);
    ~AppProcess();
    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;

    // The executable the build made (VTT_APP_EXECUTABLE).
    static QString executable();

    bool start(const QStringList &arguments = {});
    // A variable the next start gives the application (QT_SCALE_FACTOR).
    void setEnvironmentValue(const QString &name, const QString &value) { m_environment.insert(name, value); }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits for the process to end by itself.
    bool waitForExit(std::chrono::milliseconds timeout);
    int exitCode() const { return m_process.exitCode(); }
    void stop();
    QString output() const;

    // The mapped top-level windows of the process outside the status area
    // that a person sees: on the display, more than a line of pixels.
    QList<quint64> visibleWindows() const;

    // The main-thread stalls the application logged (it runs with the stall
    // detector on). Once the process is gone, one whose own time (less the
    // time the thread waited for a processor) is over kFailingStallMs fails
    // the case, except under load or in sanitizer builds, where they are
    // only printed.
    static constexpr int kFailingStallMs = 500;
    struct Stall {
        int milliseconds;
        QString what;
        QString stack;      // the watchdog's, one frame a line
        int waitingMs = 0;  // of it ready to run without a processor
        int ownMs() const { return milliseconds - waitingMs; }
    };
    QList<Stall> stalls() const;
    static bool stallsOnlyLogged();
    // The web views paint in software under Xvfb (no GPU), on the main
    // thread, inside the engine's own widgets: such a stall is logged, and
    // the application's own deliveries are judged.
    static bool isWebEnginePainting(const Stall &stall);
    void checkStalls();

private:
    bool m_stallsChecked = false;
    const Desktop &m_desktop;
    const TestResources &m_resources;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QString m_logPath;
};

// The fixture of every end-to-end case: skipped when the build names no
// executable to drive.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (AppProcess::executable().isEmpty())
            GTEST_SKIP() << "VTT_APP_EXECUTABLE is not set";
    }
};

// Lets the application finish what a step started (pages painting,
// windows mapping) before the next step looks at the screen.
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(1000));

// The process's mapped window of that title, if it shows one.
std::optional<quint64> windowNamed(const Desktop &desktop, const AppProcess &app, const QString &name);
// How many mapped windows of that title the process shows (a window and
// the sheet over it share one).
int windowsNamed(const Desktop &desktop, const AppProcess &app, const QString &name);

// The process's largest visible window: the popover (the anchor it hangs
// from is a visible window too, of 20 x 1, and may come first).
std::optional<quint64> largestWindow(const Desktop &desktop, const AppProcess &app);

// Where the login screen's menu button sits in a login popover of that frame
// (from its top right corner: its arrow, the screen's margin and half the
// button).
QPoint loginMenuButton(const QRect &popover);

// Waits for the signed-out login popover and opens its status menu (the
// button at its top right); false when no window came up.
bool openLoginStatusMenu(Desktop &desktop, const AppProcess &app);

// The other processes whose /proc/<pid>/<file> (e.g. "environ", "cmdline")
// holds every one of `entries` among its NUL-separated fields.
QList<qint64> processesWith(const QString &file, const QList<QByteArray> &entries);

} // namespace vtt::test::e2e

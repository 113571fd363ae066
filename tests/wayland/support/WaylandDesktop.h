#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <optional>

#include "support/Desktop.h"

namespace vtt::test::wayland {

using e2e::CommandResult;

// A window of the compositor's tree (swaymsg -t get_tree).
struct SwayWindow {
    qint64 pid = 0;
    QString name;
    QString shell;  // "xwayland" or "xdg_shell"
    QString output; // the output it is on
    QRect rect;     // in the layout's logical coordinates
    int fullscreenMode = 0;
    bool floating = false;
    bool visible = false;
};

// A private Wayland desktop (tests/wayland/desktop.sh) with a copy of the
// application the user it runs as can read, bound to Ctrl+Super+M as
// "vantrel-troving-tool --capture", and a picture of known colours on each
// output. Everything it starts is ended in the destructor.
class WaylandDesktop {
public:
    struct Options {
        int outputs = 1; // 2: a second output at scale 2 to the right of the first
        bool xwayland = true;
        // The GlobalShortcuts back end is the tests' stand-in (VTT_PORTAL_STANDIN),
        // behind the real front end beside the wlr and gtk back ends.
        bool shortcutsStandIn = false;
        QString serviceBaseUrl; // the loopback service the resources point at
        // The desktop's script (start, stop, run): desktop.sh's sway when empty.
        QString script;
    };

    explicit WaylandDesktop(Options options);
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    bool ready() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // The desktop's daemons' logs, for a failure's message.
    QString logs() const;

    QString folder() const { return m_dir.path(); }
    QString home() const { return folder() + QStringLiteral("/home"); }
    QString executable() const { return folder() + QStringLiteral("/app/vantrel-troving-tool"); }
    QString resources() const { return folder() + QStringLiteral("/app/resources"); }

    // The outputs in the layout's logical coordinates, by name, and the
    // picture shown on each (its size in pixels).
    QList<QPair<QString, QRect>> outputs() const;
    QImage wallpaper(int output) const { return m_wallpapers.value(output); }

    // A program run as the desktop's user on the desktop.
    CommandResult run(const QString &program, const QStringList &arguments,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    QStringList runCommand(const QString &program, const QStringList &arguments) const;

    QList<SwayWindow> windows() const;
    QList<SwayWindow> windowsOf(qint64 pid) const;

    // Keys through the compositor's virtual keyboard (wtype arguments).
    void keys(const QStringList &wtypeArguments) const;
    // A drag with the first button through XTest on XWayland's display.
    void drag(const QPoint &from, const QPoint &to) const;
    // What the output shows now, at its own scale (grim).
    QImage grab(const QString &output) const;
    // A picture of every output into the screenshots folder; its path.
    QString screenshot(const QString &name) const;
    // The Wayland clipboard's text (wl-paste).
    QString clipboard() const;
    // How many of this desktop's copies of the executable run with `option`
    // (a route command the binding started, until it has handed its route on).
    int commandsRunning(const QString &option) const;
    // The status items swaybar's tray knows.
    QStringList statusItems() const;
    bool storeAccessToken(const QString &token = QStringLiteral("token-e2e")) const;
    // A call to the shortcuts stand-in's control object ("Press", "Record"
    // with dbus-send arguments); its answer.
    QString standIn(const QString &method, const QStringList &arguments = {}) const;

    // The desktop's script.
    QString script() const;

private:
    bool installStandIn();

    Options m_options;
    QTemporaryDir m_dir;
    QString m_failure;
    QList<QImage> m_wallpapers;
};

// The application on a WaylandDesktop, as the desktop's user, with the
// session's environment (the platform it picks itself).
class WaylandApp {
public:
    explicit WaylandApp(const WaylandDesktop &desktop) : m_desktop(desktop) {}
    ~WaylandApp() { stop(); }

    bool start(const QStringList &arguments = {});
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void stop();
    QString output() const;

private:
    const WaylandDesktop &m_desktop;
    QProcess m_process;
};

// How closely two pictures of one scene agree: the correlation of their
// brightness over a grid of cells (1 for
// the same picture, also dimmed; 0 or less for unrelated ones and for a
// plain picture).
double likeness(const QImage &a, const QImage &b);

// The mean difference of two pictures per channel (0-255), the second scaled
// to the first.
double meanDifference(const QImage &a, const QImage &b);

// Whether the executable has the Wayland side (the route commands' bus name
// and the screenshot portal): cases that need it skip without.
bool hasWaylandSupport(const QString &executable);

} // namespace vtt::test::wayland

#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

#include "support/Desktop.h"

namespace vtt::test::wayland {

// A window of KWin's, as its scripting lists it.
struct KWinWindow {
    QString caption;
    QString resourceClass;
    qint64 pid = 0;
    QRect frame;
    // Kept out of the task manager and of the pager.
    bool skipTaskbar = false;
    bool skipPager = false;
    // It has the keyboard.
    bool active = false;
};

// A private KDE Plasma desktop (tests/wayland/plasma-desktop.sh: KWin on its
// virtual back end with XWayland, kded5, plasmashell's panel and tray, KDE's
// portal back end) with a copy of the application the desktop's user can
// read, on a plain wallpaper of a known colour. Keys and the pointer go
// through KWin's fake input, pictures of the desktop through KWin's own
// screenshot interface (the tests' tools, which KWin lets in by their
// desktop entries). Everything it starts is ended in the destructor.
class PlasmaSession {
public:
    static constexpr QRgb wallpaper = 0xff3b6ea5;
    static inline const QSize size{1280, 800};

    explicit PlasmaSession(const QString &serviceBaseUrl);
    ~PlasmaSession();
    PlasmaSession(const PlasmaSession &) = delete;
    PlasmaSession &operator=(const PlasmaSession &) = delete;

    bool ready() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString logs() const;

    QString folder() const { return m_dir.path(); }
    QString home() const { return folder() + QStringLiteral("/home"); }
    QString executable() const { return folder() + QStringLiteral("/app/vantrel-troving-tool"); }

    e2e::CommandResult run(const QString &program, const QStringList &arguments,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    QStringList runCommand(const QString &program, const QStringList &arguments) const;

    // Keys (Linux input codes) pressed together and let go in reverse.
    bool chord(const QList<int> &keys) const;
    // A click with the first button, held down for `hold`.
    bool click(const QPoint &at, std::chrono::milliseconds hold = std::chrono::milliseconds(0)) const;
    bool drag(const QPoint &from, const QPoint &to) const;
    // The whole desktop as KWin paints it; null when KWin gave nothing.
    QImage grab() const;
    // A picture of the desktop into the screenshots folder; its path.
    QString screenshot(const QString &name) const;
    // KWin's windows, through a KWin script.
    QList<KWinWindow> windows() const;

    QStringList statusItems() const;
    bool storeAccessToken(const QString &token = QStringLiteral("token-e2e")) const;
    // The keys kglobalaccel holds for one of the application's shortcuts
    // (Qt key codes), and a change of them as System Settings makes it.
    QList<int> globalShortcut(const QString &action) const;
    bool setGlobalShortcut(const QString &action, int key) const;
    // kglobalaccel's component of the application's portal session.
    static inline const QString component = QStringLiteral("com_vantrel_troving_tool");

private:
    QString script() const;
    QString tool(const char *name) const { return folder() + QStringLiteral("/bin/") + QString::fromLatin1(name); }
    bool fakeInput(const QStringList &steps) const;

    QTemporaryDir m_dir;
    QString m_failure;
    mutable int m_scripts = 0;
};

// The application on a PlasmaSession, as the desktop's user, with the
// session's environment.
class PlasmaApp {
public:
    explicit PlasmaApp(const PlasmaSession &session) : m_session(session) {}
    ~PlasmaApp() { stop(); }

    bool start();
    qint64 pid() const { return m_process.processId(); }
    void stop();
    QString output() const;

private:
    const PlasmaSession &m_session;
    QProcess m_process;
};

} // namespace vtt::test::wayland

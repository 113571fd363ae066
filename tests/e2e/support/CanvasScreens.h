#pragma once

// What the end-to-end cases of the handwriting canvas share: the canvas
// opened in the popover, strokes drawn with XTest, the drawing window found,
// dragged off and closed with the window manager's key.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <optional>

#include "support/Desktop.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

using namespace std::chrono_literals;

inline void xdotool(const Desktop &desktop, const QStringList &arguments)
{
    desktop.run(QStringLiteral("xdotool"), arguments);
}

// A stroke through the points (screen coordinates), button held.
inline void drawStroke(const Desktop &desktop, const QList<QPoint> &points)
{
    const auto move = [&](const QPoint &p) {
        xdotool(desktop, {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    };
    move(points.first());
    xdotool(desktop, {QStringLiteral("mousedown"), QStringLiteral("1")});
    for (const QPoint &p : points.mid(1))
        move(p);
    xdotool(desktop, {QStringLiteral("mouseup"), QStringLiteral("1")});
    desktop.waitUntilQuiet();
}

// Opens the canvas in the popover of the running application from the
// status item and the navigation bar; gives the popover's frame.
inline QRect openCanvasFromStatusItem(const Desktop &desktop, AppProcess &app)
{
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s))
        return {};
    desktop.waitUntilQuiet();
    const QRect navigation = desktop.windowGeometry(app.visibleWindows().first());
    // The canvas button is the fourth of the bar's left group.
    desktop.click(QPoint(navigation.left() + 136, navigation.top() + 36));
    QRect popover;
    waitUntil(
        [&] {
            const auto windows = app.visibleWindows();
            if (windows.isEmpty())
                return false;
            popover = desktop.windowGeometry(windows.first());
            return popover.width() >= 1025;
        },
        10s);
    desktop.waitUntilQuiet();
    return popover;
}

// Starts the application signed in and opens the canvas in the popover
// from the navigation bar; gives the popover's frame.
inline QRect openCanvas(const Desktop &desktop, AppProcess &app)
{
    EXPECT_TRUE(app.start());
    if (!waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s))
        return {};
    desktop.waitUntilQuiet();
    return openCanvasFromStatusItem(desktop, app);
}

// The client area of a decorated window in screen coordinates, as xwininfo
// gives it (xdotool counts the title bar in).
inline QRect clientRect(const Desktop &desktop, quint64 window)
{
    const QString info = QString::fromUtf8(
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).output);
    const auto value = [&](const char *label) {
        const int at = info.indexOf(QLatin1String(label));
        return at < 0 ? -1 : info.mid(at + int(qstrlen(label))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
}

// The window the desktop's keys go to (_NET_ACTIVE_WINDOW); 0 when none.
inline quint64 activeWindow(const Desktop &desktop)
{
    return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).output.trimmed().toULongLong();
}

// How far the window manager's frame reaches above the client area (its
// title bar); 0 for an undecorated window.
inline int titleBarHeight(const Desktop &desktop, quint64 window)
{
    const QString info = QString::fromUtf8(
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).output);
    const QLatin1String label("Relative upper-left Y:");
    const int at = info.indexOf(label);
    return at < 0 ? -1 : info.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

// The canvas's own window, once it shows.
inline std::optional<quint64> drawingWindow(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows())
        if (desktop.windowName(window) == QStringLiteral("Vantrel Drawing"))
            return window;
    return std::nullopt;
}

// Drags the canvas off the popover by the tool bar's empty middle. The
// button is let go only once the window manager carries the drawing window:
// the window asks for the manager's move as it shows, the manager takes it
// up when it reads that request (under load well after the window is
// mapped), and a release that came before would leave the manager moving
// the window (pointer and keys held) until the next click. The pointer
// travels until the window follows it.
inline ::testing::AssertionResult dragOffCanvas(const Desktop &desktop, const AppProcess &app, const QRect &popover)
{
    const int barTop = popover.bottom() - 545;
    const auto move = [&](int dx, int dy) {
        xdotool(desktop, {QStringLiteral("mousemove"), QString::number(popover.left() + dx),
                          QString::number(barTop + dy)});
    };
    move(700, 24);
    xdotool(desktop, {QStringLiteral("mousedown"), QStringLiteral("1")});
    move(690, 60);
    move(650, 140);
    const std::optional<quint64> window = waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s)
                                              ? drawingWindow(desktop, app)
                                              : std::nullopt;
    bool carried = false;
    if (window) {
        desktop.waitUntilQuiet(); // placed and framed
        const QPoint placed = clientRect(desktop, *window).topLeft();
        int step = 0;
        carried = waitUntil(
            [&] {
                ++step;
                move(600 + 4 * (step % 8), 200 + 3 * (step % 8));
                return clientRect(desktop, *window).topLeft() != placed;
            },
            30s);
    }
    xdotool(desktop, {QStringLiteral("mouseup"), QStringLiteral("1")});
    if (!window)
        return ::testing::AssertionFailure() << "no drawing window\n" << app.output().toStdString();
    if (!carried)
        return ::testing::AssertionFailure() << "the window manager never moved the drawing window\n"
                                             << app.output().toStdString();
    return ::testing::AssertionSuccess();
}

// Closes the window with the window manager's close key, which acts on the
// active window: the key is pressed once the window is the active one, its
// activation asked for until it is. Focus the application moves late (the
// popover it closed as the canvas popped out hands focus on) may take the
// activation away between the look and the key, and the key then goes to
// another window: then the window is made active again and the key pressed
// again, until it closes.
inline ::testing::AssertionResult closeWithWindowManagerKey(const Desktop &desktop, const AppProcess &app, quint64 window)
{
    desktop.waitUntilQuiet();
    quint64 active = 0;
    const bool closed = waitUntil(
        [&] {
            if (!drawingWindow(desktop, app))
                return true;
            active = activeWindow(desktop);
            if (active != window) {
                xdotool(desktop, {QStringLiteral("windowactivate"), QString::number(window)});
                return false;
            }
            desktop.key(QStringLiteral("alt+F4"));
            // The key closed it, or the activation went elsewhere before the
            // key came (the next round activates and presses again).
            waitUntil([&] { return !drawingWindow(desktop, app) || activeWindow(desktop) != window; }, 10s);
            return !drawingWindow(desktop, app);
        },
        40s);
    if (!closed) {
        desktop.screenshot(QStringLiteral("e2e-canvas-close-failed"));
        return ::testing::AssertionFailure() << "the drawing window stayed; last active: " << active << "\n"
                                             << app.output().toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace vtt::test::e2e

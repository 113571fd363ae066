// The handwriting canvas in the real application: opened from the navigation
// bar, strokes drawn with XTest, popped out into its own window, scanned
// there (the service receives the strokes), the window's frame found again
// after two restarts, and the canvas dragged off the status item, which
// leaves the popover detached until its attach button is pressed.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Fixture.h"

namespace {

const std::string kCanvasItem = R"({"id":"svc-canvas-1","text":"x^2","latex":"x^2","is_pending":false})";

void xdotool(const Desktop &desktop, const QStringList &arguments)
{
    desktop.run(QStringLiteral("xdotool"), arguments);
}

// A stroke through the points (screen coordinates), button held.
void drawStroke(const Desktop &desktop, const QList<QPoint> &points)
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

// Starts the application signed in and opens the canvas in the popover
// from the navigation bar; gives the popover's frame.
QRect openCanvas(const Desktop &desktop, AppProcess &app)
{
    EXPECT_TRUE(app.start());
    if (!waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s))
        return {};
    desktop.waitUntilQuiet();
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

// The client area of a decorated window in screen coordinates, as xwininfo
// gives it (xdotool counts the title bar in).
QRect clientRect(const Desktop &desktop, quint64 window)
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
quint64 activeWindow(const Desktop &desktop)
{
    return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).output.trimmed().toULongLong();
}

// How far the window manager's frame reaches above the client area (its
// title bar); 0 for an undecorated window.
int titleBarHeight(const Desktop &desktop, quint64 window)
{
    const QString info = QString::fromUtf8(
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).output);
    const QLatin1String label("Relative upper-left Y:");
    const int at = info.indexOf(label);
    return at < 0 ? -1 : info.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

// The canvas's own window, once it shows.
std::optional<quint64> drawingWindow(const Desktop &desktop, const AppProcess &app)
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
::testing::AssertionResult dragOffCanvas(const Desktop &desktop, const AppProcess &app, const QRect &popover)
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
::testing::AssertionResult closeWithWindowManagerKey(const Desktop &desktop, const AppProcess &app, quint64 window)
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

} // namespace

using CanvasEndToEnd = SignedInEndToEndTest;

TEST_F(CanvasEndToEnd, StrokesDrawnInThePoppedOutCanvasAreRecognisedAndItsFrameStaysOverRestarts)
{
    service.route("POST", "/v1/trovs/strokes", Response::json(kCanvasItem));

    QRect placed;
    {
        AppProcess app(desktop, resources);
        const QRect popover = openCanvas(desktop, app);
        ASSERT_GE(popover.width(), 1025) << app.output().toStdString();
        desktop.screenshot(QStringLiteral("e2e-canvas-empty"));

        // Two strokes in the drawing area (below the 48-point tool bar).
        const int top = popover.bottom() - 545;
        drawStroke(desktop, {{popover.left() + 300, top + 200}, {popover.left() + 340, top + 260},
                             {popover.left() + 380, top + 200}});
        drawStroke(desktop, {{popover.left() + 450, top + 180}, {popover.left() + 520, top + 180},
                             {popover.left() + 560, top + 240}});
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-strokes")).isEmpty());

        // Pop out: the top-right button of the tool bar.
        desktop.click(QPoint(popover.right() - 28, top + 24));
        ASSERT_TRUE(waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s))
            << app.output().toStdString();
        desktop.waitUntilQuiet();
        const quint64 window = *drawingWindow(desktop, app);
        // Somewhere else, larger.
        xdotool(desktop, {QStringLiteral("windowsize"), QString::number(window), QStringLiteral("900"),
                          QStringLiteral("640")});
        xdotool(desktop, {QStringLiteral("windowmove"), QString::number(window), QStringLiteral("150"),
                          QStringLiteral("110")});
        waitUntil([&] { return clientRect(desktop, window).size() == QSize(900, 640); }, 10s);
        desktop.waitUntilQuiet();
        placed = clientRect(desktop, window);
        EXPECT_EQ(placed.size(), QSize(900, 640));
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-detached")).isEmpty());

        // Scan in the window: the strokes go to the service, the item comes
        // back and the drawing window closes.
        desktop.click(QPoint(placed.center().x(), placed.bottom() - 34));
        desktop.screenshot(QStringLiteral("e2e-canvas-scanning"));
        ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs/strokes").empty(); }, 15s))
            << app.output().toStdString();
        const auto request = service.requestsTo("POST", "/v1/trovs/strokes").front();
        EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer token-e2e");
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonObject strokes = body.value("strokes").toObject();
        const QJsonArray xs = strokes.value("x").toArray();
        const QJsonArray ys = strokes.value("y").toArray();
        ASSERT_EQ(xs.size(), 2);
        ASSERT_EQ(ys.size(), 2);
        // The strokes as drawn, from press to release: the same x, and the
        // same shape downwards (the detached area is taller, its origin at
        // the lower left). Moves in between may be merged under load.
        const QJsonArray firstX = xs[0].toArray(), firstY = ys[0].toArray();
        const QJsonArray secondX = xs[1].toArray(), secondY = ys[1].toArray();
        ASSERT_GE(firstX.size(), 2);
        ASSERT_GE(secondX.size(), 2);
        ASSERT_EQ(firstY.size(), firstX.size());
        ASSERT_EQ(secondY.size(), secondX.size());
        EXPECT_NEAR(firstX.first().toDouble(), 300, 3);
        EXPECT_NEAR(firstX.last().toDouble(), 380, 3);
        EXPECT_NEAR(firstY.last().toDouble(), firstY.first().toDouble(), 3);
        EXPECT_GE(firstY.first().toDouble(), 0);
        EXPECT_NEAR(secondX.first().toDouble(), 450, 3);
        EXPECT_NEAR(secondX.last().toDouble(), 560, 3);
        EXPECT_NEAR(secondY.last().toDouble() - secondY.first().toDouble(), 60, 3);
        // The second stroke began 20 points above the first.
        EXPECT_NEAR(firstY.first().toDouble() - secondY.first().toDouble(), 20, 3);
        EXPECT_TRUE(body.contains("config"));
        ASSERT_TRUE(waitUntil([&] { return !drawingWindow(desktop, app).has_value(); }, 15s))
            << app.output().toStdString();
        desktop.screenshot(QStringLiteral("e2e-canvas-recognised"));
        app.stop();
    }

    // Twice more: the canvas pops out where the window was.
    for (int launch = 2; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        AppProcess app(desktop, resources);
        const QRect popover = openCanvas(desktop, app);
        ASSERT_GE(popover.width(), 1025) << app.output().toStdString();
        const int top = popover.bottom() - 545;
        drawStroke(desktop, {{popover.left() + 300, top + 200}, {popover.left() + 360, top + 240}});
        desktop.click(QPoint(popover.right() - 28, top + 24));
        ASSERT_TRUE(waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s))
            << app.output().toStdString();
        const quint64 window = *drawingWindow(desktop, app);
        waitUntil([&] { return clientRect(desktop, window) == placed; }, 10s);
        EXPECT_EQ(clientRect(desktop, window), placed);
        if (launch == 3) {
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-detached-restored")).isEmpty());
        }
        // Closed by the window manager's close key.
        ASSERT_TRUE(closeWithWindowManagerKey(desktop, app, window));
        if (launch == 3) {
            // Dragged off by the tool bar's empty middle, the canvas leaves
            // the popover for its window too.
            const QRect again = openCanvas(desktop, app);
            ASSERT_GE(again.width(), 1025) << app.output().toStdString();
            ASSERT_TRUE(dragOffCanvas(desktop, app, again));
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-dragged-off")).isEmpty());
        }
        app.stop();
    }
}

// The canvas dragged off the status item leaves the popover detached: opened
// again from the status item it shows framed by the window manager where it
// was, with the attach button in the navigation bar; that button hangs it
// from the status item again.
TEST_F(CanvasEndToEnd, TheDraggedOffCanvasLeavesThePopoverDetachedUntilItIsAttached)
{

    AppProcess app(desktop, resources);
    const QRect popover = openCanvas(desktop, app);
    ASSERT_GE(popover.width(), 1025) << app.output().toStdString();
    ASSERT_TRUE(dragOffCanvas(desktop, app, popover));
    const quint64 drawing = *drawingWindow(desktop, app);
    ASSERT_TRUE(closeWithWindowManagerKey(desktop, app, drawing));

    // Opened from the status item: detached, at the popover's old top left,
    // under a title bar of its own.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    const quint64 detached = *largestWindow(desktop, app);
    const QRect client = clientRect(desktop, detached);
    EXPECT_GT(titleBarHeight(desktop, detached), 0);
    EXPECT_NEAR(client.left(), popover.left(), 12);
    EXPECT_NEAR(client.top(), popover.top(), 12);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(client.right() - 64),
                                            QString::number(client.top() + 24)});
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-popover-detached")).isEmpty());

    // Its attach button, left of the bar's "more" button.
    desktop.click(QPoint(client.right() - 64, client.top() + 24));
    // Hanging from the status item again, without a frame.
    QRect attached;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<quint64> window = largestWindow(desktop, app);
            if (!window || titleBarHeight(desktop, *window) != 0)
                return false;
            attached = clientRect(desktop, *window);
            return true;
        },
        10s))
        << app.output().toStdString();
    EXPECT_NEAR(attached.top(), icon.bottom() + 1, 12);
    EXPECT_LE(attached.left(), icon.center().x());
    EXPECT_GE(attached.right(), icon.center().x());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-popover-attached-again")).isEmpty());
    app.stop();
}

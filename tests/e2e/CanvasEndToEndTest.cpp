// The handwriting canvas in the real application: opened from the navigation
// bar, strokes drawn with XTest, popped out into its own window, scanned
// there (the service receives the strokes), the window's frame found again
// after two restarts, and the canvas dragged off the status item, which
// leaves the popover detached until its attach button is pressed.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/CanvasScreens.h"
#include "support/Fixture.h"

namespace {

const std::string kCanvasItem = R"({"id":"svc-canvas-1","text":"x^2","latex":"x^2","is_pending":false})";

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

    // Opened from the status item: detached, its frame at the popover's old
    // top left (the title bar of its own within the screen's available
    // area, not under the panel).
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    const quint64 detached = *largestWindow(desktop, app);
    const QRect client = clientRect(desktop, detached);
    EXPECT_GT(titleBarHeight(desktop, detached), 0);
    EXPECT_NEAR(client.left(), popover.left(), 12);
    EXPECT_NEAR(client.top() - titleBarHeight(desktop, detached), popover.top(), 12);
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

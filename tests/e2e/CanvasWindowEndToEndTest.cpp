// The canvas's own window in the real application: the window manager may
// minimise it (the canvas button brings it back), and closing it keeps the
// drawing: the popover's canvas opens with the strokes, and a scan there
// sends them to the service.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/CanvasScreens.h"
#include "support/Fixture.h"

namespace {

// The actions the window manager offers for the window (_NET_WM_ALLOWED_ACTIONS).
QString allowedActions(const Desktop &desktop, quint64 window)
{
    return QString::fromUtf8(desktop
                                 .run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                                QStringLiteral("_NET_WM_ALLOWED_ACTIONS")})
                                 .output);
}

// Whether the window's own Motif hints let a window manager minimise it:
// no function hints at all, or hints that list the minimise function (or
// list all functions without taking it out).
bool asksToBeMinimisable(const Desktop &desktop, quint64 window)
{
    const QString output = QString::fromUtf8(
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_MOTIF_WM_HINTS")})
            .output);
    const int at = output.indexOf(QLatin1Char('='));
    if (at < 0)
        return true;
    const QStringList fields = output.mid(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (fields.size() < 2)
        return true;
    bool ok = false;
    const uint flags = fields[0].trimmed().toUInt(&ok, 0);
    const uint functions = fields[1].trimmed().toUInt(nullptr, 0);
    constexpr uint kFunctionsGiven = 1, kAllFunctions = 1, kMinimise = 8;
    if (!ok || !(flags & kFunctionsGiven))
        return true;
    return (functions & kAllFunctions) ? !(functions & kMinimise) : (functions & kMinimise) != 0;
}

// The window's ICCCM state as xprop names it ("Normal", "Iconic"), empty
// when it has none (withdrawn).
QString windowState(const Desktop &desktop, quint64 window)
{
    const QString output = QString::fromUtf8(
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")})
            .output);
    const QLatin1String label("window state: ");
    const int at = output.indexOf(label);
    return at < 0 ? QString() : output.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

using CanvasWindowEndToEnd = SignedInEndToEndTest;

TEST_F(CanvasWindowEndToEnd, ThePoppedOutCanvasMinimisesAndClosingItHandsTheStrokesBackToThePopover)
{
    service.route("POST", "/v1/trovs/strokes",
                  Response::json(R"({"id":"svc-canvas-2","text":"v","latex":"v","is_pending":false})"));

    AppProcess app(desktop, resources);
    const QRect popover = openCanvas(desktop, app);
    ASSERT_GE(popover.width(), 1025) << app.output().toStdString();
    const int top = popover.bottom() - 545;
    drawStroke(desktop, {{popover.left() + 300, top + 200}, {popover.left() + 340, top + 260},
                         {popover.left() + 380, top + 200}});

    // Popped out by the tool bar's top-right button.
    desktop.click(QPoint(popover.right() - 28, top + 24));
    ASSERT_TRUE(waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const quint64 window = *drawingWindow(desktop, app);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-window-title-bar")).isEmpty());

    // The window asks to be minimisable (window managers that follow its
    // Motif hints offer no minimise otherwise), openbox offers it, and does.
    EXPECT_TRUE(asksToBeMinimisable(desktop, window));
    EXPECT_TRUE(allowedActions(desktop, window).contains(QLatin1String("_NET_WM_ACTION_MINIMIZE")))
        << allowedActions(desktop, window).toStdString();
    xdotool(desktop, {QStringLiteral("windowminimize"), QString::number(window)});
    EXPECT_TRUE(waitUntil([&] { return windowState(desktop, window) == QLatin1String("Iconic"); }, 10s))
        << windowState(desktop, window).toStdString();

    // The canvas button of the navigation bar brings it back.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect navigation = desktop.windowGeometry(*largestWindow(desktop, app));
    desktop.click(QPoint(navigation.left() + 136, navigation.top() + 36));
    EXPECT_TRUE(waitUntil([&] { return windowState(desktop, window) == QLatin1String("Normal"); }, 10s))
        << windowState(desktop, window).toStdString();

    // Closed by the window manager's close key: the drawing goes back to
    // the popover's canvas.
    ASSERT_TRUE(closeWithWindowManagerKey(desktop, app, window));
    const QRect again = openCanvasFromStatusItem(desktop, app);
    ASSERT_GE(again.width(), 1025) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-canvas-window-closed-strokes-back")).isEmpty());

    // Scanned there: the service receives the stroke as it was drawn.
    const int againTop = again.bottom() - 545;
    desktop.click(QPoint(again.center().x(), againTop + 545 - 34));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs/strokes").empty(); }, 15s))
        << app.output().toStdString();
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(service.requestsTo("POST", "/v1/trovs/strokes").front().body))
            .object();
    const QJsonArray xs = body.value("strokes").toObject().value("x").toArray();
    ASSERT_EQ(xs.size(), 1);
    const QJsonArray firstX = xs[0].toArray();
    ASSERT_GE(firstX.size(), 2);
    EXPECT_NEAR(firstX.first().toDouble(), 300, 3);
    EXPECT_NEAR(firstX.last().toDouble(), 380, 3);
    app.stop();
}

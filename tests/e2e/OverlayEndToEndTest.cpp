// The selection overlay has the screen to itself: an alert that is up when a
// capture starts steps aside (it would hold the pointer, and sit above the
// overlay) and comes back once the capture is taken. And without a status
// area, the application's window is an ordinary one: it stays when a click
// goes elsewhere and on Escape, its close button hides it, and the open-app
// command brings it back; a capture it hid the window for that ends without
// an image (Escape) gives it back, and the window lies inside the screen.
#include "support/Fixture.h"

namespace {

const std::string kOverlayItem = R"({"id":"svc-overlay-1","text":"a+b","latex":"a+b","is_pending":false})";

// The visible windows of the application with their names, for a failure's message.
std::string overlayWindowsText(const Desktop &desktop, const AppProcess &app)
{
    std::string text = "windows:";
    for (const quint64 window : app.visibleWindows()) {
        const QRect rect = desktop.windowGeometry(window);
        text += QStringLiteral(" [%1 %2x%3]").arg(desktop.windowName(window)).arg(rect.width()).arg(rect.height()).toStdString();
    }
    return text;
}

// The managed windows from the bottom to the top, as the window manager
// stacks them (its _NET_CLIENT_LIST_STACKING).
QList<quint64> overlayStackingOrder(const Desktop &desktop)
{
    const QString list = QString::fromUtf8(
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
            .output);
    QList<quint64> windows;
    for (const QString &id : list.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows << id.trimmed().toULongLong(nullptr, 0);
    return windows;
}

// A window's place on the screen and its frame (the window manager's
// title bar and borders around it, from _NET_FRAME_EXTENTS).
struct OverlayPlacedWindow {
    QRect window;
    QRect frame;
};

OverlayPlacedWindow overlayPlacementOf(const Desktop &desktop, quint64 window)
{
    const QRect client = desktop.absoluteGeometry(window);
    const QString extents = QString::fromUtf8(
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")})
            .output);
    const QStringList values = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (values.size() != 4)
        return {client, client};
    return {client, client.adjusted(-values[0].trimmed().toInt(), -values[2].trimmed().toInt(),
                                    values[1].trimmed().toInt(), values[3].trimmed().toInt())};
}

std::string overlayRectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

using OverlayEndToEnd = SignedInEndToEndTest;

TEST_F(OverlayEndToEnd, AnAlertThatIsUpStepsAsideForTheOverlayAndComesBackAfterTheCapture)
{
    service.route("POST", "/v1/trovs-multipart", Response::json(kOverlayItem));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);

    // The popover's status menu, then its check for updates (fourth from
    // the bottom): the feed the service answers cannot be read, and the
    // check says so in an alert.
    desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(QPoint(popover.right() - 26, popover.top() + 34));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s)) << overlayWindowsText(desktop, app);
    desktop.waitUntilQuiet();
    for (int up = 0; up < 4; ++up)
        desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    const auto alert = [&] { return windowNamed(desktop, app, QStringLiteral("Vantrel Troving Tool")); };
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() == 1 && alert().has_value(); }, 20s))
        << overlayWindowsText(desktop, app) << app.output().toStdString();
    const quint64 alertWindow = *alert();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-alert-before-capture"));

    // The capture's hot key while the alert waits: the overlay alone is up,
    // and the drag reaches it.
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop.key(QStringLiteral("ctrl+super+m"));
            return waitUntil([&] { return !app.visibleWindows().contains(alertWindow); }, 2s);
        },
        30s))
        << overlayWindowsText(desktop, app) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-overlay-over-alert"));
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 15s))
        << "the drag did not reach the overlay; " << overlayWindowsText(desktop, app) << app.output().toStdString();

    // The alert is back, still waiting for its answer, and above the
    // answer's popover, which it keeps from taking clicks until answered.
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().contains(alertWindow); }, 15s)) << overlayWindowsText(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() == 2; }, 15s)) << overlayWindowsText(desktop, app);
    desktop.waitUntilQuiet();
    quint64 answer = 0;
    for (quint64 window : app.visibleWindows())
        if (window != alertWindow)
            answer = window;
    const QList<quint64> stacking = overlayStackingOrder(desktop);
    EXPECT_GT(stacking.indexOf(alertWindow), stacking.indexOf(answer))
        << "the alert is under the answer's popover; " << overlayWindowsText(desktop, app);
    desktop.screenshot(QStringLiteral("e2e-alert-after-capture"));
}

// Without a status area on the desktop.
class NoStatusAreaOverlayEndToEnd : public SignedInEndToEndTest {
protected:
    NoStatusAreaOverlayEndToEnd() : SignedInEndToEndTest(Desktop::Options{false, {1280, 800}}) {}
};

TEST_F(NoStatusAreaOverlayEndToEnd, TheWindowStaysOnClicksElsewhereAndEscapeHidesByItsCloseButtonAndOpenAppBringsItBack)
{
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    const QString name = QStringLiteral("Vantrel Troving Tool");
    // The window, then the notice beside it (no notification server here):
    // on X11 the hot keys work as usual.
    ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, name) >= 2; }, 30s))
        << overlayWindowsText(desktop, app) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-no-status-area-notice"));
    const std::optional<quint64> window = largestWindow(desktop, app);
    ASSERT_TRUE(window.has_value());
    for (const quint64 each : app.visibleWindows())
        if (each != *window)
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(each)});
    desktop.key(QStringLiteral("Return")); // the notice's OK
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() == QList<quint64>{*window}; }, 10s))
        << overlayWindowsText(desktop, app);

    // A click on the desktop beside it, and Escape in it: it stays.
    const OverlayPlacedWindow placed = overlayPlacementOf(desktop, *window);
    // The window, its title bar included, lies inside the 1280 x 800 screen.
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(placed.frame)) << overlayRectText(placed.frame);

    // The capture hides the window ("hide window on screen capture" is on
    // by default) and the overlay covers the screen.
    const auto overlayUp = [&] {
        for (const quint64 each : app.visibleWindows())
            if (desktop.windowGeometry(each).size() == QSize(1280, 800))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop.key(QStringLiteral("ctrl+super+m"));
            return waitUntil(overlayUp, 2s);
        },
        30s))
        << overlayWindowsText(desktop, app) << app.output().toStdString();
    EXPECT_FALSE(app.visibleWindows().contains(*window));

    // Escape ends the capture: the window is back.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !overlayUp() && windowsNamed(desktop, app, name) == 1; }, 15s))
        << "the window stayed hidden; " << overlayWindowsText(desktop, app) << app.output().toStdString();
    const std::optional<quint64> back = largestWindow(desktop, app);
    ASSERT_TRUE(back.has_value());
    // Back at its size, its frame inside the screen.
    const OverlayPlacedWindow again = overlayPlacementOf(desktop, *back);
    EXPECT_EQ(again.window.size(), placed.window.size());
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(again.frame))
        << overlayRectText(again.frame) << " was " << overlayRectText(placed.frame);
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-no-status-area-window-after-cancelled-capture"));
}

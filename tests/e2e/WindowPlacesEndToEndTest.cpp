// Windows with a place of their own on a screen that shrinks (a person
// choosing 1280 x 800 on a 1920 x 1080 screen through RandR): the detached
// popover and the canvas's own window, put near the bottom right, come back
// within the smaller screen, whether they are on show when it changes or
// opened after it, with their title bars and buttons in reach; and the
// popover open under the status item follows the icon when the screen
// shrinks from 1600 x 1000 to 1024 x 600 and grows back.
#include "support/CanvasScreens.h"
#include "support/Fixture.h"

namespace {

const QSize kLarge(1920, 1080);
const QSize kSmall(1280, 800);

// The window's frame: its client area and the title bar above it.
QRect frameOf(const Desktop &desktop, quint64 window)
{
    const QRect client = clientRect(desktop, window);
    return client.adjusted(0, -std::max(titleBarHeight(desktop, window), 0), 0, 0);
}

::testing::AssertionResult withinScreen(const Desktop &desktop, quint64 window, const QSize &screen)
{
    const QRect frame = frameOf(desktop, window);
    if (QRect(QPoint(0, 0), screen).contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height() << " outside the " << screen.width() << " x "
                                         << screen.height() << " screen";
}

// Moves a framed window's client area there, and waits for it to get there.
void moveClientTo(const Desktop &desktop, quint64 window, const QPoint &to)
{
    xdotool(desktop, {QStringLiteral("windowmove"), QString::number(window), QString::number(to.x()),
                      QString::number(to.y())});
    waitUntil([&] { return (clientRect(desktop, window).topLeft() - to).manhattanLength() < 40; }, 10s);
    desktop.waitUntilQuiet();
}

class WindowPlacesEndToEnd : public SignedInEndToEndTest {
protected:
    WindowPlacesEndToEnd() : SignedInEndToEndTest(Desktop::Options{true, kLarge, true}) {}

    void clickStatusItem()
    {
        desktop.click(desktop.windowGeometry(desktop.trayIconsOf(m_app->pid()).first()).center());
    }

    std::unique_ptr<AppProcess> m_app;
};

} // namespace

TEST_F(WindowPlacesEndToEnd, TheDetachedPopoverStaysWithinAScreenThatShrinks)
{
    m_app = std::make_unique<AppProcess>(desktop, resources);
    AppProcess &app = *m_app;
    const QRect canvas = openCanvas(desktop, app);
    ASSERT_GE(canvas.width(), 1025) << app.output().toStdString();
    ASSERT_TRUE(dragOffCanvas(desktop, app, canvas));
    ASSERT_TRUE(closeWithWindowManagerKey(desktop, app, *drawingWindow(desktop, app)));

    // Detached, near the bottom right of the large screen, then closed.
    clickStatusItem();
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    quint64 popover = *largestWindow(desktop, app);
    ASSERT_GT(titleBarHeight(desktop, popover), 0) << "not detached";
    const QSize size = clientRect(desktop, popover).size();
    moveClientTo(desktop, popover, QPoint(kLarge.width() - size.width() - 40, kLarge.height() - size.height() - 30));
    desktop.screenshot(QStringLiteral("e2e-places-popover-bottom-right"));
    clickStatusItem();
    ASSERT_TRUE(waitUntil([&] { return !largestWindow(desktop, app).has_value(); }, 10s));

    // The screen shrinks; opened again, the popover stands within it.
    ASSERT_TRUE(desktop.setScreenSize(kSmall));
    desktop.waitUntilQuiet();
    clickStatusItem();
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    popover = *largestWindow(desktop, app);
    EXPECT_TRUE(withinScreen(desktop, popover, kSmall));
    EXPECT_EQ(clientRect(desktop, popover).size(), size);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-places-popover-reopened")).isEmpty());

    // On show while the screen shrinks: moved in at once.
    ASSERT_TRUE(desktop.setScreenSize(kLarge));
    desktop.waitUntilQuiet();
    moveClientTo(desktop, popover, QPoint(kLarge.width() - size.width() - 40, kLarge.height() - size.height() - 30));
    ASSERT_FALSE(withinScreen(desktop, popover, kSmall)) << "the case needs it outside the small screen";
    ASSERT_TRUE(desktop.setScreenSize(kSmall));
    EXPECT_TRUE(waitUntil([&] { return bool(withinScreen(desktop, popover, kSmall)); }, 10s))
        << withinScreen(desktop, popover, kSmall).message();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-places-popover-shrunk-on-show")).isEmpty());
}

TEST_F(WindowPlacesEndToEnd, TheCanvasWindowStaysWithinAScreenThatShrinks)
{
    m_app = std::make_unique<AppProcess>(desktop, resources);
    AppProcess &app = *m_app;
    QRect canvas = openCanvas(desktop, app);
    ASSERT_GE(canvas.width(), 1025) << app.output().toStdString();
    // Pop out: the top-right button of the tool bar.
    desktop.click(QPoint(canvas.right() - 28, canvas.bottom() - 545 + 24));
    ASSERT_TRUE(waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    quint64 window = *drawingWindow(desktop, app);
    const QSize size = clientRect(desktop, window).size();

    // On show near the bottom right while the screen shrinks: moved in.
    moveClientTo(desktop, window, QPoint(kLarge.width() - size.width() - 40, kLarge.height() - size.height() - 30));
    desktop.screenshot(QStringLiteral("e2e-places-canvas-bottom-right"));
    ASSERT_TRUE(desktop.setScreenSize(kSmall));
    EXPECT_TRUE(waitUntil([&] { return bool(withinScreen(desktop, window, kSmall)); }, 10s))
        << withinScreen(desktop, window, kSmall).message();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-places-canvas-shrunk-on-show")).isEmpty());

    // Stored near the bottom right of the large screen, then opened on the
    // small one: within it.
    ASSERT_TRUE(desktop.setScreenSize(kLarge));
    desktop.waitUntilQuiet();
    moveClientTo(desktop, window, QPoint(kLarge.width() - size.width() - 40, kLarge.height() - size.height() - 30));
    ASSERT_TRUE(closeWithWindowManagerKey(desktop, app, window));
    ASSERT_TRUE(desktop.setScreenSize(kSmall));
    desktop.waitUntilQuiet();
    canvas = openCanvasFromStatusItem(desktop, app);
    ASSERT_GE(canvas.width(), 1025) << app.output().toStdString();
    desktop.click(QPoint(canvas.right() - 28, canvas.bottom() - 545 + 24));
    ASSERT_TRUE(waitUntil([&] { return drawingWindow(desktop, app).has_value(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    window = *drawingWindow(desktop, app);
    EXPECT_TRUE(withinScreen(desktop, window, kSmall));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-places-canvas-reopened")).isEmpty());
}

namespace {

// The popover that hangs from the status item, open while the screen
// shrinks from 1600 x 1000 to 1024 x 600 and grows back.
class AttachedPopoverPlacesEndToEnd : public SignedInEndToEndTest {
protected:
    AttachedPopoverPlacesEndToEnd() : SignedInEndToEndTest(Desktop::Options{true, QSize(1600, 1000), true}) {}
};

// Whether the popover is whole on a screen of that size and hangs under the
// icon: its top at the icon's bottom edge, the icon's middle above it.
::testing::AssertionResult underTheIcon(const QRect &popover, const QRect &icon, const QSize &screen)
{
    if (QRect(QPoint(0, 0), screen).contains(popover) && popover.left() <= icon.center().x() &&
        icon.center().x() <= popover.right() && std::abs(popover.top() - (icon.bottom() + 1)) <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "popover " << popover.x() << "," << popover.y() << " " << popover.width()
                                         << "x" << popover.height() << ", icon " << icon.x() << "," << icon.y() << " "
                                         << icon.width() << "x" << icon.height() << ", screen " << screen.width()
                                         << " x " << screen.height();
}

} // namespace

TEST_F(AttachedPopoverPlacesEndToEnd, TheOpenPopoverHangsUnderTheIconWhenTheScreenShrinksAndGrows)
{
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(openPopover(desktop, app)) << app.output().toStdString();
    const quint64 popover = *largestWindow(desktop, app);
    const auto icon = [&] { return desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()); };
    const auto placed = [&](const QSize &screen) { return underTheIcon(desktop.windowGeometry(popover), icon(), screen); };
    ASSERT_TRUE(placed(QSize(1600, 1000)));
    const QSize size = desktop.windowGeometry(popover).size();
    desktop.screenshot(QStringLiteral("e2e-places-attached-popover-before"));

    for (const QSize &screen : {QSize(1024, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(screen.width());
        ASSERT_TRUE(desktop.setScreenSize(screen));
        // The status area moves the icon once it has seen the change.
        waitUntil([&] { return bool(placed(screen)); }, 10s);
        desktop.waitUntilQuiet();
        EXPECT_TRUE(placed(screen));
        EXPECT_TRUE(app.visibleWindows().contains(popover)) << "the popover closed";
        desktop.screenshot(QStringLiteral("e2e-places-attached-popover-%1x%2").arg(screen.width()).arg(screen.height()));
    }
    // Back on the large screen, as large as it was.
    EXPECT_EQ(desktop.windowGeometry(popover).size(), size);
}

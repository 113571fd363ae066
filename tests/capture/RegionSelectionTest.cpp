// Region selection and the screenshot utility on fake screens (offscreen).
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "contracts/ErrorHandling.h"
#include "capture/RegionSelection.h"
#include "capture/ScreenshotUtility.h"
#include "platform/CrashReporter.h"
#include "platform/DesktopSession.h"
#include "platform/FakeScreenCapture.h"
#include "platform/HotKeyCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "SelectionTestSupport.h"
#include "support/WaitUntil.h"

using namespace vtt;
using vtt::test::FakeFacade;
using vtt::test::visibleSelectionWindows;

namespace {

// Checks region selection from the bottom up: pure geometry functions first, then one overlay
// window with its view controller, then the screenshot utility from start to delivery or failure.
// Input is simulated with mouse and key events, or by calling the utility's delegate method
// directly, and results are read from recording delegates. The utility tests install a fake screen
// capture and a fake hot-key center as process-wide instances, so these must be in place before
// the utility is built and outlive it. Time comes from a manual clock in both fixtures, so delays
// and stamps can be checked exactly.
CaptureScreen makeScreen(const QString &name, QRect frame, qreal ratio = 1, bool primary = false)
{
    CaptureScreen screen;
    screen.name = name;
    screen.frame = frame;
    screen.devicePixelRatio = ratio;
    screen.isPrimary = primary;
    return screen;
}

// The two screens touch without a gap: A covers x from 0 up to 1280 and B from 1280 up to 2560.
// Their ratios differ, so a crop scaled with the wrong screen's ratio has the wrong size. Many
// expected numbers below depend on these frames.
const CaptureScreen left = makeScreen("A", {0, 0, 1280, 800}, 1, true);
const CaptureScreen right = makeScreen("B", {1280, 0, 1280, 800}, 2);

// Records what a selection reports. The three lists grow together, so the same index in each
// belongs to the same selection, while cancels are only counted.
struct RecordingSelectionDelegate : RegionSelectionDelegate {
    int cancels = 0;
    QList<QRectF> rects;
    QList<std::optional<CaptureScreen>> screens;
    QList<TrovTimeline> timelines;
    void didCancelSelection() override { ++cancels; }
    void didSelectRegion(const QRectF &rect, const std::optional<CaptureScreen> &screen,
                         const TrovTimeline &timeline) override
    {
        rects.append(rect);
        screens.append(screen);
        timelines.append(timeline);
    }
};

// Deferred deletions are sent explicitly because processEvents alone does not deliver them when no
// event loop is running, as in these tests. Without this step, closed windows waiting for deletion
// could still be found by the next check.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

SelectionView *trackingViewOf(QWidget *window)
{
    return window->findChild<SelectionView *>();
}

// Press, move and release in the view's own coordinates, which may lie outside the view. The move
// is built by hand so that it carries the left button as held, with no button changed by the event
// itself. Equal start and end points make a click.
void drag(QWidget *view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// Members are public because the case tables hold lambdas that reach them through a reference to
// this base class, which protected access would not allow from a derived test. Declaration order
// matters too: the utility comes last and is destroyed first, before the fakes and the clock.
class ScreenshotUtilityTest : public ::testing::Test {
public:
    void SetUp() override
    {
        capture::registerScenes();
        // The fakes are installed before the utility is created, so whatever it looks up, at
        // construction or later, is the fake.
        ScreenCapture::setShared(&fake);
        HotKeyCenter::setCurrent(&keys);
        utility = std::make_unique<ScreenshotUtility>();
        utility->setDelegate(facade);
    }
    void TearDown() override
    {
        // The utility goes first and its deferred deletions are run while the fakes are still
        // installed. Clearing the shared pointers earlier would leave that cleanup without them.
        utility.reset();
        flushDeletes();
        HotKeyCenter::setCurrent(nullptr);
        ScreenCapture::setShared(nullptr);
    }

    ScopedManualClock clock;
    FakeHotKeyCenter keys;
    FakeScreenCapture fake{{left, right}};
    std::shared_ptr<FakeFacade> facade = std::make_shared<FakeFacade>();
    std::unique_ptr<ScreenshotUtility> utility;
};

} // namespace

// --- geometry ----------------------------------------------------------------

TEST(RegionSelectionGeometry, HoleIsClampedAndIndependentOfDragDirection)
{
    // The limits are those of a 1280 x 800 view. For the third case the end point (1500, 900) is
    // cut to (1280, 800), which leaves 1280 - 1200 = 80 by 800 - 700 = 100.
    const QSizeF limits(1280, 800);
    struct Case {
        QPointF from, to;
        QRectF hole;
    } cases[] = {
        {{100, 100}, {300, 200}, {100, 100, 200, 100}},
        {{300, 200}, {100, 100}, {100, 100, 200, 100}},   // bottom-right to top-left
        {{1200, 700}, {1500, 900}, {1200, 700, 80, 100}}, // beyond the far edges
        {{50, 60}, {-40, -10}, {0, 0, 50, 60}},           // beyond the near edges
    };
    for (const Case &c : cases)
        EXPECT_EQ(RegionSelectionGeometry::hole(c.from, c.to, limits), c.hole) << c.from.x() << "," << c.from.y();
}

TEST(RegionSelectionGeometry, TargetDisplayTable)
{
    // The display with the larger overlap wins, and the rectangle is clipped to it and moved to
    // its origin. For x from 1250 to 1400, A holds 30 and B 120, so B is chosen and the result
    // starts at 0 with width 120. The result stays in points: B's ratio of 2 is not applied here.
    const QList<CaptureScreen> displays{left, right};
    struct Case {
        const char *name;
        QRectF rect;
        std::optional<QString> display;
        QRectF relative;
    } cases[] = {
        {"inside the second", {1400, 100, 200, 100}, "B", {120, 100, 200, 100}},
        {"mostly on the first", {1180, 10, 150, 20}, "A", {1180, 10, 100, 20}},
        {"mostly on the second", {1250, 10, 150, 20}, "B", {0, 10, 120, 20}},
        {"equal overlaps: earlier wins", {1230, 10, 100, 20}, "A", {1230, 10, 50, 20}},
        {"no overlap", {3000, 10, 100, 20}, std::nullopt, {}},
        {"zero width after the inset", {100, 100, 0, 48}, std::nullopt, {}},
        {"touching only the edge", {1280, 800, 10, 10}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        const auto target = ScreenshotUtility::targetDisplay(displays, c.rect);
        // Comparing presence first, and stopping on a mismatch, guarantees that the expected name
        // holds a value when it is dereferenced below.
        ASSERT_EQ(target.has_value(), c.display.has_value()) << c.name;
        if (target) {
            EXPECT_EQ(target->display.name, *c.display) << c.name;
            EXPECT_EQ(target->relativeRect, c.relative) << c.name;
        }
    }
}

TEST(RegionSelectionGeometry, SelectionsOfFourSquarePointsOrLessAreTooSmall)
{
    // The limit is on the area, not on either side: 4 x 1 is 4 and too small, 5 x 1 is 5 and
    // passes, and 0 x 500 is 0. Signs do not matter, so -3 x 2 passes like 3 x 2. The NaN row
    // fixes the direction of the comparison: a plain "area <= 4" is false for NaN and would let it
    // through.
    struct Case {
        QPointF delta;
        bool tooSmall;
    };
    const Case cases[] = {
        {{2, 2}, true},   {{3, 2}, false}, {{4, 1}, true},  {{5, 1}, false},   {{-2, -2}, true},
        {{-3, 2}, false}, {{0, 500}, true}, {{1.9, 2.1}, true}, {{2.1, 2}, false}, {{qQNaN(), 3}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RegionSelectionGeometry::isTooSmall(c.delta), c.tooSmall) << c.delta.x() << " x " << c.delta.y();
}

TEST(RegionSelectionWindows, TheOverlayOfAScreenIsAFullScreenWindowWithoutFrameOnEverySession)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The real geometry of the toolkit's own screen is used, because the window is given that
    // screen as well and is expected to end up exactly on its frame.
    const QRect frame = screen->geometry();
    for (const auto kind : {DesktopSession::Kind::x11, DesktopSession::Kind::waylandXWayland,
                            DesktopSession::Kind::waylandNative}) {
        // This override is global to the process, so it is taken back after the loop. The checks
        // in between are non-fatal, so a failing one does not skip the reset.
        DesktopSession::setKindForTesting(kind);
        ScreenshotWindow window(frame, screen);
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(window.windowState().testFlag(Qt::WindowFullScreen)) << int(kind);
        EXPECT_FALSE(window.isUnmanaged()) << int(kind);
        EXPECT_EQ(window.geometry(), frame);
    }
    DesktopSession::setKindForTesting(std::nullopt);
    // A window over several screens (or none the toolkit knows) keeps its frame.
    const ScreenshotWindow spanning(QRect(0, 0, 2560, 800));
    EXPECT_FALSE(spanning.windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_EQ(spanning.geometry(), QRect(0, 0, 2560, 800));
}

TEST(RegionSelectionWindows, OnlyWlrootsStyleXWaylandDesktopsWithSeveralScreensGetUnmanagedOverlays)
{
    using Kind = DesktopSession::Kind;
    // Three conditions must hold together for an unmanaged overlay: an XWayland session, more than
    // one screen, and a desktop that is neither GNOME nor KDE. An empty desktop name counts as
    // neither. "ubuntu:GNOME" shows that GNOME is also recognised as one part of a colon-separated
    // list.
    struct Case {
        Kind kind;
        int screens;
        const char *desktop;
        OverlayWindowing windowing;
    };
    const Case cases[] = {
        {Kind::waylandXWayland, 2, "sway", OverlayWindowing::unmanaged},
        {Kind::waylandXWayland, 3, "", OverlayWindowing::unmanaged},
        {Kind::waylandXWayland, 1, "sway", OverlayWindowing::fullScreen},
        {Kind::waylandXWayland, 2, "ubuntu:GNOME", OverlayWindowing::fullScreen},
        {Kind::waylandXWayland, 2, "KDE", OverlayWindowing::fullScreen},
        {Kind::waylandNative, 2, "sway", OverlayWindowing::fullScreen},
        {Kind::x11, 2, "sway", OverlayWindowing::fullScreen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(overlayWindowing(c.kind, c.screens, QString::fromLatin1(c.desktop)), c.windowing)
            << int(c.kind) << " " << c.screens << " " << c.desktop;
}

TEST(RegionSelectionGeometry, DotsPerInch)
{
    // Without a physical size the result falls back to 72. With one it is points per inch:
    // 338.666666 mm / 25.4 is about 13.333 inches, and 1280 / 13.333 gives 96. The height works
    // out the same way, 800 over about 8.333 inches. The sizes are rounded, hence the tolerance.
    CaptureScreen screen = makeScreen("A", {0, 0, 1280, 800});
    EXPECT_EQ(dotsPerInch(screen), QSizeF(72, 72));
    screen.physicalSizeMillimetres = QSizeF(338.666666, 211.666666);
    const QSizeF dpi = dotsPerInch(screen);
    EXPECT_NEAR(dpi.width(), 96, 1e-3);
    EXPECT_NEAR(dpi.height(), 96, 1e-3);
}

// --- the view controller ---------------------------------------------------------

class SelectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture::registerScenes();
        Error error;
        controller = VTLRegionSelectionLoader::loadWindowControllerWithIdentifier(
            "RegionSelectionWindowController", left.frame, &error);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // these pointers without checking them again.
        ASSERT_TRUE(controller);
        selection = qobject_cast<RegionSelectionViewController *>(controller->contentViewController());
        ASSERT_TRUE(selection);
        // The controller keeps a pointer to this fixture member. Tests can therefore reset the
        // recorder by assigning to it, without connecting it again, and it is declared before the
        // controller so that it outlives it.
        selection->delegate = &delegate;
        selection->screen = left;
        // The loaded window is replaced by a 400 x 300 one. The crosshair lengths and the clamping
        // of the hole in the tests below are worked out from that size, not from the frame given
        // to the loader.
        controller->setWindow(new ScreenshotWindow(QRect(0, 0, 400, 300)));
        controller->showWindow();
        // Looked up only after the window was exchanged, so that events go to the view in the
        // window now in use.
        view = trackingViewOf(controller->window());
        ASSERT_TRUE(view);
    }

    ScopedManualClock clock;
    RecordingSelectionDelegate delegate;
    std::unique_ptr<WindowController> controller;
    RegionSelectionViewController *selection = nullptr;
    SelectionView *view = nullptr;
};

TEST_F(SelectionControllerTest, SmallOrEmptySelectionsCancelLikeAClick)
{
    // Two separate rules lead to a cancel. A 2 x 2 drag has area 4 and is too small. A 1 x 5 or 2
    // x 50 drag passes that limit, but taking 1 off every side leaves a width of -1 or 0. A 3 x 3
    // drag passes both, with 1 x 1 left.
    struct Case {
        const char *name;
        QPoint to;
        bool cancels;
    } cases[] = {
        {"a click", {100, 100}, true},
        {"a 2 x 2 drag", {102, 102}, true},
        {"a 1 x 5 drag (nothing left inside the border)", {101, 105}, true},
        {"a 2 x 50 drag (zero wide inside the border)", {102, 150}, true},
        {"a 3 x 3 drag", {103, 103}, false},
        {"a 200 x 100 drag", {300, 200}, false},
    };
    for (const Case &c : cases) {
        // Starting each case with an empty recorder also means that only the last row's result is
        // left after the loop. The checks below rely on that row being the 200 x 100 drag.
        delegate = {};
        drag(view, {100, 100}, c.to);
        EXPECT_EQ(delegate.cancels, c.cancels ? 1 : 0) << c.name;
        EXPECT_EQ(delegate.rects.size(), c.cancels ? 0 : 1) << c.name;
        EXPECT_FALSE(selection->isSelecting) << c.name;
    }
    ASSERT_EQ(delegate.rects.size(), 1);
    // Global coordinates, 1 in from every side, on the window's screen.
    const QPointF origin = controller->window()->mapToGlobal(QPointF(100, 100));
    EXPECT_EQ(delegate.rects[0], QRectF(origin + QPointF(1, 1), QSizeF(198, 98)));
    EXPECT_EQ(delegate.screens[0]->name, "A");
}

TEST_F(SelectionControllerTest, DragCutsTheHoleAndFreezesTheCrosshair)
{
    // Each line is 1 thick and spans the whole 400 x 300 view: the horizontal one takes its
    // position from y, the vertical one from x.
    selection->updateCrosshair({40, 30});
    EXPECT_EQ(selection->horizontalCrosshairLineView->geometry(), QRect(0, 30, 400, 1));
    EXPECT_EQ(selection->verticalCrosshairLineView->geometry(), QRect(40, 0, 1, 300));

    // The drag is spelled out instead of using the helper, because the state between press and
    // release is checked. The end point x = 500 is cut to the view's width of 400, so the hole
    // runs from 350 to 400 and from 20 to 250.
    QTest::mousePress(view, Qt::LeftButton, {}, {350, 250});
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 20), view->mapToGlobal(QPointF(500, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(selection->dimmingView->transparentHoleFrame, QRectF(350, 20, 50, 230));
    selection->updateCrosshair({10, 10});
    EXPECT_EQ(selection->horizontalCrosshairLineView->geometry(), QRect(0, 30, 400, 1)) << "still while dragging";
    // The release stamps the selection's start and the computed rectangle
    // with the media clock of that moment.
    clock.clock.advance(12.5);
    const double releasedAt = clock.clock.now();
    QTest::mouseRelease(view, Qt::LeftButton, {}, {500, 20});
    ASSERT_EQ(delegate.timelines.size(), 1);
    EXPECT_DOUBLE_EQ(delegate.timelines[0].screenshotStartTime, releasedAt);
    EXPECT_DOUBLE_EQ(delegate.timelines[0].selectedAreaCalculateCompletedTime, releasedAt);
}

TEST_F(SelectionControllerTest, DimmingLeavesTheHoleClear)
{
    auto *window = static_cast<ScreenshotWindow *>(controller->window());
    QImage backdrop(400, 300, QImage::Format_RGB32);
    backdrop.fill(qRgb(200, 10, 10));
    window->setBackdrop(backdrop);
    selection->dimmingView->transparentHoleFrame = QRectF(100, 100, 50, 40);
    selection->updateCrosshair({-10, -10}); // out of the way
    // Both the backdrop and the grabbed picture are in RGB32, so pixel values can be compared
    // directly. The hole covers x from 100 to 150, which puts the sample at x = 160 just outside
    // it.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(120, 120), qRgb(200, 10, 10)) << "inside the hole";
    EXPECT_NE(shot.pixel(20, 20), qRgb(200, 10, 10)) << "dimmed outside";
    EXPECT_NE(shot.pixel(160, 120), qRgb(200, 10, 10)) << "dimmed just right of the hole";
}

TEST_F(SelectionControllerTest, EscapeInTheWindowCancels)
{
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(delegate.cancels, 1);
}

// --- the loader --------------------------------------------------------------

TEST(RegionSelectionLoader, ErrorsOfTheDomain)
{
    Error error;
    // Removing the whole storyboard produces the first error. It is registered again a few lines
    // down, both for the remaining cases here and because the registry is shared with other tests.
    Storyboard::remove("Main");
    EXPECT_FALSE(VTLRegionSelectionLoader::loadWindowControllerWithIdentifier("RegionSelectionWindowController",
                                                                              {}, &error));
    EXPECT_EQ(error.domain, "com.vantrel.regionSelectionLoader");
    EXPECT_EQ(error.code, 100);
    EXPECT_EQ(error.description, "Main storyboard unavailable");

    capture::registerScenes();
    // This scene can be instantiated but yields a view controller where a window controller is
    // needed, which is an error of its own, distinct from a scene that throws.
    Storyboard::registry("Main").registerScene("JustAView", [] { return std::make_unique<ViewController>(); });
    EXPECT_FALSE(VTLRegionSelectionLoader::loadWindowControllerWithIdentifier("JustAView", {}, &error));
    EXPECT_EQ(error.code, 101);
    EXPECT_EQ(error.description, "instantiateController did not return NSWindowController for identifier 'JustAView'");

    // The return type has to be written out: the body only throws, so it would otherwise be
    // deduced as void. The loader catches the exception and passes its text on in the error's user
    // info.
    Storyboard::registry("Main").registerScene("Throws", []() -> std::unique_ptr<QObject> {
        throw std::runtime_error("broken scene");
    });
    EXPECT_FALSE(VTLRegionSelectionLoader::loadWindowControllerWithIdentifier("Throws", {}, &error));
    EXPECT_EQ(error.code, 102);
    EXPECT_EQ(error.userInfo.value("exception_reason").toString(), "broken scene");

    EXPECT_FALSE(VTLRegionSelectionLoader::presentController(nullptr, true, nullptr, &error));
    EXPECT_EQ(error.code, 105);
    // The extra scenes live in a process-wide registry, so they are taken out again for the tests
    // that follow.
    Storyboard::registry("Main").removeScene("JustAView");
    Storyboard::registry("Main").removeScene("Throws");
}

// --- the screenshot utility ----------------------------------------------------

TEST_F(ScreenshotUtilityTest, OneWindowPerScreenActivatedAfterTheDelay)
{
    utility->takeScreenshot();
    ASSERT_EQ(utility->controllers.size(), 2);
    EXPECT_EQ(utility->controllers[0]->window()->geometry(), left.frame);
    EXPECT_EQ(utility->controllers[1]->window()->geometry(), right.frame);
    EXPECT_TRUE(utility->screenChangeObserver);
    EXPECT_TRUE(keys.isGrabbed(53, 0)) << "Escape is grabbed at once, before the activation";
    // Each window shows its own screen's frozen pixels.
    auto *second = static_cast<ScreenshotWindow *>(utility->controllers[1]->window());
    EXPECT_EQ(second->backdrop().pixel(10, 20), FakeScreenCapture::patternPixel(10, 20, 1));

    EXPECT_EQ(clock.clock.pendingCount(), 1u) << "activation waits";
    // The two steps enclose the activation delay: after 5 ms it is still pending, after 5 + 6 = 11
    // ms it has run. The one task pending after that is the later look, not the activation.
    clock.clock.advance(0.005);
    EXPECT_EQ(clock.clock.pendingCount(), 1u);
    clock.clock.advance(0.006);
    QCoreApplication::processEvents();
    EXPECT_TRUE(utility->controllers[0]->window()->isActiveWindow());
    // A look 0.1 s later finds it active and asks no more.
    EXPECT_EQ(clock.clock.pendingCount(), 1u);
    clock.clock.advance(0.1);
    EXPECT_EQ(clock.clock.pendingCount(), 0u);
}

TEST_F(ScreenshotUtilityTest, EveryQuietEndLeavesNothingBehind)
{
    // Each entry ends a running selection in a different way, and the same checks then apply to
    // all of them. Because one utility serves the whole table, every case after the first also
    // shows that a new run can start after a quiet end.
    struct Case {
        const char *name;
        std::function<void(ScreenshotUtilityTest &)> end;
    } cases[] = {
        {"Escape anywhere", [](ScreenshotUtilityTest &t) { t.keys.press(53, 0); }},
        {"Escape in the window",
         [](ScreenshotUtilityTest &t) {
             QTest::keyClick(trackingViewOf(t.utility->controllers[0]->window()), Qt::Key_Escape);
         }},
        {"a display change",
         [](ScreenshotUtilityTest &t) { t.fake.changeScreens({left, right}); }},
        {"a click",
         [](ScreenshotUtilityTest &t) {
             drag(trackingViewOf(t.utility->controllers[1]->window()), {10, 10}, {10, 10});
         }},
    };
    for (const Case &c : cases) {
        // The utility clears this flag when a run ends quietly, so it must be set again for each
        // case, or the check below would pass without proving anything.
        facade->active = true;
        utility->takeScreenshot();
        ASSERT_EQ(visibleSelectionWindows().size(), 2) << c.name;
        c.end(*this);
        // Has to come before the window checks, since closed windows may exist until their
        // deferred deletion has run.
        flushDeletes();
        EXPECT_FALSE(facade->active) << c.name;
        EXPECT_TRUE(facade->handler.errors.isEmpty()) << c.name;
        EXPECT_TRUE(facade->images.isEmpty()) << c.name;
        EXPECT_TRUE(visibleSelectionWindows().isEmpty()) << c.name;
        EXPECT_TRUE(utility->controllers.isEmpty()) << c.name;
        EXPECT_FALSE(utility->screenChangeObserver) << c.name;
        EXPECT_FALSE(utility->cancelKey) << c.name;
        EXPECT_FALSE(keys.isGrabbed(53, 0)) << c.name;
        EXPECT_EQ(MaskedEventMonitor::localMonitorCount(), 0u) << c.name;
    }
    // Escape or a display change while idle does nothing.
    facade->active = true;
    // With no run in progress the flag set just above must stay untouched, which shows that
    // neither the key nor the screen observer is still connected.
    keys.press(53, 0);
    fake.changeScreens({left, right});
    EXPECT_TRUE(facade->active);
}

TEST_F(ScreenshotUtilityTest, SelectionDeliversTheCropAtTheChosenDisplaysRatio)
{
    utility->takeScreenshot();
    // The selection comes from the first screen's window but lies mostly on the
    // second, whose ratio is 2.
    TrovTimeline timeline;
    timeline.screenshotStartTime = 1;
    clock.clock.advance(5);
    // The rectangle spans x from 1270 to 1380, with 10 on A and 100 on B. B is therefore used
    // although A is passed as the screen. Clipped and moved to B's origin it is (0, 100, 100, 50),
    // and at ratio 2 this becomes the pixel rectangle (0, 200, 200, 100).
    utility->didSelectRegion(QRectF(1270, 100, 110, 50), left, timeline);
    flushDeletes();
    EXPECT_TRUE(visibleSelectionWindows().isEmpty());
    ASSERT_EQ(facade->images.size(), 1);
    const QImage image = facade->images[0];
    ASSERT_EQ(image.size(), QSize(200, 100));
    // The crop is handed over as plain pixels, with its ratio set to 1 although it was cut at
    // ratio 2.
    EXPECT_EQ(image.devicePixelRatio(), 1);
    const QImage expected = FakeScreenCapture::pattern(right, 1).copy(0, 200, 200, 100);
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(facade->active) << "the facade goes on recognising";
    const TrovTimeline &stamped = facade->timelines[0];
    EXPECT_EQ(stamped.screenshotStartTime, 1);
    // The manual clock stands still during the call, so the stamps for closing the windows and for
    // rendering the image are equal to each other and to the current time.
    EXPECT_EQ(stamped.selectedUICloseCompletedTime, clock.clock.now());
    EXPECT_EQ(stamped.screenshotImageRenderCompletedTime, clock.clock.now());
    // Unlike the other stamps, this one is wall-clock time in seconds since the epoch, so it is
    // compared with the real time and a wide tolerance.
    EXPECT_NEAR(stamped.timestamp, QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);
}

TEST_F(ScreenshotUtilityTest, DragInTheWindowDeliversThePixelsUnderIt)
{
    utility->takeScreenshot();
    clock.clock.advance(4);
    const double draggedAt = clock.clock.now();
    drag(trackingViewOf(utility->controllers[0]->window()), {100, 100}, {300, 200});
    QCoreApplication::processEvents();
    ASSERT_EQ(facade->images.size(), 1);
    // The drag from (100, 100) to (300, 200) loses 1 on every side. A has ratio 1 and starts at
    // the origin, so the result (101, 101, 198, 98) is also the pixel rectangle.
    const QImage expected = FakeScreenCapture::pattern(left, 0).copy(101, 101, 198, 98);
    EXPECT_EQ(facade->images[0].convertToFormat(QImage::Format_RGB32), expected);
    // The selection's own stamps reach the facade with the image.
    EXPECT_DOUBLE_EQ(facade->timelines[0].screenshotStartTime, draggedAt);
    EXPECT_DOUBLE_EQ(facade->timelines[0].selectedAreaCalculateCompletedTime, draggedAt);
}

TEST_F(ScreenshotUtilityTest, FailuresReachTheErrorHandlerAndEndTheRun)
{
    // The first rectangle starts at x = 5000, beyond the end of B at 2560, so no display is found.
    // The second lies on A, but reading its pixels fails. Both errors are raised only after the
    // selection, not when the windows open.
    struct Case {
        const char *name;
        std::function<void(ScreenshotUtilityTest &)> arrange;
        QRectF rect;
        CaptureScreenError error;
    } cases[] = {
        {"no display under the selection", [](ScreenshotUtilityTest &) {}, {5000, 0, 50, 50},
         CaptureScreenError::unknown("Failed to find target display")},
        {"unreadable pixels", [](ScreenshotUtilityTest &t) { t.fake.grabsFail = true; }, {10, 10, 50, 50},
         CaptureScreenError::accessDenided()},
    };
    for (const Case &c : cases) {
        facade->handler.errors.clear();
        facade->active = true;
        // Reset before the case is arranged, so that a failure switched on by one case does not
        // carry over into the next.
        fake.grabsFail = false;
        c.arrange(*this);
        utility->takeScreenshot();
        utility->didSelectRegion(c.rect, left, {});
        QCoreApplication::processEvents();
        ASSERT_EQ(facade->handler.errors.size(), 1) << c.name;
        EXPECT_EQ(CaptureScreenError::fromError(facade->handler.errors[0]), c.error) << c.name;
        EXPECT_FALSE(facade->active) << c.name;
        EXPECT_TRUE(facade->images.isEmpty()) << c.name;
    }
}

TEST_F(ScreenshotUtilityTest, PermissionIsAskedOnceThenTheCaptureFails)
{
    // The first attempt without access only makes the request and ends quietly, with no windows
    // and no error. The second makes no new request and opens the windows as usual, so the refusal
    // surfaces as an error only once a region is selected.
    fake.accessGranted = false;
    utility->takeScreenshot();
    EXPECT_EQ(fake.requestCount, 1);
    EXPECT_TRUE(utility->controllers.isEmpty());
    EXPECT_FALSE(facade->active);
    EXPECT_TRUE(facade->handler.errors.isEmpty());

    facade->active = true;
    utility->takeScreenshot();
    EXPECT_EQ(fake.requestCount, 1);
    ASSERT_EQ(utility->controllers.size(), 2);
    utility->didSelectRegion(QRectF(10, 10, 50, 50), left, {});
    QCoreApplication::processEvents();
    ASSERT_EQ(facade->handler.errors.size(), 1);
    EXPECT_EQ(CaptureScreenError::fromError(facade->handler.errors[0]), CaptureScreenError::accessDenided());

    ScreenshotUtility::openScreenCaptureSettings();
    EXPECT_EQ(fake.openSettingsCount, 1);
}

TEST_F(ScreenshotUtilityTest, PixelsHandedOverByTheDesktopOpenTheWindowsOrEndTheRun)
{
    // What the desktop reports decides how the run ends. A refusal becomes the access error, a
    // failure becomes an unknown error that keeps the original description, and a cancel ends the
    // run without an error.
    struct Case {
        const char *name;
        std::optional<Error> handOver;
        std::optional<CaptureScreenError> error; // none: a quiet end
    } cases[] = {
        {"refused", Error{ScreenCapture::errorDomain, ScreenCapture::accessRefused, "refused", {}},
         CaptureScreenError::accessDenided()},
        {"failed", Error{ScreenCapture::errorDomain, ScreenCapture::captureFailed, "no answer", {}},
         CaptureScreenError::unknown("no answer")},
        {"the desktop's dialog closed", Error{ScreenCapture::errorDomain, ScreenCapture::cancelled, "closed", {}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        facade->handler.errors.clear();
        facade->active = true;
        fake.freezeError = c.handOver;
        utility->takeScreenshot();
        QCoreApplication::processEvents();
        EXPECT_TRUE(utility->controllers.isEmpty()) << c.name;
        ASSERT_EQ(facade->handler.errors.size(), c.error ? 1 : 0) << c.name;
        if (c.error) {
            EXPECT_EQ(CaptureScreenError::fromError(facade->handler.errors[0]), *c.error) << c.name;
        }
        EXPECT_FALSE(facade->active) << c.name;
        EXPECT_FALSE(utility->cancelKey) << c.name;
    }

    // A picture the person chose in the desktop's own dialog (a window) is
    // the capture itself: no selection windows, recognised as it is.
    fake.freezeError.reset();
    fake.chosenCapture = QImage(120, 40, QImage::Format_RGB32);
    fake.chosenCapture.fill(qRgb(10, 20, 30));
    facade->active = true;
    utility->takeScreenshot();
    QCoreApplication::processEvents();
    EXPECT_TRUE(utility->controllers.isEmpty());
    ASSERT_EQ(facade->images.size(), 1);
    EXPECT_EQ(facade->images[0].size(), QSize(120, 40));
    EXPECT_TRUE(facade->handler.errors.isEmpty());
    // Emptied so that the next part can again expect exactly one image. The chosen capture is
    // reset to a null image so that the next run opens selection windows again.
    facade->images.clear();
    fake.chosenCapture = QImage();

    // Handed over at another ratio than the screen's (a portal's picture of
    // the whole desktop at its highest ratio): the crop takes the picture's.
    fake.freezeError.reset();
    // Only the picture has ratio 2 here. The screen named A keeps its ratio of 1, so the crop of
    // (10, 10, 50, 40) comes out as (20, 20, 100, 80) only if the picture's ratio is used.
    CaptureScreen sharp = left;
    sharp.devicePixelRatio = 2;
    fake.setImage(left.name, FakeScreenCapture::pattern(sharp, 0));
    facade->active = true;
    utility->takeScreenshot();
    ASSERT_EQ(utility->controllers.size(), 2);
    utility->didSelectRegion(QRectF(10, 10, 50, 40), left, {});
    QCoreApplication::processEvents();
    ASSERT_EQ(facade->images.size(), 1);
    EXPECT_EQ(facade->images[0].convertToFormat(QImage::Format_RGB32),
              FakeScreenCapture::pattern(sharp, 0).copy(20, 20, 100, 80).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ScreenshotUtilityTest, WithoutSeparateSpacesOneWindowCoversTheUnion)
{
    // C is taller than the other two and follows them at x = 2560. The union is therefore 2560 +
    // 800 = 3360 wide and 1200 high.
    const CaptureScreen tall = makeScreen("C", {2560, 0, 800, 1200});
    fake.changeScreens({left, right, tall});
    fake.separateSpaces = false;
    utility->takeScreenshot();
    ASSERT_EQ(utility->controllers.size(), 1);
    EXPECT_EQ(utility->controllers[0]->window()->geometry(), QRect(0, 0, 3360, 1200));
    // The target screen is the one under the mouse-up point.
    auto *selection = qobject_cast<RegionSelectionViewController *>(utility->controllers[0]->contentViewController());
    EXPECT_FALSE(selection->screen.has_value());
    RecordingSelectionDelegate recorder;
    // Replacing the delegate keeps the selection from reaching the utility, so the windows stay
    // open and are closed by hand at the end, while the local recorder still exists.
    selection->delegate = &recorder;
    // The drag covers 560 of B's width and only 140 of C's, so choosing by overlap would give B. C
    // is expected because the release at x = 2700 lies on it.
    drag(trackingViewOf(utility->controllers[0]->window()), {2000, 100}, {2700, 300});
    ASSERT_EQ(recorder.screens.size(), 1);
    EXPECT_EQ(recorder.screens[0]->name, "C");
    utility->closeSelectionWindows();
}

TEST_F(ScreenshotUtilityTest, NoWindowAtAllIsAnUnknownError)
{
    // The real scene is replaced by one whose window controller holds a plain view controller
    // instead of one for region selection. The utility cannot use it for any screen and ends the
    // run with an error.
    Storyboard::registry("Main").registerScene("RegionSelectionWindowController", [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<ViewController>());
        return std::unique_ptr<QObject>(controller.release());
    });
    utility->takeScreenshot();
    // Puts the real scene back at once, because the registry outlives this test.
    capture::registerScenes();
    EXPECT_TRUE(utility->controllers.isEmpty());
    ASSERT_EQ(facade->handler.errors.size(), 1);
    EXPECT_EQ(CaptureScreenError::fromError(facade->handler.errors[0]),
              CaptureScreenError::unknown("Failed to create region selection controller"));
    EXPECT_FALSE(facade->active);
    EXPECT_FALSE(utility->screenChangeObserver);
}

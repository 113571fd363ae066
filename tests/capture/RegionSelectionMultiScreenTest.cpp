// The selection windows and the capture on a real X server with two screens
// side by side, driven with XTest. scripts/test.sh starts that server and
// names it in VTT_MULTISCREEN_DISPLAY; without it every test is skipped.
#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdlib>

#include "contracts/ErrorHandling.h"
#include "capture/HotKey.h"
#include "capture/RegionSelection.h"
#include "capture/ScreenshotUtility.h"
#include "platform/FakeScreenCapture.h"
#include "platform/ScreenCapture.h"
#include "SelectionTestSupport.h"
#include "support/WaitUntil.h"

using namespace vtt;
using vtt::test::FakeFacade;
using vtt::test::visibleSelectionWindows;

namespace {

// Runs before the test main creates the application, so Qt connects to the
// two-screen server.
const bool multiScreenDisplay = [] {
    const char *display = std::getenv("VTT_MULTISCREEN_DISPLAY");
    // An empty variable counts as unset, so DISPLAY is left alone and the tests are skipped.
    if (!display || !*display)
        return false;
    // The 1 overwrites a DISPLAY that is already set, since otherwise Qt would connect to the
    // session's usual server.
    setenv("DISPLAY", display, 1);
    return true;
}();

// A window that shows a pattern in which every pixel is different.
class PatternWindow : public QWidget {
public:
    // The pattern is made at the window's own size and drawn unscaled from its corner. At a ratio
    // of 1, pixel (x, y) of the pattern is therefore pixel (x, y) of the window, which the drag
    // test relies on.
    explicit PatternWindow(QSize size)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        CaptureScreen shape;
        shape.frame = QRect(QPoint(), size);
        pattern = FakeScreenCapture::pattern(shape, 3);
        resize(size);
    }
    QImage pattern;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, pattern);
    }
};

// Sends input over an X connection of its own, apart from Qt's. To the server it is another
// client, which is also what lets it notice a key grab held by the application.
class XTest {
public:
    // The fixture builds this member even for tests that are then skipped, so the display may be
    // null. The destructor checks for that, while the other methods need an open display.
    XTest() : display(XOpenDisplay(nullptr)) {}
    ~XTest()
    {
        if (display)
            XCloseDisplay(display);
    }
    void move(QPoint global)
    {
        // A screen number of -1 means the screen the pointer is on. The position is in root window
        // coordinates, which span both monitors.
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
        settle();
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down, 0);
        settle();
    }
    void key(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        // Press and release are sent together, so no key stays down after the call.
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        settle();
    }
    // True when this connection cannot grab the key without modifiers on the
    // root window because another client holds it.
    bool keyHeldByAnotherClient(KeySym symbol)
    {
        // Static because an Xlib error handler is a plain function pointer and its lambda cannot
        // capture. The value outlives the call, so it is cleared again on the next line.
        static bool refused = false;
        refused = false;
        // Xlib's default handler ends the process on an error, and a refused grab is an expected
        // answer here.
        const auto previous = XSetErrorHandler([](Display *, XErrorEvent *error) {
            refused = refused || error->error_code == BadAccess;
            return 0;
        });
        const KeyCode code = XKeysymToKeycode(display, symbol);
        const Window root = DefaultRootWindow(display);
        XGrabKey(display, code, 0, root, False, GrabModeAsync, GrabModeAsync);
        // Errors arrive asynchronously. This waits until the server has handled the grab, so that
        // a BadAccess reaches the handler above before it is taken away.
        XSync(display, False);
        // A grab that succeeded is given back at once, or this probe would itself keep the key
        // from the application.
        XUngrabKey(display, code, 0, root);
        XSync(display, False);
        XSetErrorHandler(previous);
        return refused;
    }
    // Lets the server and then Qt handle what was sent.
    void settle()
    {
        // The sync makes sure the server has handled the input. The rounds that follow, at least
        // 50 ms of sleep in all, let the resulting events reach Qt and be worked off.
        XSync(display, False);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }
    Display *display;
};

class MultiScreenCapture : public ::testing::Test {
protected:
    // A skip leaves `utility` null and the test body unrun. TearDown still runs and copes with the
    // null pointer.
    void SetUp() override
    {
        if (!multiScreenDisplay)
            GTEST_SKIP() << "VTT_MULTISCREEN_DISPLAY names no two-screen X server (scripts/test.sh starts one)";
        if (QGuiApplication::screens().size() < 2)
            GTEST_SKIP() << "the X server shows fewer than two screens";
        capture::registerScenes();
        utility = std::make_unique<ScreenshotUtility>();
        utility->setDelegate(facade);
        screens = ScreenCapture::shared().screens();
    }
    void TearDown() override
    {
        utility.reset();
        // Objects given to deleteLater are not removed by a plain processEvents here, so their
        // deletion is sent explicitly before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Starts a run and waits until a window covers every screen.
    void startSelection()
    {
        // Set before the run starts, as the tests recognise its end by this flag turning false.
        facade->active = true;
        utility->takeScreenshot();
        ASSERT_TRUE(test::waitUntil([&] {
            // The count is compared first, so the window handles are only looked at once every
            // screen has its window. Exposure is awaited too, because input sent before the
            // windows are on screen could miss them.
            return visibleSelectionWindows().size() == screens.size() &&
                   std::all_of(utility->controllers.begin(), utility->controllers.end(),
                               [](WindowController *c) { return c->window()->windowHandle()->isExposed(); });
        }));
        xtest.settle();
    }

    void expectNothingLeft()
    {
        // Pending deletions are carried out first; otherwise windows already closed but not yet
        // deleted could still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(visibleSelectionWindows().isEmpty());
        EXPECT_TRUE(utility->controllers.isEmpty());
        EXPECT_FALSE(utility->screenChangeObserver);
        EXPECT_FALSE(utility->cancelKey);
        EXPECT_EQ(MaskedEventMonitor::localMonitorCount(), 0u);
    }

    // Declared ahead of `utility`, so the facade is still there when the utility is destroyed.
    std::shared_ptr<FakeFacade> facade = std::make_shared<FakeFacade>();
    std::unique_ptr<ScreenshotUtility> utility;
    QList<CaptureScreen> screens;
    XTest xtest;
};

} // namespace

TEST_F(MultiScreenCapture, OneWindowPerScreenAndEscapeEndsTheRunQuietly)
{
    startSelection();
    ASSERT_EQ(utility->controllers.size(), screens.size());
    for (int i = 0; i < screens.size(); ++i) {
        // Controllers and screens are paired by index, so this also checks that the windows are
        // made in the order of the screens.
        QWidget *window = utility->controllers[i]->window();
        EXPECT_EQ(window->geometry(), screens[i].frame) << i;
        EXPECT_EQ(window->screen()->name(), screens[i].name) << i;
    }

    // Escape is taken by the global grab, wherever the keyboard focus is.
    ASSERT_TRUE(utility->cancelKey);
    const HotKeysController::HotKeyBox *box = HotKeysController::boxForHotKey(*utility->cancelKey);
    ASSERT_TRUE(box && box->carbonEventHotKey) << "the X server refused the Escape grab";
    // The probe asks from a second connection, so the refusal comes from the server itself and not
    // from the application's own records.
    EXPECT_TRUE(xtest.keyHeldByAnotherClient(XK_Escape));
    xtest.move(screens[1].frame.center());
    xtest.key(XK_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !facade->active; }));
    EXPECT_TRUE(facade->handler.errors.isEmpty());
    EXPECT_TRUE(facade->images.isEmpty());
    expectNothingLeft();
    // Asked again after the run: a grab left behind would keep Escape from every other client on
    // the server.
    EXPECT_FALSE(xtest.keyHeldByAnotherClient(XK_Escape)) << "the Escape grab outlived the run";
}

TEST_F(MultiScreenCapture, DisplayChangeClosesEverything)
{
    // Checked before anything is switched off, since without a mode the second screen could not be
    // brought back for the tests that follow.
    const char *mode = std::getenv("VTT_MULTISCREEN_MODE");
    if (!mode || !*mode)
        GTEST_SKIP() << "VTT_MULTISCREEN_MODE names no mode to restore the second screen with";
    startSelection();
    // A copy, because the name and position are needed to restore the screen after it has gone.
    const CaptureScreen second = screens[1];
    // The second screen goes away while the windows are open, then comes back.
    ASSERT_EQ(QProcess::execute("xrandr", {"--output", second.name, "--off"}), 0);
    // The result is kept and asserted only after the screen is restored. A failure here would
    // otherwise leave the server with one screen.
    const bool ended = test::waitUntil([&] { return !facade->active; });
    QProcess::execute("xrandr", {"--output", second.name, "--mode", QString::fromLocal8Bit(mode), "--pos",
                                 QStringLiteral("%1x%2").arg(second.frame.x()).arg(second.frame.y())});
    // Waits until the list equals the one taken in SetUp, so that the next test finds both screens
    // again.
    test::waitUntil([&] { return ScreenCapture::shared().screens() == screens; });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(facade->handler.errors.isEmpty());
    EXPECT_TRUE(facade->images.isEmpty());
    expectNothingLeft();
}

TEST_F(MultiScreenCapture, DragOnTheSecondScreenDeliversItsPixels)
{
    const CaptureScreen second = screens[1];
    PatternWindow pattern(QSize(400, 300));
    pattern.move(second.frame.topLeft() + QPoint(100, 100));
    // The pattern has to be on screen before the selection starts, as it supplies the pixels being
    // captured.
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    xtest.settle();

    startSelection();
    // From (150, 150) to (350, 250) on the second screen: the hole is
    // 200 x 100 there, the pixels handed over lie 1 inside it.
    const QPoint origin = second.frame.topLeft();
    xtest.move(origin + QPoint(150, 150));
    xtest.button(true);
    // A stop halfway, so the selection sees a drag that moves more than once and has to follow it
    // to the last point.
    xtest.move(origin + QPoint(250, 200));
    xtest.move(origin + QPoint(350, 250));
    // Only when the variable is set: saves a picture of the whole root window while the button is
    // still down and the selection is visible.
    if (const char *path = std::getenv("VTT_CAPTURE_SCREENSHOT"))
        QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(path)});
    xtest.button(false);

    // Waits for an error as well as an image, so that a failed capture is reported by its
    // description and not as a timeout.
    ASSERT_TRUE(test::waitUntil([&] { return !facade->images.isEmpty() || !facade->handler.errors.isEmpty(); }));
    ASSERT_TRUE(facade->handler.errors.isEmpty()) << facade->handler.errors[0].description.toStdString();
    const QImage delivered = facade->images[0].convertToFormat(QImage::Format_RGB32);
    const qreal ratio = second.devicePixelRatio;
    ASSERT_EQ(ratio, 1) << "the expected pixels below assume a ratio of 1";
    // The window starts at (100, 100), so the drag from (150, 150) begins at pattern pixel (50,
    // 50). One pixel inside the 200 x 100 hole gives the corner (51, 51) and the size 198 x 98.
    const QImage expected = pattern.pattern.copy(51, 51, 198, 98).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(delivered.size(), expected.size());
    // Mismatches are counted and not asserted one by one, so a failure gives one number that shows
    // how far the images differ.
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            differing += delivered.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0);
    expectNothingLeft();
}

TEST_F(MultiScreenCapture, GrabOfEachScreenEqualsQtsOwnGrab)
{
    PatternWindow pattern(QSize(400, 300));
    // The window is 400 wide and starts 200 left of the second screen's edge, so each grab has a
    // half of the pattern to get right.
    pattern.move(screens[1].frame.topLeft() + QPoint(-200, 50)); // across the two screens
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    xtest.settle();

    for (const CaptureScreen &screen : std::as_const(screens)) {
        SCOPED_TRACE(screen.name.toStdString());
        // Both grabs are brought to the same pixel format, so the comparison is about colours and
        // not about how each grab stores them.
        const QImage ours = ScreenCapture::shared().grab(screen).convertToFormat(QImage::Format_RGB32);
        QScreen *qt = ScreenCapture::shared().qtScreen(screen);
        ASSERT_TRUE(qt);
        // With window 0 the position is relative to the screen, so the grab starts at 0, 0 even on
        // the second one.
        const QImage theirs = qt->grabWindow(0, 0, 0, screen.frame.width(), screen.frame.height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours.devicePixelRatio(), screen.devicePixelRatio);
        EXPECT_TRUE(ours == theirs) << "the direct grab differs from Qt's";
    }
}

TEST_F(MultiScreenCapture, AGrabStillHeldIsNeverOverwrittenByTheNextOne)
{
    const CaptureScreen first = screens[0];
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setAutoFillBackground(true);
    // Changes the colour and then settles, so that the new colour is on the screen before the next
    // grab is taken.
    const auto paint = [&](QColor colour) {
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        cover.setPalette(palette);
        cover.update();
        xtest.settle();
    };
    cover.setGeometry(QRect(first.frame.topLeft() + QPoint(10, 10), QSize(100, 100)));
    paint(Qt::red);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    xtest.settle();
    // Lies within the cover, which starts at (10, 10) and is 100 wide and high.
    const QPoint inside(50, 50);

    // Kept alive to the end of the test, so the later grabs need memory of their own.
    const QImage held = ScreenCapture::shared().grab(first);
    ASSERT_EQ(held.pixelColor(inside), QColor(Qt::red));
    paint(Qt::blue);
    const QImage next = ScreenCapture::shared().grab(first);
    EXPECT_EQ(next.pixelColor(inside), QColor(Qt::blue));
    // Read again after the second grab: with a shared buffer this pixel would have turned blue.
    EXPECT_EQ(held.pixelColor(inside), QColor(Qt::red)) << "the held grab was written over";

    paint(Qt::green);
    // A third grab while two are still held must show the current colour and not an earlier
    // picture.
    EXPECT_EQ(ScreenCapture::shared().grab(first).pixelColor(inside), QColor(Qt::green));
}

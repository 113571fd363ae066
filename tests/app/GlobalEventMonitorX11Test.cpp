// Global mouse monitors against a real X server: clicks played by a second
// client with XTest, on the bare root window and on a window of ours.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include "app/GlobalEventMonitor.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

class GlobalMonitorX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(MaskedEventMonitor::globalEventsAvailable());
        ours = std::make_unique<QWidget>();
        ours->setGeometry(100, 100, 200, 200);
        ours->show();
        ASSERT_TRUE(test::waitUntil([&] { return ours->windowHandle() && ours->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        ours.reset();
        if (display)
            XCloseDisplay(display);
    }

    // A press and release at (x, y), waited for until the monitors have read
    // the press: the filter asks where the pointer is when it reads a press.
    // (A release over our window can go to Qt's pointer grab alone.)
    void click(int x, int y, unsigned button)
    {
        const std::uint64_t before = MaskedEventMonitor::globalPressesRead();
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(test::waitUntil([&] { return MaskedEventMonitor::globalPressesRead() > before; }))
            << "press at " << x << "," << y;
    }

    GlobalEventMonitor::Handler recorder()
    {
        return [this](const MaskedEventMonitor::GlobalEvent *event) {
            seen.push_back(event ? event->type : 0);
        };
    }

    Display *display = nullptr;
    std::unique_ptr<QWidget> ours;
    std::vector<int> seen;
};

} // namespace

TEST_F(GlobalMonitorX11, ReportsPressesOutsideTheApplicationOnly)
{
    GlobalEventMonitor monitor(GlobalEventMonitor::mouseDownMask, recorder());
    monitor.start();

    click(600, 500, Button1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], MaskedEventMonitor::leftMouseDown); // the release is not in the mask

    click(150, 150, Button1); // over our own window
    click(650, 450, Button3);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<int>{MaskedEventMonitor::leftMouseDown, MaskedEventMonitor::rightMouseDown}));
}

TEST_F(GlobalMonitorX11, StartingTwiceKeepsOneMonitorAndStoppingOrReleasingRemovesIt)
{
    std::vector<int> other;
    GlobalEventMonitor probe(GlobalEventMonitor::mouseDownMask,
                             [&](const MaskedEventMonitor::GlobalEvent *event) { other.push_back(event->type); });
    {
        GlobalEventMonitor monitor(GlobalEventMonitor::mouseDownMask, recorder());
        monitor.start();
        monitor.start();
        EXPECT_EQ(MaskedEventMonitor::globalMonitorCount(), 1u);
        click(600, 500, Button1);
        ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
        EXPECT_EQ(seen.size(), 1u) << "two monitors were installed";

        monitor.stop();
        monitor.stop();
        EXPECT_FALSE(monitor.isRunning());
        EXPECT_EQ(MaskedEventMonitor::globalMonitorCount(), 0u);

        monitor.start();
        probe.start();
    } // released while running
    EXPECT_EQ(MaskedEventMonitor::globalMonitorCount(), 1u);

    click(600, 500, Button1);
    ASSERT_TRUE(test::waitUntil([&] { return !other.empty(); }));
    EXPECT_EQ(seen.size(), 1u);
    probe.stop();
    EXPECT_EQ(MaskedEventMonitor::globalMonitorCount(), 0u);
}

// A window of ours inside another program's window, as the tray icon sits
// in the status area (made on the toolkit's connection, though no
// top-level window the toolkit lists): a press on it is no press
// elsewhere, while one on the other program's window around it is.
TEST_F(GlobalMonitorX11, APressOnOurWindowEmbeddedInAnotherProgramIsNotOutside)
{
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 500, 100, 120, 120, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, host, CWOverrideRedirect, &attributes);
    XMapRaised(display, host);
    XSync(display, False);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection());
    xcb_connection_t *toolkit = x11->connection();
    const auto sync = [toolkit] { free(xcb_get_input_focus_reply(toolkit, xcb_get_input_focus(toolkit), nullptr)); };
    const xcb_window_t icon = xcb_generate_id(toolkit);
    xcb_create_window(toolkit, XCB_COPY_FROM_PARENT, icon, xcb_window_t(host), 20, 20, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(toolkit, icon);
    sync();

    GlobalEventMonitor monitor(GlobalEventMonitor::mouseDownMask, recorder());
    monitor.start();
    click(540, 140, Button1); // on our window inside the host
    click(610, 210, Button3); // on the host around it
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<int>{MaskedEventMonitor::rightMouseDown}));
    monitor.stop();
    xcb_destroy_window(toolkit, icon);
    sync();
    XDestroyWindow(display, host);
    XSync(display, False);
}

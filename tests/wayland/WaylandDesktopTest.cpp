// The real application on a real Wayland desktop (headless sway with
// XWayland, swaybar's tray, the screenshot portal): the desktop's own
// binding runs the capture command, the selection overlay covers each
// output in full-screen state and shows what the output showed, a drag
// sends those pixels to the recognition service, the answer is shown and
// its copy reaches Wayland clients; an alert that is up keeps out of the
// overlay's way. Also with two outputs, one at scale 2, and without XWayland.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "support/AlertOverOverlay.h"
#include "support/AlertOverPopover.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"
#include "support/WaylandDesktop.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::wayland;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");

const std::string kItem =
    R"json({"id":"svc-wayland-1","is_pending":false,"confidence":0.93,"latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)"})json";

void routeService(LoopbackService &service)
{
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
}

// Ctrl+Super+M through the compositor: sway's binding runs
// "vantrel-troving-tool --capture".
const QStringList kCaptureKeys{QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"),
                               QStringLiteral("logo"), QStringLiteral("m"),  QStringLiteral("-m"),
                               QStringLiteral("logo"), QStringLiteral("-m"), QStringLiteral("ctrl")};

class WaylandDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::AppProcess::executable().isEmpty())
            GTEST_SKIP() << "VTT_APP_EXECUTABLE is not set";
        if (!hasWaylandSupport(e2e::AppProcess::executable()))
            GTEST_SKIP() << "this build has no route commands or no screenshot portal client";
        routeService(service);
    }

    // The desktop, the application signed in from an earlier run, its
    // status item in swaybar's tray.
    void launch(WaylandDesktop::Options options)
    {
        options.serviceBaseUrl = service.baseUrl();
        desktop = std::make_unique<WaylandDesktop>(options);
        ASSERT_TRUE(desktop->ready()) << desktop->failure().toStdString();
        ASSERT_TRUE(desktop->storeAccessToken());
        // sway's portals are the wlr and gtk back ends alone: another
        // desktop's installed beside them (KDE's GlobalShortcuts) answers nothing.
        const bool shortcutsPortal =
            desktop
                ->run(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                       QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                       QStringLiteral("string:org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("string:version")})
                .exitCode == 0;
        ASSERT_EQ(shortcutsPortal, options.shortcutsStandIn) << desktop->logs().toStdString();
        app = std::make_unique<WaylandApp>(*desktop);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(waitUntil([&] { return !desktop->statusItems().isEmpty(); }, 30s))
            << app->output().toStdString() << desktop->logs().toStdString();
    }

    // What each output shows before the capture.
    QList<QImage> grabOutputs() const
    {
        QList<QImage> pictures;
        for (const auto &output : desktop->outputs())
            pictures.append(desktop->grab(output.first));
        return pictures;
    }

    // The application's full-screen windows, one per output once the
    // overlay is up.
    QList<SwayWindow> fullScreenWindows() const
    {
        QList<SwayWindow> windows = desktop->windowsOf(app->pid());
        windows.removeIf([](const SwayWindow &window) { return window.fullscreenMode != 1; });
        return windows;
    }

    // Presses the binding until `shown`. A press can start nothing (one
    // before the instance serves its commands, or keys the compositor
    // missed); it is pressed again only once the command of the last press
    // has ended and the overlay has had its time to come, so that a slow
    // press never opens a second capture after the first one ended.
    bool pressBindingUntil(const std::function<bool()> &shown) const
    {
        for (int press = 0; press < 5; ++press) {
            desktop->keys(kCaptureKeys);
            if (waitUntil(shown, 3s))
                return true;
            waitUntil([&] { return shown() || desktop->commandsRunning(QStringLiteral("--capture")) == 0; }, 30s);
            if (waitUntil(shown, 5s))
                return true;
        }
        return false;
    }

    // Presses the binding until the overlay covers every output.
    bool openOverlay() const
    {
        return pressBindingUntil([&] { return fullScreenWindows().size() >= desktop->outputs().size(); });
    }

    // Whether every output shows what it showed before under the overlay's
    // dimming (or, `dimmed` false, without it): by the pixels alone, so it
    // holds for windows the compositor's tree does not list.
    bool outputsShow(const QList<QImage> &before, bool dimmed) const
    {
        const auto outputs = desktop->outputs();
        for (int i = 0; i < outputs.size(); ++i) {
            const QImage now = desktop->grab(outputs[i].first);
            if (now.isNull() || likeness(now, before[i]) < 0.9)
                return false;
            const double difference = meanDifference(now, before[i]);
            if (dimmed ? difference < 8 : difference > 3)
                return false;
        }
        return true;
    }

    // Presses the binding until every output shows the dimmed desktop.
    bool openDimmedOverlay(const QList<QImage> &before) const
    {
        return pressBindingUntil([&] { return outputsShow(before, true); });
    }

    // Whether the result window's rendered area, the band under its tool
    // bar and tabs, holds dark glyphs.
    bool showsRenderedFormula() const
    {
        for (const SwayWindow &window : desktop->windowsOf(app->pid())) {
            if (!window.visible || window.fullscreenMode != 0 || window.rect.width() < 600)
                continue;
            const QImage picture = desktop->grab(window.output);
            const QRect band(window.rect.x() + 20, window.rect.y() + 90, window.rect.width() - 40, 80);
            int dark = 0;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x)
                    if (picture.valid(x, y) && qGray(picture.pixel(x, y)) < 80)
                        ++dark;
            if (dark > 100)
                return true;
        }
        return false;
    }

    // The application's windows in the compositor's tree, for a failure's message.
    std::string windowsText() const
    {
        std::string text = "windows:";
        for (const SwayWindow &w : desktop->windowsOf(app->pid()))
            text += QStringLiteral(" [%1 %2 on %3 %4,%5 %6x%7 full screen %8%9]")
                        .arg(w.name, w.shell, w.output)
                        .arg(w.rect.x())
                        .arg(w.rect.y())
                        .arg(w.rect.width())
                        .arg(w.rect.height())
                        .arg(w.fullscreenMode)
                        .arg(w.floating ? QStringLiteral(" floating") : QString())
                        .toStdString();
        return text;
    }

    // Each output is covered by one full-screen window of the application
    // (not tiled, no title bar: its frame is the output's) whose picture is
    // what the output showed before.
    void expectOverlayShows(const QList<QImage> &before) const
    {
        const QList<SwayWindow> windows = fullScreenWindows();
        const auto outputs = desktop->outputs();
        for (int i = 0; i < outputs.size(); ++i) {
            const QString &name = outputs[i].first;
            const QRect &rect = outputs[i].second;
            const auto on = std::find_if(windows.begin(), windows.end(),
                                         [&](const SwayWindow &window) { return window.output == name; });
            ASSERT_NE(on, windows.end()) << "no full-screen window on " << name.toStdString();
            EXPECT_EQ(on->rect, rect) << name.toStdString();
            EXPECT_TRUE(on->visible) << name.toStdString();
            const QImage now = desktop->grab(name);
            EXPECT_GT(likeness(now, before[i]), 0.9) << "the overlay on " << name.toStdString()
                                                     << " does not show the desktop";
        }
    }

    // Drags over the region (in the layout's coordinates) and returns the
    // picture the recognition request carried.
    QImage dragAndSend(const QRect &region)
    {
        desktop->drag(region.topLeft(), region.bottomRight());
        if (!waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 20s))
            return {};
        const LoopbackService::Request request = service.requestsTo("POST", "/v1/trovs-multipart").front();
        const auto *file = request.part("file");
        return file ? QImage::fromData(QByteArray::fromStdString(file->content), "JPEG") : QImage();
    }

    LoopbackService service;
    std::unique_ptr<WaylandDesktop> desktop;
    std::unique_ptr<WaylandApp> app;
};

} // namespace

TEST_F(WaylandDesktopTest, TheBindingsCaptureSendsTheDesktopsPixelsAndTheAnswerIsCopiedForWaylandClients)
{
    ASSERT_NO_FATAL_FAILURE(launch({}));
    const QList<QImage> before = grabOutputs();
    // The desktop shows its known picture (under the bar at the top).
    ASSERT_GT(likeness(before[0], desktop->wallpaper(0)), 0.8);

    ASSERT_TRUE(openOverlay()) << windowsText() << app->output().toStdString() << desktop->logs().toStdString();
    expectOverlayShows(before);
    desktop->screenshot(QStringLiteral("wayland-selection-overlay"));

    const QRect region(QPoint(200, 200), QPoint(420, 320));
    const QImage sent = dragAndSend(region);
    ASSERT_FALSE(sent.isNull()) << app->output().toStdString();
    EXPECT_NEAR(sent.width(), region.width(), 4);
    EXPECT_LT(meanDifference(sent, before[0].copy(region)), 20) << "the capture is not the desktop's picture";

    // The answer in the result window, its LaTeX on the Wayland clipboard.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const SwayWindow &window : desktop->windowsOf(app->pid()))
                if (window.visible && window.fullscreenMode == 0 && window.rect.width() >= 600)
                    return true;
            return false;
        },
        30s))
        << app->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return desktop->clipboard().contains(kFormula); }, 30s))
        << desktop->clipboard().toStdString() << app->output().toStdString();
    // The rendered formula is painted under the tabs, dark on white.
    EXPECT_TRUE(waitUntil([&] { return showsRenderedFormula(); }, 30s))
        << windowsText() << app->output().toStdString();
    desktop->screenshot(QStringLiteral("wayland-result"));
    // The web engine ran as the desktop's user, with its sandbox unless the
    // desktop logged that it is off.
    EXPECT_FALSE(app->output().contains(QStringLiteral("No usable sandbox"))) << app->output().toStdString();
}

// sway puts every managed X11 window on the focused output: there the
// overlay of each screen is an unmanaged window at its screen's place, which
// the compositor's tree does not list, so the outputs' pixels tell.
TEST_F(WaylandDesktopTest, TwoOutputsOneAtScaleTwoEachHaveTheirOverlayAndTheirOwnPixels)
{
    WaylandDesktop::Options options;
    options.outputs = 2;
    ASSERT_NO_FATAL_FAILURE(launch(options));
    const QList<QImage> before = grabOutputs();
    ASSERT_EQ(before.value(1).size(), QSize(1600, 1000));
    ASSERT_GT(likeness(before[1], desktop->wallpaper(1)), 0.8);

    ASSERT_TRUE(openDimmedOverlay(before)) << windowsText() << app->output().toStdString()
                                           << desktop->logs().toStdString();
    // Nothing of the application is tiled or floating over the desktop.
    EXPECT_TRUE(desktop->windowsOf(app->pid()).isEmpty()) << windowsText() << app->output().toStdString();
    desktop->screenshot(QStringLiteral("wayland-two-outputs-overlay"));

    // The overlay took the keyboard: Escape ends it on both outputs.
    desktop->keys({QStringLiteral("-k"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return outputsShow(before, false); }, 10s)) << app->output().toStdString();
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs-multipart").empty());

    // A region on the second output: its pixels, from that output's picture
    // at twice the size.
    ASSERT_TRUE(openDimmedOverlay(before)) << windowsText() << app->output().toStdString()
                                           << desktop->logs().toStdString();
    const QRect region(QPoint(1380, 100), QPoint(1580, 250));
    const QImage sent = dragAndSend(region);
    ASSERT_FALSE(sent.isNull()) << app->output().toStdString();
    const QRect onOutput = region.translated(-1280, 0);
    const QRect pixels(onOutput.topLeft() * 2, onOutput.size() * 2);
    EXPECT_LT(meanDifference(sent, before[1].copy(pixels)), 20) << "the capture is not the second output's picture";
}

TEST_F(WaylandDesktopTest, TheGlobalShortcutsPortalsActivatedCaptureOpensTheOverlay)
{
    if (qEnvironmentVariableIsEmpty("VTT_PORTAL_STANDIN"))
        GTEST_SKIP() << "the portal stand-in is not built (VTT_PORTAL_STANDIN)";
    WaylandDesktop::Options options;
    options.shortcutsStandIn = true;
    ASSERT_NO_FATAL_FAILURE(launch(options));
    const QList<QImage> before = grabOutputs();

    // The application binds its routes in a session of the portal; the
    // desktop's back end then reports the capture shortcut pressed. No key
    // goes through the compositor.
    ASSERT_TRUE(waitUntil([&] { return desktop->standIn(QStringLiteral("Record")).contains(QStringLiteral("\"capture\"")); }, 30s))
        << desktop->standIn(QStringLiteral("Record")).toStdString() << app->output().toStdString();
    ASSERT_TRUE(desktop->standIn(QStringLiteral("Press"), {QStringLiteral("string:capture")}).contains(QStringLiteral("true")));
    ASSERT_TRUE(waitUntil([&] { return !fullScreenWindows().isEmpty(); }, 15s)) << app->output().toStdString();
    expectOverlayShows(before);
}

TEST_F(WaylandDesktopTest, WithoutXWaylandTheOverlayIsANativeFullScreenWindowThatEscapeCloses)
{
    WaylandDesktop::Options options;
    options.xwayland = false;
    ASSERT_NO_FATAL_FAILURE(launch(options));
    const QList<QImage> before = grabOutputs();

    ASSERT_TRUE(openOverlay()) << windowsText() << app->output().toStdString() << desktop->logs().toStdString();
    expectOverlayShows(before);
    EXPECT_EQ(fullScreenWindows().value(0).shell, QStringLiteral("xdg_shell"));
    desktop->screenshot(QStringLiteral("wayland-native-overlay"));

    // The command passed its activation token on: the overlay has the
    // keyboard, and Escape ends the capture.
    desktop->keys({QStringLiteral("-k"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return fullScreenWindows().isEmpty(); }, 10s))
        << windowsText() << app->output().toStdString();
    EXPECT_TRUE(app->isRunning());
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs-multipart").empty());
}


TEST_F(WaylandDesktopTest, AnAlertThatIsUpKeepsOutOfTheOverlaysWay)
{
    ASSERT_NO_FATAL_FAILURE(launch({}));
    const DesktopRun run = [&](const QString &program, const QStringList &arguments) {
        return desktop->run(program, arguments);
    };
    const QRect screen = desktop->outputs().value(0).second;
    // The application's windows on XWayland but the overlay.
    const auto windows = [&] {
        QList<XWindow> list = xWindowsOf(run, app->pid());
        list.removeIf([&](const XWindow &window) { return window.rect == screen; });
        return list;
    };
    AlertOverOverlaySteps steps;
    steps.run = run;
    steps.pressCapture = [&] {
        desktop->keys(kCaptureKeys);
        return waitUntil([&] { return desktop->commandsRunning(QStringLiteral("--capture")) == 0; }, 30s);
    };
    steps.visibleWindows = [&] { return int(windows().size()); };
    steps.overlayShown = [&] { return !fullScreenWindows().isEmpty(); };
    steps.drag = [&](const QPoint &from, const QPoint &to) { desktop->drag(from, to); };
    // wlr's screenshot portal takes captures whatever the permission store
    // holds: the alert comes another way.
    steps.openAlert = [&] { return openUpdatesCheckAlert(run, desktop->executable(), windows); };
    const QString failure = alertStepsAsideForTheOverlay(steps, service, steps.visibleWindows(), QRect(200, 200, 220, 120));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n"
                                   << windowsText() << app->output().toStdString() << desktop->logs().toStdString();
    desktop->screenshot(QStringLiteral("wayland-alert-after-capture"));
}

TEST_F(WaylandDesktopTest, TheSignOutWarningStandsAboveThePopover)
{
    ASSERT_NO_FATAL_FAILURE(launch({}));
    const DesktopRun run = [&](const QString &program, const QStringList &arguments) {
        return desktop->run(program, arguments);
    };
    AlertOverPopoverSteps steps;
    steps.run = run;
    steps.executable = desktop->executable();
    steps.windows = [&] { return xWindowsOf(run, app->pid()); };
    steps.grab = [&] { return desktop->grab(desktop->outputs().value(0).first); };
    const QString failure = warningStandsAboveThePopover(
        steps, service, [&](const QString &name) { desktop->screenshot(QStringLiteral("wayland-") + name); });
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n"
                                   << windowsText() << app->output().toStdString() << desktop->logs().toStdString();
}

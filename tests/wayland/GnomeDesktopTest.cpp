// The real application on a real GNOME desktop (GNOME Shell headless on
// Wayland with XWayland, GNOME's portals, the media keys' custom keybinding
// running "vantrel-troving-tool --capture", as the README tells GNOME
// users): no status area, so the application is an ordinary window that
// stays, with its notice a desktop notification; the keybinding opens the
// overlay over the desktop's pixels, a drag sends them, the answer is shown,
// an alert that is up keeps out of the overlay's way, and the open-app
// command brings the window back after its close button.
#include <gtest/gtest.h>

#include <QFile>

#include "support/AlertOverOverlay.h"
#include "support/ForeignWindow.h"
#include "support/GnomeDesktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::wayland;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const std::string kGnomeItem =
    R"json({"id":"svc-gnome-1","is_pending":false,"confidence":0.93,"latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)"})json";

class GnomeDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::AppProcess::executable().isEmpty())
            GTEST_SKIP() << "VTT_APP_EXECUTABLE is not set";
        if (!QFile::exists(QStringLiteral("/usr/bin/gnome-shell")))
            GTEST_SKIP() << "GNOME Shell is not installed (scripts/setup.sh installs it)";
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
        service.route("POST", "/v1/trovs-multipart", Response::json(kGnomeItem));
        gnome = std::make_unique<GnomeDesktop>(service.baseUrl());
        ASSERT_TRUE(gnome->ready()) << gnome->failure().toStdString();
        ASSERT_TRUE(gnome->desktop().storeAccessToken());
    }

    // The application signed in from an earlier run: without a status area
    // its window opens at start.
    void launch()
    {
        app = std::make_unique<WaylandApp>(gnome->desktop());
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(waitUntil([&] { return appWindow().has_value(); }, 60s)) << failureText();
    }

    // The application's window (the popover shown as an ordinary window).
    std::optional<XWindow> appWindow() const
    {
        for (const XWindow &window : gnome->windowsOf(app->pid()))
            if (window.rect.width() >= 400 && window.rect.size() != GnomeDesktop::size)
                return window;
        return std::nullopt;
    }

    int visibleWindows() const { return int(gnome->windowsOf(app->pid()).size()); }

    // XWayland's active window as the shell sets it (none while the shell
    // itself has the keyboard).
    quint64 activeWindow() const
    {
        const e2e::CommandResult active = gnome->desktop().run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        return active.exitCode == 0 ? active.output.trimmed().toULongLong() : 0;
    }

    // The overlay: a window of the application over the whole screen.
    bool overlayShown() const
    {
        for (const XWindow &window : gnome->windowsOf(app->pid()))
            if (window.rect == QRect(QPoint(0, 0), GnomeDesktop::size))
                return true;
        return false;
    }

    // Presses the keybinding; true once its command has handed its route on.
    bool pressCapture() const
    {
        gnome->pressCaptureBinding();
        return waitUntil([&] { return gnome->desktop().commandsRunning(QStringLiteral("--capture")) == 0; }, 30s);
    }

    bool pressCaptureUntilOverlay() const
    {
        for (int press = 0; press < 5; ++press) {
            pressCapture();
            if (waitUntil([&] { return overlayShown(); }, 10s))
                return true;
        }
        return false;
    }

    // The picture the recognition request carried.
    QImage sentPicture() const
    {
        const auto requests = service.requestsTo("POST", "/v1/trovs-multipart");
        if (requests.empty())
            return {};
        const auto *file = requests.front().part("file");
        return file ? QImage::fromData(QByteArray::fromStdString(file->content), "JPEG") : QImage();
    }

    std::string failureText() const
    {
        std::string text = "windows:";
        if (app)
            for (const XWindow &w : gnome->windowsOf(app->pid()))
                text += QStringLiteral(" [%1 %2,%3 %4x%5]")
                            .arg(w.name)
                            .arg(w.rect.x())
                            .arg(w.rect.y())
                            .arg(w.rect.width())
                            .arg(w.rect.height())
                            .toStdString();
        return text + "\n" + (app ? app->output().toStdString() : std::string()) + gnome->desktop().logs().toStdString();
    }

    LoopbackService service;
    std::unique_ptr<GnomeDesktop> gnome;
    std::unique_ptr<WaylandApp> app;
};

} // namespace

TEST_F(GnomeDesktopTest, TheWindowStaysItsNoticeIsANotificationAndOpenAppBringsItBackAfterItsCloseButton)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const XWindow window = *appWindow();
    // The notice comes a moment after the window, as a banner of the
    // shell's notifications at the top (not a window of its own).
    const QRect banner(400, 40, 480, 60);
    const QImage desktopThere = gnome->desktop().wallpaper(0).copy(banner);
    ASSERT_TRUE(waitUntil([&] { return meanDifference(gnome->grab().copy(banner), desktopThere) > 30; }, 20s))
        << "no banner; " << failureText();
    gnome->screenshot(QStringLiteral("gnome-no-status-area-window-and-notice"));
    EXPECT_EQ(visibleWindows(), 1) << failureText();
    EXPECT_FALSE(app->output().contains(QStringLiteral("notification not shown"))) << failureText();

    // The window with the frame the shell draws round it: a step on it
    // comes once it is the active window and steady, and is checked to
    // have acted. (The shell's overview leaves it the active window of
    // XWayland's, the window's keyboard going to the shell: the pictures
    // tell the overview.)
    const auto windowActive = [&] { return activeWindow() == window.id; };
    const ForeignWindow framed{windowActive, [&] {
                                   const std::optional<XWindow> now = appWindow();
                                   return now ? gnome->grab().copy(now->rect.adjusted(0, -40, 0, 0)) : QImage();
                               }};
    const QImage onDesktop = readyPicture(framed, 30s);
    ASSERT_FALSE(onDesktop.isNull()) << "the window is not the active one; " << failureText();

    // The focus goes to the shell (its overview, Super), and time passes:
    // the window stays, the only one.
    QString failure = pressUntilActed(framed, {QStringLiteral("Super (the overview)"), [&] { return gnome->keys({125}); },
                                               [&] {
                                                   const QImage now = readyPicture(framed, 2s);
                                                   return !now.isNull() && now != onDesktop;
                                               }});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "; " << failureText();
    gnome->screenshot(QStringLiteral("gnome-overview"));
    EXPECT_FALSE(waitUntil([&] { return !appWindow().has_value(); }, 10s)) << "the window went; " << failureText();
    EXPECT_EQ(visibleWindows(), 1) << failureText();

    // Escape leaves the overview, the window shows as before, and Alt+F4
    // (its frame's close button) hides it; the open-app command brings it
    // back.
    failure = pressUntilActed(framed, {QStringLiteral("Escape (leaving the overview)"), [&] { return gnome->keys({1}); },
                                       [&] {
                                           const QImage now = readyPicture(framed, 2s);
                                           return !now.isNull() && now.size() == onDesktop.size() &&
                                                  meanDifference(now, onDesktop) < 10;
                                       }});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "; " << failureText();
    failure = pressUntilActed(framed, {QStringLiteral("Alt+F4"), [&] { return gnome->keys({56, 62}); },
                                       [&] { return !appWindow().has_value(); }});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "; " << failureText();
    EXPECT_TRUE(app->isRunning());
    EXPECT_EQ(gnome->desktop().run(gnome->desktop().executable(), {QStringLiteral("--open-app")}, 30s).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return appWindow().has_value(); }, 15s)) << failureText();
}

TEST_F(GnomeDesktopTest, TheKeybindingOpensTheOverlayOverTheDesktopsPixelsADragSendsThemAndTheAnswerIsShown)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // The notice is up (a banner of the shell's at the top, no window of
    // ours, above every window) as the capture starts.
    const QRect banner(400, 40, 480, 60);
    const QImage desktopThere = gnome->desktop().wallpaper(0).copy(banner);
    ASSERT_TRUE(waitUntil([&] { return meanDifference(gnome->grab().copy(banner), desktopThere) > 30; }, 20s))
        << "no banner; " << failureText();
    ASSERT_TRUE(pressCaptureUntilOverlay()) << failureText();
    const QImage overlay = gnome->grab();
    gnome->screenshot(QStringLiteral("gnome-selection-overlay"));
    // The overlay shows the desktop's pixels, dimmed.
    EXPECT_GT(likeness(overlay.copy(0, 120, 1280, 680), gnome->desktop().wallpaper(0).copy(0, 120, 1280, 680)), 0.9)
        << "the overlay does not show the desktop";

    // The drag starts where the banner was: the banner is gone (withdrawn
    // while the overlay is up), so the press reaches the overlay. Below the
    // banner's place the picture is the desktop's.
    const QRect region(QPoint(420, 50), QPoint(700, 330));
    ASSERT_TRUE(gnome->drag(region.topLeft(), region.bottomRight()));
    ASSERT_TRUE(waitUntil([&] { return !sentPicture().isNull(); }, 20s)) << "the drag did not reach the overlay; "
                                                                        << failureText();
    const QImage sent = sentPicture();
    EXPECT_NEAR(sent.width(), region.width(), 4);
    const QRect belowBanner = region.adjusted(0, banner.bottom() + 20 - region.top(), 0, 0);
    EXPECT_LT(meanDifference(sent.copy(belowBanner.translated(-region.topLeft())),
                             gnome->desktop().wallpaper(0).copy(belowBanner)),
              25)
        << "the capture is not the desktop's picture";

    // The answer in the application's window, its LaTeX copied (read from
    // XWayland's clipboard, where the application runs).
    EXPECT_TRUE(waitUntil(
        [&] {
            return appWindow().has_value() &&
                   gnome->desktop()
                       .run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})
                       .output.contains("x^{2}+y^{2}=z^{2}");
        },
        60s))
        << failureText();
    gnome->screenshot(QStringLiteral("gnome-result"));
}

TEST_F(GnomeDesktopTest, AnAlertThatIsUpKeepsOutOfTheOverlaysWay)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    AlertOverOverlaySteps steps;
    steps.run = [&](const QString &program, const QStringList &arguments) {
        return gnome->desktop().run(program, arguments);
    };
    steps.pressCapture = [&] { return pressCapture(); };
    steps.visibleWindows = [&] { return visibleWindows(); };
    steps.overlayShown = [&] { return overlayShown(); };
    steps.drag = [&](const QPoint &from, const QPoint &to) { gnome->drag(from, to); };
    const QString failure = alertStepsAsideForTheOverlay(steps, service, visibleWindows(), QRect(200, 200, 220, 120));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << failureText();
    gnome->screenshot(QStringLiteral("gnome-alert-after-capture"));
}

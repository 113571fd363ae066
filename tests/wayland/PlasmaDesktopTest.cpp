// The real application on a real KDE Plasma 5.27 desktop (KWin with
// XWayland, plasmashell's tray, KWin's kglobalaccel, KDE's portal back end):
// its status item in the tray, its four shortcuts bound in kglobalaccel
// through the GlobalShortcuts portal with their triggers, the capture
// shortcut pressed (through KWin's fake input) opening the selection
// overlay over the desktop's own pixels, a drag uploading them, the answer
// shown, clicks on the tray icon closing it and the popover, a trigger the
// person changes in kglobalaccel kept over a restart, the capture through
// Plasma's screenshot dialog where the request without it fails, and an
// alert that is up keeping out of the overlay's way.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <functional>

#include "support/AlertOverOverlay.h"
#include "support/AlertOverPopover.h"
#include "support/ForeignWindow.h"
#include "support/LoopbackService.h"
#include "support/PlasmaSession.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::wayland;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const std::string kItem =
    R"json({"id":"svc-plasma-1","is_pending":false,"confidence":0.93,"latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)"})json";

// Qt's key codes, as kglobalaccel keeps them.
constexpr int kCtrl = 0x04000000, kMeta = 0x10000000, kAlt = 0x08000000;
// Linux input codes, as KWin's fake input takes them.
constexpr int kLeftCtrl = 29, kLeftMeta = 125, kLeftAlt = 56, kKeyM = 50, kKeyC = 46;

// What the selection overlay's dimming makes of a colour (white 0.4 at 35 %).
QRgb dimmed(QRgb colour)
{
    const auto mix = [](int c) { return int(c * 0.65 + 0.4 * 255 * 0.35); };
    return qRgb(mix(qRed(colour)), mix(qGreen(colour)), mix(qBlue(colour)));
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The leftmost item of plasmashell's tray, the application's own icon while
// it is the only application there: the first dark glyph right of the task
// manager's part of the panel, to the gap after it.
QRect trayIcon(const QImage &desktop)
{
    const auto darkColumn = [&](int x) {
        for (int y = 764; y < 792; ++y)
            if (qGray(desktop.pixel(x, y)) < 110)
                return true;
        return false;
    };
    int left = 400;
    while (left < 1130 && !darkColumn(left))
        ++left;
    if (left >= 1130)
        return {};
    int right = left, gap = 0;
    for (int x = left; x < 1130 && gap < 4; ++x) {
        if (darkColumn(x)) {
            right = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return QRect(QPoint(left, 766), QPoint(right, 790));
}

class PlasmaDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::AppProcess::executable().isEmpty())
            GTEST_SKIP() << "VTT_APP_EXECUTABLE is not set";
        if (qEnvironmentVariableIsEmpty("VTT_PLASMA_FAKE_INPUT"))
            GTEST_SKIP() << "the Plasma tools are not built (no wayland-scanner or plasma-wayland-protocols)";
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
        service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
        session = std::make_unique<PlasmaSession>(service.baseUrl());
        ASSERT_TRUE(session->ready()) << session->failure().toStdString();
        ASSERT_TRUE(session->storeAccessToken());
    }

    // The application, signed in from an earlier run, its status item
    // registered with the tray's watcher.
    void startApp()
    {
        app = std::make_unique<PlasmaApp>(*session);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(waitUntil([&] { return !session->statusItems().isEmpty(); }, 30s))
            << app->output().toStdString() << session->logs().toStdString();
    }

    QList<KWinWindow> appWindows() const
    {
        QList<KWinWindow> list = session->windows();
        list.removeIf([&](const KWinWindow &window) { return window.pid != app->pid(); });
        return list;
    }
    bool overlayShown() const
    {
        for (const KWinWindow &window : appWindows())
            if (window.frame == QRect(QPoint(0, 0), PlasmaSession::size))
                return true;
        return false;
    }
    // The popover or the result window: a window of ours of some size that
    // is not the overlay.
    std::optional<KWinWindow> popoverWindow() const
    {
        for (const KWinWindow &window : appWindows())
            if (window.frame.width() >= 300 && window.frame.size() != PlasmaSession::size)
                return window;
        return std::nullopt;
    }
    std::optional<QRect> popover() const
    {
        if (const std::optional<KWinWindow> window = popoverWindow())
            return window->frame;
        return std::nullopt;
    }
    std::string windowsText() const
    {
        std::string text = "windows:";
        for (const KWinWindow &w : session->windows())
            text += QStringLiteral(" [%1 %2 pid %3 %4,%5 %6x%7]")
                        .arg(w.caption, w.resourceClass)
                        .arg(w.pid)
                        .arg(w.frame.x())
                        .arg(w.frame.y())
                        .arg(w.frame.width())
                        .arg(w.frame.height())
                        .toStdString();
        return text;
    }

    // Presses the capture shortcut until the overlay is up. A press the
    // application misses (before its portal session is made) starts
    // nothing; another comes only once the overlay has had its time.
    bool pressCaptureUntilOverlay(const QList<int> &keys) const
    {
        for (int press = 0; press < 4; ++press) {
            session->chord(keys);
            if (waitUntil([&] { return overlayShown(); }, 15s))
                return true;
        }
        return false;
    }

    // The picture the recognition request carried.
    QImage sentPicture() const
    {
        if (!waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 20s))
            return {};
        const auto requests = service.requestsTo("POST", "/v1/trovs-multipart");
        const auto *file = requests.back().part("file");
        if (!file)
            std::printf("the recognition request has no file part (%zu parts)\n", requests.back().parts.size());
        return file ? QImage::fromData(QByteArray::fromStdString(file->content)) : QImage();
    }

    LoopbackService service;
    std::unique_ptr<PlasmaSession> session;
    std::unique_ptr<PlasmaApp> app;
};

} // namespace

TEST_F(PlasmaDesktopTest, TheTrayTheFourShortcutsACaptureOfTheDesktopsPixelsAndTrayClicksClosingTheAnswerAndThePopover)
{
    // plasmashell paints its wallpaper a moment after it answers.
    QImage before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = session->grab();
            return !before.isNull() && near(before.pixel(200, 150), PlasmaSession::wallpaper, 2);
        },
        30s))
        << "the desktop does not show its wallpaper" << session->logs().toStdString();
    ASSERT_NO_FATAL_FAILURE(startApp());

    // The four shortcuts in kglobalaccel, under the portal session's
    // component, with the application's preferred triggers.
    const struct {
        const char *action;
        int key;
    } shortcuts[] = {{"capture", kCtrl | kMeta | Qt::Key_M},
                     {"latex-editor", kCtrl | kMeta | Qt::Key_L},
                     {"markdown-editor", kCtrl | kMeta | Qt::Key_N},
                     {"open-app", kCtrl | kMeta | Qt::Key_O}};
    for (const auto &shortcut : shortcuts) {
        EXPECT_TRUE(waitUntil([&] { return session->globalShortcut(QString::fromLatin1(shortcut.action)) ==
                                           QList<int>{shortcut.key}; },
                              30s))
            << shortcut.action << ": " << ::testing::PrintToString(session->globalShortcut(QString::fromLatin1(shortcut.action)))
            << app->output().toStdString();
        std::printf("kglobalaccel %s: %s\n", shortcut.action,
                    ::testing::PrintToString(session->globalShortcut(QString::fromLatin1(shortcut.action))).c_str());
    }

    // The icon in plasmashell's tray.
    QRect icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = trayIcon(session->grab())).isValid(); }, 30s)) << "no icon in the tray";

    // Ctrl+Super+M, as KWin sees it pressed.
    ASSERT_TRUE(pressCaptureUntilOverlay({kLeftCtrl, kLeftMeta, kKeyM}))
        << windowsText() << app->output().toStdString() << session->logs().toStdString();
    // The overlay shows the desktop's own pixels under its dimming.
    ASSERT_TRUE(waitUntil([&] { return near(session->grab().pixel(200, 150), dimmed(PlasmaSession::wallpaper), 6); }, 10s))
        << "the overlay shows " << std::hex << session->grab().pixel(200, 150) << app->output().toStdString();
    session->screenshot(QStringLiteral("plasma-selection-overlay"));

    const QRect region(QPoint(300, 200), QPoint(520, 330));
    ASSERT_TRUE(session->drag(region.topLeft(), region.bottomRight()));
    const QImage sent = sentPicture();
    ASSERT_FALSE(sent.isNull()) << app->output().toStdString();
    EXPECT_NEAR(sent.width(), region.width(), 4);
    EXPECT_TRUE(near(sent.pixel(sent.width() / 2, sent.height() / 2), PlasmaSession::wallpaper, 8))
        << "the capture is not the desktop's picture: " << std::hex << sent.pixel(sent.width() / 2, sent.height() / 2);

    // The answer, rendered under the result window's tabs.
    std::optional<QRect> result;
    ASSERT_TRUE(waitUntil(
        [&] {
            result = popover();
            if (!result)
                return false;
            const QImage picture = session->grab();
            int dark = 0;
            for (int y = result->y() + 90; y < result->y() + 170; ++y)
                for (int x = result->x() + 20; x < result->right() - 20; ++x)
                    if (picture.valid(x, y) && qGray(picture.pixel(x, y)) < 80)
                        ++dark;
            return dark > 100;
        },
        40s))
        << windowsText() << app->output().toStdString();
    session->screenshot(QStringLiteral("plasma-result"));
    // It hangs from the panel at the bottom, over the tray's end (the
    // status notifier item says nowhere where its icon is), and it is no
    // task: neither the task manager nor the pager lists it.
    const std::optional<KWinWindow> shown = popoverWindow();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->frame.bottom() < icon.top() && icon.top() - shown->frame.bottom() < 40 &&
                shown->frame.right() >= icon.left())
        << "the popover at " << shown->frame.x() << "," << shown->frame.y() << " " << shown->frame.width() << "x"
        << shown->frame.height() << ", the icon at " << icon.x() << "," << icon.y();
    for (const KWinWindow &window : appWindows())
        EXPECT_TRUE(window.skipTaskbar && window.skipPager)
            << window.frame.width() << "x" << window.frame.height() << " is listed; " << windowsText();

    // Clicks on the tray icon: one while the answer is open closes it, and
    // it stays closed (the click is no focus loss that the status item's
    // activation then undoes); the next opens the popover, the next closes
    // it again. So also for a slow click, the button held longer than the
    // popover waits for the focus to settle (Plasma's tray takes no focus
    // on the press), but not as long as a press-and-hold (0.8 s), which is
    // no click. (The clipboard's item came with the copied answer: ours is
    // found again.)
    ASSERT_TRUE((icon = trayIcon(session->grab())).isValid());
    const struct {
        std::chrono::milliseconds hold;
        bool opens;
    } clicks[] = {{0ms, false}, {0ms, true}, {0ms, false}, {0ms, true}, {500ms, false}};
    for (const auto &click : clicks) {
        ASSERT_TRUE(session->click(icon.center(), click.hold));
        ASSERT_TRUE(waitUntil([&] { return popover().has_value() == click.opens; }, 10s))
            << (click.opens ? "not opened; " : "not closed; ") << windowsText() << app->output().toStdString();
        if (!click.opens) {
            EXPECT_FALSE(waitUntil([&] { return popover().has_value(); }, 2s)) << "opened again; " << windowsText();
        }
    }
}

namespace {

// Linux input codes of the dialog's keys.
constexpr int kEscape = 1, kTab = 15, kEnter = 28, kLeftShift = 42, kSpace = 57;

// Plasma's screenshot dialog (KDE's portal back end), when it is up; by its
// title, since a back end the bus starts again may come up on XWayland.
std::optional<KWinWindow> screenshotDialogWindow(const PlasmaSession &session)
{
    for (const KWinWindow &window : session.windows())
        if (window.caption.startsWith(QStringLiteral("Request screenshot")))
            return window;
    return std::nullopt;
}
std::optional<QRect> screenshotDialog(const PlasmaSession &session)
{
    if (const std::optional<KWinWindow> window = screenshotDialogWindow(session))
        return window->frame;
    return std::nullopt;
}

ForeignWindow screenshotDialogKeys(const PlasmaSession &session)
{
    return {[&session] {
                const std::optional<KWinWindow> window = screenshotDialogWindow(session);
                return window && window->active;
            },
            [&session] {
                const std::optional<KWinWindow> window = screenshotDialogWindow(session);
                return window ? session.grab().copy(window->frame) : QImage();
            }};
}

// The dialog's keys (a Plasma SystemDialog: its content's Escape rejects,
// Return accepts while Save, the Ok button, is enabled, which it is once a
// picture is in): Escape cancels.
QString cancelScreenshotDialog(const PlasmaSession &session)
{
    return pressUntilActed(screenshotDialogKeys(session),
                           {QStringLiteral("Escape (Cancel)"), [&] { return session.chord({kEscape}); },
                            [&] { return !screenshotDialog(session).has_value(); }});
}

// Whether the keyboard focus is on the last button of the dialog's footer,
// which is Take (the dialog's own action comes after its standard buttons):
// the rightmost button outline in the footer's row is the focus frame, in
// Breeze's highlight colour (a plain outline is grey).
bool lastFooterButtonFocused(const QImage &dialog)
{
    const auto highlight = [](QRgb c) { return std::abs(qRed(c) - 0x3d) < 40 && std::abs(qGreen(c) - 0xae) < 40 &&
                                               std::abs(qBlue(c) - 0xe9) < 40; };
    const int top = dialog.height() - 60, bottom = dialog.height() - 5;
    const auto drawn = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (qGray(dialog.pixel(x, y)) < 215)
                return true;
        return false;
    };
    // Inside the window's outline, from the right: the first column with an
    // outline and the two after it (a rounded corner is blended).
    int x = dialog.width() - 5;
    while (x > dialog.width() / 2 && !drawn(x))
        --x;
    for (int column = x; column > x - 3 && column > 0; --column)
        for (int y = top; y < bottom; ++y)
            if (highlight(dialog.pixel(column, y)))
                return true;
    return false;
}

// Answers Plasma's screenshot dialog as a person does with its keys: Take
// (the whole desktop, the dialog's first choice), then Save once the
// preview is in. Take is an action's button with no key of its own (the
// desktop style gives the footer's buttons no mnemonics): Shift+Tab moves
// the focus back along the dialog's controls to it, and Space presses it;
// Return is Save.
QString takeAndSave(const PlasmaSession &session)
{
    const ForeignWindow dialog = screenshotDialogKeys(session);
    QImage before = readyPicture(dialog, 30s);
    if (before.isNull())
        return QStringLiteral("the screenshot dialog is not up and steady as the active window");
    // Its controls (the area, the delay, two check boxes, three buttons)
    // twice round at most.
    for (int step = 0; step < 14 && !lastFooterButtonFocused(before); ++step) {
        const QString moved = pressUntilActed(
            dialog, {QStringLiteral("Shift+Tab"), [&] { return session.chord({kLeftShift, kTab}); }, [&] {
                         const QImage now = readyPicture(dialog, 2s);
                         return !now.isNull() && now != before;
                     }});
        if (!moved.isEmpty())
            return moved;
        before = readyPicture(dialog, 10s);
    }
    if (!lastFooterButtonFocused(before))
        return QStringLiteral("Shift+Tab does not reach Take");
    session.screenshot(QStringLiteral("plasma-screenshot-dialog-take"));
    // Take has acted once the preview is in, above the footer (where the
    // focus frame leaves Take at once): Save is enabled with it.
    const auto aboveFooter = [](const QImage &picture) { return picture.copy(0, 0, picture.width(), picture.height() - 60); };
    const QString taken = pressUntilActed(
        dialog, {QStringLiteral("Space (Take)"), [&] { return session.chord({kSpace}); }, [&] {
                     const QImage preview = readyPicture(dialog, 2s);
                     return !preview.isNull() && aboveFooter(preview) != aboveFooter(before);
                 }});
    if (!taken.isEmpty())
        return taken;
    session.screenshot(QStringLiteral("plasma-screenshot-dialog-save"));
    return pressUntilActed(dialog, {QStringLiteral("Return (Save)"), [&] { return session.chord({kEnter}); },
                                    [&] { return !screenshotDialog(session).has_value(); }});
}

} // namespace

TEST_F(PlasmaDesktopTest, ATriggerChangedInKGlobalAccelOutlivesARestartAndPlasmasDialogStandsInForAFailingRequest)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const int ctrlSuperM = kCtrl | kMeta | Qt::Key_M, superAltC = kMeta | kAlt | Qt::Key_C;
    ASSERT_TRUE(waitUntil([&] { return session->globalShortcut(QStringLiteral("capture")) == QList<int>{ctrlSuperM}; }, 30s))
        << app->output().toStdString();

    // The person gives the capture Super+Alt+C, as System Settings does.
    ASSERT_TRUE(session->setGlobalShortcut(QStringLiteral("capture"), superAltC));
    std::printf("kglobalaccel capture before the restart: %s\n",
                ::testing::PrintToString(session->globalShortcut(QStringLiteral("capture"))).c_str());
    app->stop();
    ASSERT_NO_FATAL_FAILURE(startApp());
    // The restarted application's session has the same component: the
    // person's trigger stays, and it captures.
    ASSERT_TRUE(pressCaptureUntilOverlay({kLeftMeta, kLeftAlt, kKeyC})) << windowsText() << app->output().toStdString();
    for (const char *action : {"capture", "latex-editor", "markdown-editor", "open-app"})
        std::printf("kglobalaccel %s after the restart: %s\n", action,
                    ::testing::PrintToString(session->globalShortcut(QString::fromLatin1(action))).c_str());
    EXPECT_EQ(session->globalShortcut(QStringLiteral("capture")), QList<int>{superAltC});
    EXPECT_EQ(session->globalShortcut(QStringLiteral("open-app")), QList<int>{kCtrl | kMeta | Qt::Key_O});
    ASSERT_TRUE(session->chord({1})); // Escape
    ASSERT_TRUE(waitUntil([&] { return !overlayShown(); }, 10s)) << windowsText();

    // Without a Pictures folder KDE's portal back end cannot keep the
    // picture and fails the request without its dialog (answer 1, as a
    // cancel would be): the application does not take that as a refusal
    // but asks with Plasma's dialog. The person closes it: the capture
    // ends, nothing is shown.
    ASSERT_EQ(session->run(QStringLiteral("rmdir"), {session->home() + QStringLiteral("/Pictures")}).exitCode, 0);
    ASSERT_TRUE(session->chord({kLeftMeta, kLeftAlt, kKeyC}));
    ASSERT_TRUE(waitUntilReady(screenshotDialogKeys(*session), 30s)) << windowsText() << session->logs().toStdString();
    session->screenshot(QStringLiteral("plasma-screenshot-dialog"));
    const QString cancelled = cancelScreenshotDialog(*session);
    ASSERT_TRUE(cancelled.isEmpty()) << cancelled.toStdString() << windowsText();
    EXPECT_FALSE(waitUntil([&] { return overlayShown() || popover().has_value(); }, 2s)) << windowsText();

    // With the folder back, this run asks with the dialog at once (it
    // remembers that the request without it fails here); the whole desktop
    // taken there is the overlay's picture.
    ASSERT_EQ(session->run(QStringLiteral("mkdir"), {session->home() + QStringLiteral("/Pictures")}).exitCode, 0);
    // KDE's back end now and then leaves the bus on the dialog that follows
    // a closed one (the front end answers 2: "recipient disconnected"); the
    // bus starts it again for the next capture, which is then tried once
    // more, through the capture command: the shortcuts' session went with
    // that back end.
    const auto backEndLosses = [&] {
        QFile log(session->folder() + QStringLiteral("/log/portal.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("recipient disconnected") : 0;
    };
    bool dimmedDesktop = false;
    for (int attempt = 0; attempt < 3 && !dimmedDesktop; ++attempt) {
        const qsizetype losses = backEndLosses();
        if (attempt == 0)
            ASSERT_TRUE(session->chord({kLeftMeta, kLeftAlt, kKeyC}));
        else
            ASSERT_EQ(session->run(session->executable(), {QStringLiteral("--capture")}).exitCode, 0);
        const QString answered = takeAndSave(*session);
        if (!answered.isEmpty())
            std::printf("the screenshot dialog: %s\n", qPrintable(answered));
        dimmedDesktop = answered.isEmpty() && waitUntil([&] {
            return near(session->grab().pixel(200, 150), dimmed(PlasmaSession::wallpaper), 6);
        }, 20s);
        if (!dimmedDesktop && backEndLosses() == losses)
            break; // not the back end's doing
        if (!dimmedDesktop) // its answer 2 reached the application as a capture error, shown a moment
            waitUntil([&] { return !screenshotDialog(*session); }, 10s);
    }
    session->screenshot(QStringLiteral("plasma-overlay-from-dialog"));
    EXPECT_TRUE(dimmedDesktop) << std::hex << session->grab().pixel(200, 150) << windowsText()
                               << session->logs().toStdString();
}

TEST_F(PlasmaDesktopTest, AnAlertThatIsUpKeepsOutOfTheOverlaysWay)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const DesktopRun run = [&](const QString &program, const QStringList &arguments) {
        return session->run(program, arguments);
    };
    // The application's windows on XWayland but the overlay.
    const auto windows = [&] {
        QList<XWindow> list = xWindowsOf(run, app->pid());
        list.removeIf([&](const XWindow &window) { return window.rect == QRect(QPoint(0, 0), PlasmaSession::size); });
        return list;
    };
    AlertOverOverlaySteps steps;
    steps.run = run;
    // Ctrl+Super+M, as KWin sees it pressed.
    steps.pressCapture = [&] { return session->chord({kLeftCtrl, kLeftMeta, kKeyM}); };
    steps.visibleWindows = [&] { return int(windows().size()); };
    steps.overlayShown = [&] { return overlayShown(); };
    // KWin lists the overlay before its first frame is on screen; a drag
    // made before that reached nothing once in 20 runs on a busy machine
    // (the overlay's own case drags only once it sees the dimmed picture).
    steps.overlayDrawn = [&] { return near(session->grab().pixel(200, 150), dimmed(PlasmaSession::wallpaper), 6); };
    steps.drag = [&](const QPoint &from, const QPoint &to) { session->drag(from, to); };
    steps.openAlert = [&] { return openUpdatesCheckAlert(run, session->executable(), windows); };
    const QString failure = alertStepsAsideForTheOverlay(steps, service, steps.visibleWindows(), QRect(300, 200, 220, 130));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n"
                                   << windowsText() << app->output().toStdString() << session->logs().toStdString();
    session->screenshot(QStringLiteral("plasma-alert-after-capture"));
}

TEST_F(PlasmaDesktopTest, TheSignOutWarningStandsAboveThePopover)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const DesktopRun run = [&](const QString &program, const QStringList &arguments) {
        return session->run(program, arguments);
    };
    AlertOverPopoverSteps steps;
    steps.run = run;
    steps.executable = session->executable();
    steps.windows = [&] { return xWindowsOf(run, app->pid()); };
    steps.grab = [&] { return session->grab(); };
    const QString failure = warningStandsAboveThePopover(
        steps, service, [&](const QString &name) { session->screenshot(QStringLiteral("plasma-") + name); });
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n"
                                   << windowsText() << app->output().toStdString() << session->logs().toStdString();
}

// The popover under the tray icon on the real application: it grows with
// its content within the screen and a list longer than its room scrolls
// (the wheel, the scroll bar, Up and Down), on a 1000 and an 800 pixel high
// screen; a click on the icon toggles it; the icon looks disabled while a
// recognition runs; Escape closes it but not in the editor's text; opened
// again it has the keyboard; a quit lets the web pages go before their
// profile.
#include <QImage>

#include "support/ExportScreens.h"
#include "support/Fixture.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

const std::string kPopoverFormula = R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json";
// Twelve lines of a display formula: taller than the OCR tab's room for it.
const std::string kPopoverTallFormula =
    R"json("latex":"\\begin{array}{l} a_{1} \\\\ a_{2} \\\\ a_{3} \\\\ a_{4} \\\\ a_{5} \\\\ a_{6} \\\\ a_{7} \\\\ a_{8} \\\\ a_{9} \\\\ a_{10} \\\\ a_{11} \\\\ a_{12} \\end{array}",)json"
    R"json("text":"\\[\\begin{array}{l} a_{1} \\\\ a_{2} \\\\ a_{3} \\\\ a_{4} \\\\ a_{5} \\\\ a_{6} \\\\ a_{7} \\\\ a_{8} \\\\ a_{9} \\\\ a_{10} \\\\ a_{11} \\\\ a_{12} \\end{array}\\]")json";

// A selected row whole on screen: a band of the selection's blue at least
// 20 high inside the window.
bool popoverSelectionVisible(const QImage &screen, const QRect &window)
{
    const QList<int> rows = selectedRowLines(screen, window);
    return rows.size() >= 20 && rows.first() > window.top() && rows.last() < window.bottom();
}

class PopoverOnScreens : public SignedInEndToEndTest, public ::testing::WithParamInterface<QSize> {
protected:
    PopoverOnScreens() : SignedInEndToEndTest(Desktop::Options{true, GetParam()}) {}

    QString shotName(const char *what) const
    {
        return QStringLiteral("e2e-popover-%1-%2x%3").arg(QLatin1String(what)).arg(GetParam().width()).arg(GetParam().height());
    }

    // The result window once it stopped changing, checked to lie on the screen.
    QRect settledWindow(const AppProcess &app)
    {
        desktop.waitUntilQuiet();
        const std::optional<QRect> window = resultWindow(desktop, app);
        EXPECT_TRUE(window.has_value());
        if (!window)
            return {};
        EXPECT_GE(window->top(), 0);
        EXPECT_LE(window->bottom(), GetParam().height() - 1) << "the popover runs off the screen";
        return *window;
    }

    // Presses Down until the clipboard holds what `done` looks for (at most
    // `presses` times); after each press, waits for the clipboard to change
    // (when the row copies) and for the screen to settle, and checks that
    // the selected row is in sight. False when `done` was never met.
    bool walkDownTo(const AppProcess &app, const std::function<bool(const QByteArray &)> &done, int presses,
                    const char *what)
    {
        for (int press = 1; press <= presses; ++press) {
            const QByteArray before = clipboardBytes(desktop, QStringLiteral("UTF8_STRING"));
            desktop.key(QStringLiteral("Down"));
            QByteArray now;
            waitUntil([&] { return (now = clipboardBytes(desktop, QStringLiteral("UTF8_STRING"))) != before; }, 5s);
            const QRect window = settledWindow(app);
            EXPECT_TRUE(popoverSelectionVisible(desktop.grab(), window))
                << what << ": the row after " << press << " presses of Down is out of sight";
            if (done(now))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_P(PopoverOnScreens, ListsOfTheResultTabsReachEveryRow)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::json(itemJson(service, "svc-tall", kPopoverTallFormula)),
                                        Response::json(itemJson(service, "svc-formula", kPopoverFormula))});
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);

    // A tall formula: the OCR tab takes the room it may give the rendering,
    // and its four LaTeX rows stay in sight as Down goes through them.
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("a_{12}")); }, 30s))
        << app.output().toStdString();
    QRect window = settledWindow(app);
    EXPECT_TRUE(popoverSelectionVisible(desktop.grab(), window)) << "the first LaTeX row is out of sight";
    EXPECT_TRUE(walkDownTo(
        app, [](const QByteArray &copied) { return copied.startsWith("\\begin{equation}"); }, 3, "OCR tab"));
    desktop.screenshot(shotName("ocr-tall-formula"));

    // A formula's Data tab: DOCX, MathML (MS Word), MathML, AsciiMath and
    // SVG under their headers; each row in sight as Down reaches it.
    ASSERT_TRUE(capture(desktop, app, service, 1)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("x^{2}+y^{2}=z^{2}")); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    window = settledWindow(app);
    desktop.key(QStringLiteral("shift+Down"));
    window = settledWindow(app);
    EXPECT_TRUE(popoverSelectionVisible(desktop.grab(), window)) << "the Data tab's selected row is out of sight";
    desktop.screenshot(shotName("data-tab-top"));

    // Where the list is longer than its room, the wheel over it scrolls it.
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(window.center().x()),
                 QString::number(window.bottom() - 60)});
    settledWindow(app);
    const QImage top = desktop.grab().copy(window);
    for (int notch = 0; notch < 6; ++notch)
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
    settledWindow(app);
    const QImage wheeled = desktop.grab().copy(window);
    const bool listScrolls = GetParam().height() < 1000;
    if (listScrolls) {
        EXPECT_NE(wheeled, top) << "the wheel does not scroll the Data tab's list";
    }
    desktop.screenshot(shotName("data-tab-wheeled"));
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("500")});

    EXPECT_TRUE(walkDownTo(
        app, [](const QByteArray &copied) { return copied.startsWith("<svg "); }, 5, "Data tab"));
    desktop.screenshot(shotName("data-tab-last-row"));
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Screens, PopoverOnScreens, ::testing::Values(QSize(1600, 1000), QSize(1600, 800)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return "Height" + std::to_string(info.param.height());
                         });

using PopoverTrayIcon = SignedInEndToEndTest;

// A press on the tray icon is no click elsewhere: the click toggles the
// popover, closing it when it is open (it used to close on the press and
// open again at once on the click).
TEST_F(PopoverTrayIcon, AClickOnTheIconTogglesThePopover)
{
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        desktop.click(icon.center());
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
        desktop.waitUntilQuiet();
        if (round == 0)
            desktop.screenshot(QStringLiteral("e2e-popover-opened-from-icon"));
        desktop.click(icon.center());
        desktop.waitUntilQuiet();
        EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 5s)) << "the click on the icon left the popover open";
        desktop.waitUntilQuiet();
        EXPECT_TRUE(app.visibleWindows().isEmpty()) << "the popover opened again after the click on the icon";
    }
    EXPECT_TRUE(app.isRunning());
}

namespace {

// How far the tray icon's pixels on the screen lie from their mean grey,
// on average: its contrast against the status area, which a dimmed icon
// loses.
double popoverIconContrast(const Desktop &desktop, const QRect &icon)
{
    const QImage screen = desktop.grab().copy(icon);
    QList<int> greys;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            greys << qGray(screen.pixel(x, y));
    if (greys.isEmpty())
        return -1;
    double mean = 0;
    for (int grey : greys)
        mean += grey;
    mean /= greys.size();
    double spread = 0;
    for (int grey : greys)
        spread += std::abs(grey - mean);
    return spread / greys.size();
}

} // namespace

// While a recognition runs the tray icon cannot be clicked, and it looks
// it: dimmed until the answer is in, then as before.
TEST_F(PopoverTrayIcon, TheIconLooksDisabledWhileARecognitionRuns)
{
    routeOriginalImages(service);
    Response slow = Response::json(itemJson(service, "svc-slow", kPopoverFormula));
    slow.delay = 6s;
    service.route("POST", "/v1/trovs-multipart", slow);
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    const QImage enabled = desktop.grab().copy(icon);
    const double enabledContrast = popoverIconContrast(desktop, icon);

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return popoverIconContrast(desktop, icon) < enabledContrast * 0.6; }, 4s))
        << "the icon keeps its look while the recognition runs: contrast " << popoverIconContrast(desktop, icon)
        << " against " << enabledContrast;
    desktop.screenshot(QStringLiteral("e2e-popover-icon-while-recognising"));

    // The answer: the icon is itself again and the result shows.
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return desktop.grab().copy(icon) == enabled; }, 10s))
        << "the icon stays dimmed after the recognition: contrast " << popoverIconContrast(desktop, icon);
    EXPECT_TRUE(app.isRunning());
}

// Escape closes the popover that hangs from the tray icon, as a transient
// popover closes, but not while the editor's text has the keyboard: there
// it does nothing.
TEST_F(PopoverTrayIcon, EscapeClosesThePopoverButNotInTheEditorsText)
{
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 5s)) << "Escape left the popover open";

    // The editor (its hot key, grabbed a moment after the icon shows).
    bool opened = false;
    for (int press = 0; press < 10 && !opened; ++press) {
        desktop.key(QStringLiteral("ctrl+super+n"));
        opened = waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s);
    }
    ASSERT_TRUE(opened) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    const QImage empty = desktop.grab().copy(popover);
    desktop.type(QStringLiteral("a+b"));
    desktop.waitUntilQuiet();
    const QImage typed = desktop.grab().copy(popover);
    ASSERT_NE(typed, empty) << "the typing did not reach the editor";
    desktop.screenshot(QStringLiteral("e2e-popover-editor-typed"));
    desktop.key(QStringLiteral("Escape"));
    desktop.waitUntilQuiet();
    EXPECT_FALSE(app.visibleWindows().isEmpty()) << "Escape in the editor's text closed the popover";
    // The same picture, but for the caret's blink.
    const QImage after = desktop.grab().copy(popover);
    int changed = 0;
    for (int y = 0; y < std::min(after.height(), typed.height()); ++y)
        for (int x = 0; x < std::min(after.width(), typed.width()); ++x)
            changed += after.pixel(x, y) != typed.pixel(x, y);
    EXPECT_LT(changed, 60) << "Escape in the editor's text changed it";
    desktop.screenshot(QStringLiteral("e2e-popover-escape-in-editor"));
    EXPECT_TRUE(app.isRunning());
}

// Opened again from the tray icon, the popover lays the shown item out
// afresh when the screen changed since it was last opened (always the
// first time after a start), and it takes the keyboard with it: Down goes
// on to the next format at once.
TEST_F(PopoverTrayIcon, ReopenedOnAChangedScreenThePopoverHasTheKeyboard)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-formula", kPopoverFormula)));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("x^{2}+y^{2}=z^{2}"); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    desktop.waitUntilQuiet();

    // A click elsewhere closes it; the icon opens it again.
    desktop.click(QPoint(100, 600));
    ASSERT_TRUE(waitUntil([&] { return !resultWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 10s));
    desktop.waitUntilQuiet();
    const QString before = clipboard(desktop);
    desktop.key(QStringLiteral("Down"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) != before; }, 10s))
        << "Down in the reopened popover did nothing: " << clipboard(desktop).toStdString();
    desktop.screenshot(QStringLiteral("e2e-popover-reopened-keys"));
    EXPECT_TRUE(app.isRunning());
}

// A quit from the status menu once the web pages are up (the renderer's and
// the result window's): every page goes before the profile they share.
TEST_F(PopoverTrayIcon, AQuitReleasesTheWebPagesBeforeTheirProfile)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-formula", kPopoverFormula)));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("x^{2}")); }, 30s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    ASSERT_TRUE(resultWindow(desktop, app).has_value());
    const QRect window = *resultWindow(desktop, app);
    // Quit is the last entry of the status menu, at the right end of the bar.
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(QPoint(window.right() - 26, window.top() + 34));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForExit(30s)) << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(app.output().contains(QStringLiteral("Release of profile requested")))
        << app.output().toStdString();
}

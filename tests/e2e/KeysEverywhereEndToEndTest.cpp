// Keys and the clipboard at the edges, in the real application: under the
// delete question no tab's key acts; a picture still being drawn when
// another program copies leaves that program's text on the clipboard; and
// Ctrl+Q, the status menus' Quit key, quits from every window that has the
// keyboard.
#include "support/CanvasScreens.h"
#include "support/ExportScreens.h"
#include "support/Fixture.h"
#include "support/PreferencesWindow.h"
#include "support/ResultScreens.h"

namespace {

const std::string kEverywhereFormulaFields = R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json";
const QString kEverywhereFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");

bool everywhereHoldsPicture(const Desktop &desktop)
{
    return clipboardTargets(desktop).contains(QStringLiteral("image/png"));
}

} // namespace

using KeysEverywhereEndToEnd = SignedInEndToEndTest;

TEST_F(KeysEverywhereEndToEnd, NoTabKeyActsUnderTheQuestionAndALatePictureLeavesACopyMadeElsewhere)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-formula", kEverywhereFormulaFields)));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    // The OCR tab copies its first row; Up from there copies the rendered
    // picture, and from then on the tab's own Up and Down move between its
    // copy buttons.
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == kEverywhereFormula; }, 30s)) << app.output().toStdString();
    desktop.key(QStringLiteral("Up"));
    ASSERT_TRUE(waitUntil([&] { return everywhereHoldsPicture(desktop); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-picture-copied"));

    // Delete asks. Down and Up then copy nothing and change no tab: they
    // only go round the question's two buttons, which keep the keyboard;
    // Escape answers it and the window stays.
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("BackSpace")); });
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-question"));
    for (const char *key : {"Down", "Up", "Down"})
        desktop.key(QString::fromLatin1(key));
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-question-after-arrows"));
    EXPECT_TRUE(everywhereHoldsPicture(desktop)) << "an arrow copied under the question: " << clipboard(desktop).toStdString();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Escape")); });
    ASSERT_FALSE(app.visibleWindows().isEmpty()) << "Escape closed the popover with the question up";
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-question-closed"));
    // The keys are the tab's again: Down goes to the first row and copies it.
    desktop.key(QStringLiteral("Down"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == kEverywhereFormula; }, 30s)) << app.output().toStdString();

    // Up asks for the picture again, and another program copies before it
    // is drawn: its text stays, the picture is dropped.
    desktop.key(QStringLiteral("Up"));
    desktop.run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("printf 'copied elsewhere' | xclip -selection clipboard -i")}, 5s);
    settle(3s);
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-copied-elsewhere"));
    EXPECT_EQ(clipboard(desktop), QStringLiteral("copied elsewhere"));
    EXPECT_FALSE(everywhereHoldsPicture(desktop));
    EXPECT_TRUE(app.isRunning());
}

namespace {

// Ctrl+Q in the window that has the keyboard: the application quits as its
// menu's Quit does (exit status 0).
::testing::AssertionResult everywhereQuitsWithCtrlQ(const Desktop &desktop, AppProcess &app, const QString &where)
{
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-everywhere-quit-from-") + where);
    desktop.key(QStringLiteral("ctrl+q"));
    if (!app.waitForExit(20s))
        return ::testing::AssertionFailure() << where.toStdString() << ": still running\n" << app.output().toStdString();
    if (app.exitCode() != 0)
        return ::testing::AssertionFailure() << where.toStdString() << ": exit status " << app.exitCode();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(KeysEverywhereEndToEnd, CtrlQQuitsFromEveryWindowThatHasTheKeyboard)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-formula", kEverywhereFormulaFields)));
    const struct {
        const char *where;
        std::function<bool(AppProcess &)> open;
    } windows[] = {
        {"history",
         [&](AppProcess &app) { return openWithHotKey(desktop, app, QStringLiteral("ctrl+super+o")); }},
        {"result",
         [&](AppProcess &app) {
             return capture(desktop, app, service, service.requestsTo("POST", "/v1/trovs-multipart").size())
                 && waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s);
         }},
        {"editor",
         [&](AppProcess &app) {
             if (!openWithHotKey(desktop, app, QStringLiteral("ctrl+super+n")))
                 return false;
             desktop.waitUntilQuiet();
             const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
             desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
             desktop.type(QStringLiteral("typed"));
             return true;
         }},
        {"preferences",
         [&](AppProcess &app) { return openPreferencesFromTheStatusMenu(desktop, app).has_value(); }},
        {"canvas",
         [&](AppProcess &app) {
             const QRect popover = openCanvasFromStatusItem(desktop, app);
             if (popover.isEmpty() || !dragOffCanvas(desktop, app, popover))
                 return false;
             const std::optional<quint64> window = drawingWindow(desktop, app);
             desktop.waitUntilQuiet();
             desktop.click(clientRect(desktop, *window).center());
             return waitUntil([&] { return activeWindow(desktop) == *window; }, 10s);
         }},
    };
    for (const auto &window : windows) {
        SCOPED_TRACE(window.where);
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        ASSERT_TRUE(window.open(app)) << desktop.screenshot(QStringLiteral("e2e-keys-everywhere-not-open")).toStdString()
                                      << "\n" << app.output().toStdString();
        EXPECT_TRUE(everywhereQuitsWithCtrlQ(desktop, app, QString::fromLatin1(window.where)));
    }
}

using SignedOutKeysEndToEnd = ServiceEndToEndTest;

TEST_F(SignedOutKeysEndToEnd, CtrlQQuitsFromTheSignInPopover)
{
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.type(QStringLiteral("ada@example.com"));
    EXPECT_TRUE(everywhereQuitsWithCtrlQ(desktop, app, QStringLiteral("sign-in")));
}

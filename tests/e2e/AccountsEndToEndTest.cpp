// Accounts over the real application's life: one user signs in with a
// second factor, gets items and changes settings, signs out from the status
// menu and leaves nothing behind for the next user, who signs in and sees
// only their own items, also after a restart; and a user who quits from the
// status menu finds everything as left after the restart. On the way, the
// Original tab's copy button lights up under the pointer.
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "platform/PropertyList.h"
#include "support/AccountService.h"
#include "support/Fixture.h"
#include "support/ResultScreens.h"
#include "support/SignInSteps.h"

namespace {

const QString kAda = QStringLiteral("ada@example.com");
const QString kBea = QStringLiteral("bea@example.org");
const std::string kAdaToken = "token-ada";
const std::string kBeaToken = "token-bea";

// Where the panes' controls sit, from the top left of the preferences
// window's client area.
const QPoint kHideOnCaptureCheckbox(35, 249);
const QPoint kItemizeListsSwitch(452, 111);
const QPoint kAsciiMathSwitch(683, 395);
const QPoint kSvgSwitch(683, 431);
// Inside the result window's two tabs, clear of their titles.
const QPoint kOcrTab(14, 65);
const QPoint kOriginalTab(82, 65);
// The Original tab's "Copy PNG" button (its top left), in the result window.
const QPoint kOriginalCopyButton(12, 196);

// A property-list file of the application as a dictionary (empty when
// missing or unreadable).
QVariantMap propertyList(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    const auto read = PropertyList::readFile(path);
    return read ? read.value().toMap() : QVariantMap();
}

// The user-defaults file.
QVariantMap preferences(const Desktop &desktop)
{
    return propertyList(desktop.configHome() + u'/' + kBundle + u'/' + kBundle + QStringLiteral(".plist"));
}

// The format settings, kept apart from the user defaults.
QVariantMap formatSettings(const Desktop &desktop)
{
    return propertyList(desktop.dataHome() + u'/' + kBundle + QStringLiteral("/Preferences.plist"));
}

// The files of the image cache.
QStringList cachedImages(const Desktop &desktop)
{
    QStringList names;
    QDirIterator files(desktop.cacheHome() + u'/' + kBundle + QStringLiteral("/Images"), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        names << QFileInfo(files.next()).fileName();
    return names;
}

// Every stored item as one line, so two readings compare as a whole.
QStringList storeLines(const Desktop &desktop)
{
    return storeRows(desktop, QStringLiteral("SELECT \"id\" || '|' || ifnull(\"localId\", '') || '|' || "
                                             "\"createdLocalOnly\" || \"updatedLocally\" || \"deletedLocally\" || "
                                             "\"deletedOnCloud\" || '|' || length(\"data\") FROM \"ManagedTrov\" "
                                             "ORDER BY \"id\";"));
}

// Preferences is the menu's first entry.
std::optional<quint64> openPreferences(const Desktop &desktop, const AppProcess &app)
{
    if (!openStatusMenu(desktop, app))
        return std::nullopt;
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    std::optional<quint64> window;
    waitUntil([&] { return (window = windowNamed(desktop, app, QStringLiteral("General"))).has_value(); }, 15s);
    desktop.waitUntilQuiet();
    return window;
}

// Ctrl+Tab to the pane of that title.
bool showPane(const Desktop &desktop, quint64 window, const QString &title)
{
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
    desktop.waitUntilQuiet();
    for (int turn = 0; turn < 6 && desktop.windowName(window) != title; ++turn) {
        desktop.key(QStringLiteral("ctrl+Tab"));
        waitUntil([&] { return desktop.windowName(window) == title; }, 3s);
    }
    desktop.waitUntilQuiet();
    return desktop.windowName(window) == title;
}

void closeWindow(const Desktop &desktop, const AppProcess &app, quint64 window)
{
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), QString::number(window)});
    waitUntil([&] { return !app.visibleWindows().contains(window); }, 10s);
    desktop.waitUntilQuiet();
}

// Opens the newest item of the history (which the popover shows) in the
// result window.
std::optional<QRect> openNewestItem(const Desktop &desktop, const AppProcess &app)
{
    const std::optional<QRect> popover = openPopover(desktop, app);
    if (!popover)
        return std::nullopt;
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover->left() + 180, popover->top() + 250)); });
    return resultWindow(desktop, app);
}

// A listing of the account's items after this point.
void waitForASyncPass(const LoopbackService &service, const AppProcess &app)
{
    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 60s))
        << app.output().toStdString();
}

// Whether a request heard after `from` carried the token.
bool carriedAfter(const LoopbackService &service, std::size_t from, const std::string &token)
{
    const auto requests = service.requests();
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].header("Authorization").value_or("").find(token) != std::string::npos)
            return true;
    return false;
}

// The pixels of the area in the light blue of a hovered button's title and
// image.
int hoverBluePixels(const QImage &screen, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            count += c.blue() > 200 && c.green() > 130 && c.red() < 150 ? 1 : 0;
        }
    return count;
}

bool allStartWith(const QStringList &names, const QString &prefix)
{
    for (const QString &name : names)
        if (!name.startsWith(prefix))
            return false;
    return true;
}

// The tab kind selected last, from "tabsPriorityKey" (the top of the stack).
std::optional<int> preferredTabKind(const QVariantMap &defaults)
{
    const QByteArray stored = defaults.value(QStringLiteral("tabsPriorityKey")).toByteArray();
    const QJsonArray stack = QJsonDocument::fromJson(stored).array();
    if (stack.isEmpty())
        return std::nullopt;
    return stack.last().toInt();
}

} // namespace

using AccountsEndToEnd = ServiceEndToEndTest;

TEST_F(AccountsEndToEnd, SignOutLeavesNothingOfTheFirstUserAndTheNextUserSeesOnlyTheirOwnItems)
{
    AccountService accounts(service);
    accounts.addAccount(kAda, kAdaToken, QStringLiteral("ada"), true);
    accounts.addAccount(kBea, kBeaToken, QStringLiteral("bea"), false);
    for (const char *text : {"a^2+b^2", "\\sqrt{2}", "e^{i\\pi}"})
        accounts.addItem(kAdaToken, QString::fromLatin1(text));
    for (const char *text : {"x_1", "y'=y"})
        accounts.addItem(kBeaToken, QString::fromLatin1(text));

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    signIn(desktop, app, service, kAda, kAdaToken, true);
    if (HasFatalFailure())
        return;

    // Ada's items come down with their pictures; a capture adds one more.
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3; }, 60s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return cachedImages(desktop).size() >= 3; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 4; }, 30s)) << app.output().toStdString();
    EXPECT_TRUE(allStartWith(storedIds(desktop), QStringLiteral("ada-")));

    // In the result window of the capture, the Original tab (Shift-Down from OCR).
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("shift+Down"));
    const QString originalTab = desktop.screenshot(QStringLiteral("e2e-accounts-ada-original-tab"));
    EXPECT_FALSE(originalTab.isEmpty());
    // Its "Copy PNG" button lights up under the pointer and goes back after.
    const std::optional<QRect> result = resultWindow(desktop, app);
    ASSERT_TRUE(result);
    const QRect copyButton(result->topLeft() + kOriginalCopyButton, QSize(80, 18));
    EXPECT_EQ(hoverBluePixels(QImage(originalTab), copyButton), 0);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(copyButton.center().x()),
                                            QString::number(copyButton.center().y())});
    EXPECT_TRUE(waitUntil([&] { return hoverBluePixels(desktop.grab(), copyButton) > 20; }, 10s));
    desktop.screenshot(QStringLiteral("e2e-accounts-original-tab-hover"));
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(result->left() + 400),
                                            QString::number(result->top() + 130)});
    EXPECT_TRUE(waitUntil([&] { return hoverBluePixels(desktop.grab(), copyButton) == 0; }, 10s));
    desktop.screenshot(QStringLiteral("e2e-accounts-original-tab-left"));

    // An account-bound switch (itemized lists, advanced pane) and one that
    // is not (hide on capture, general pane).
    const std::optional<quint64> prefs = openPreferences(desktop, app);
    ASSERT_TRUE(prefs) << app.output().toStdString();
    QRect client = desktop.windowGeometry(*prefs);
    desktop.click(client.topLeft() + kHideOnCaptureCheckbox);
    EXPECT_TRUE(waitUntil(
        [&] { return preferences(desktop).value(QStringLiteral("hideWindowOnScreenCaptureKey"), true) == false; },
        10s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-ada-general")).isEmpty());
    ASSERT_TRUE(showPane(desktop, *prefs, QStringLiteral("Advanced Settings")));
    client = desktop.windowGeometry(*prefs);
    desktop.click(client.topLeft() + kItemizeListsSwitch);
    EXPECT_TRUE(
        waitUntil([&] { return preferences(desktop).value(QStringLiteral("itemizeListsKey"), true) == false; }, 10s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-ada-advanced")).isEmpty());
    closeWindow(desktop, app, *prefs);
    // The chosen tab is kept when the application goes inactive.
    EXPECT_TRUE(waitUntil([&] { return preferredTabKind(preferences(desktop)) == 2; }, 15s));
    const QVariantMap before = preferences(desktop);
    ASSERT_TRUE(before.contains(QStringLiteral("userEmailKey")));
    const QString appId = before.value(QStringLiteral("appIdKey")).toString();
    ASSERT_FALSE(appId.isEmpty());

    // Log out (second from the bottom of the status menu).
    ASSERT_TRUE(openStatusMenu(desktop, app));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-status-menu")).isEmpty());
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/logout").empty(); }, 20s))
        << app.output().toStdString();
    EXPECT_EQ(service.requestsTo("POST", "/v1/user/logout").front().header("Authorization"),
              AccountService::bearer(kAdaToken));
    ASSERT_TRUE(waitUntil([&] { return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return storedCount(desktop) == 0; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return cachedImages(desktop).isEmpty(); }, 20s))
        << cachedImages(desktop).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-signed-out")).isEmpty());

    // The account's keys are gone from the file, the others stay.
    const QVariantMap after = preferences(desktop);
    for (const char *key : {"itemizeListsKey", "userEmailKey", "userSessionUserInfoKey", "lastSyncUpdateDateKey",
                            "areTrovsRefreshedKey", "firstTrovsSycningDoneKey"})
        EXPECT_FALSE(after.contains(QString::fromLatin1(key))) << key;
    EXPECT_NE(preferredTabKind(after), std::optional<int>(2)) << "the signed-out user's tab choice was written back";
    EXPECT_EQ(after.value(QStringLiteral("hideWindowOnScreenCaptureKey")), QVariant(false));
    EXPECT_EQ(after.value(QStringLiteral("appIdKey")).toString(), appId);

    // Bea signs in without a second factor and gets her own items only.
    const std::size_t beaFrom = service.requestCount();
    signIn(desktop, app, service, kBea, kBeaToken, false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 2; }, 60s)) << app.output().toStdString();
    EXPECT_EQ(storedIds(desktop).size(), 2);
    EXPECT_TRUE(allStartWith(storedIds(desktop), QStringLiteral("bea-"))) << storedIds(desktop).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return cachedImages(desktop).size() >= 2; }, 60s));
    const std::optional<QRect> history = openPopover(desktop, app);
    ASSERT_TRUE(history);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-bea-history")).isEmpty());
    EXPECT_TRUE(allStartWith(cachedImages(desktop), QStringLiteral("bea-")))
        << cachedImages(desktop).join(' ').toStdString();
    EXPECT_FALSE(carriedAfter(service, beaFrom, kAdaToken));
    EXPECT_FALSE(preferences(desktop).contains(QStringLiteral("itemizeListsKey")));
    EXPECT_NE(preferredTabKind(preferences(desktop)), std::optional<int>(2));
    app.stop();

    // After a restart: still Bea, nothing of Ada.
    const std::size_t restartFrom = service.requestCount();
    AppProcess again(desktop, resources);
    launchSignedIn(desktop, again);
    waitForASyncPass(service, again);
    if (HasFatalFailure())
        return;
    desktop.waitUntilQuiet();
    EXPECT_TRUE(again.visibleWindows().isEmpty());
    EXPECT_EQ(desktop.secret(kBundle, QStringLiteral("accessToken")), QString::fromStdString(kBeaToken));
    EXPECT_EQ(storedCount(desktop), 2);
    EXPECT_TRUE(allStartWith(storedIds(desktop), QStringLiteral("bea-")));
    EXPECT_TRUE(allStartWith(cachedImages(desktop), QStringLiteral("bea-")));
    EXPECT_FALSE(carriedAfter(service, restartFrom, kAdaToken));
    EXPECT_EQ(preferences(desktop).value(QStringLiteral("userEmailKey")).toString(), kBea);
    EXPECT_FALSE(again.output().contains(QString::fromStdString(kAdaToken)));
    EXPECT_FALSE(again.output().contains(QString::fromStdString(kBeaToken)));
}

TEST_F(AccountsEndToEnd, QuitFromTheStatusMenuAndRestartKeepsTheSessionItemsPreferencesAndTab)
{
    AccountService accounts(service);
    accounts.addAccount(kAda, "token-e2e", QStringLiteral("ada"), false);
    for (const char *text : {"a^2+b^2", "\\sqrt{2}", "e^{i\\pi}"})
        accounts.addItem("token-e2e", QString::fromLatin1(text));
    storeEarlierSession(desktop);
    if (HasFatalFailure())
        return;

    QStringList rowsAtQuit;
    QVariantMap formatsAtQuit;
    {
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3; }, 60s)) << app.output().toStdString();

        // Preferences: a general-pane checkbox and both switches of the
        // formatting pane.
        const std::optional<quint64> prefs = openPreferences(desktop, app);
        ASSERT_TRUE(prefs) << app.output().toStdString();
        desktop.click(desktop.windowGeometry(*prefs).topLeft() + kHideOnCaptureCheckbox);
        EXPECT_TRUE(waitUntil(
            [&] { return preferences(desktop).value(QStringLiteral("hideWindowOnScreenCaptureKey"), true) == false; },
            10s));
        ASSERT_TRUE(showPane(desktop, *prefs, QStringLiteral("Formatting")));
        const QVariantMap formatsBefore = formatSettings(desktop);
        const QRect formatting = desktop.windowGeometry(*prefs);
        desktop.click(formatting.topLeft() + kAsciiMathSwitch);
        desktop.waitUntilQuiet();
        desktop.click(formatting.topLeft() + kSvgSwitch);
        EXPECT_TRUE(waitUntil([&] { return formatSettings(desktop) != formatsBefore; }, 10s));
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-formatting-changed")).isEmpty());
        closeWindow(desktop, app, *prefs);

        // The newest item, on its Original tab.
        ASSERT_TRUE(openNewestItem(desktop, app)) << app.output().toStdString();
        desktop.key(QStringLiteral("shift+Down"));
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-original-tab-chosen")).isEmpty());

        // A typed item from the editor, uploaded once.
        desktop.key(QStringLiteral("Escape"));
        waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s);
        ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+n"), 3s)) << app.output().toStdString();
        desktop.waitUntilQuiet();
        const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
        desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
        desktop.type(QStringLiteral("Kept over a restart"));
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("shift+Return"));
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 4; }, 20s)) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs/text").size() == 1; }, 60s))
            << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("ada-typed-4")); }, 30s));
        desktop.waitUntilQuiet();

        // Quit is the status menu's last entry; the process ends by itself.
        ASSERT_TRUE(openStatusMenu(desktop, app));
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-quit-menu")).isEmpty());
        rowsAtQuit = storeLines(desktop);
        formatsAtQuit = formatSettings(desktop);
        desktop.key(QStringLiteral("Up"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForExit(30s)) << app.output().toStdString();
        EXPECT_EQ(app.exitCode(), 0) << app.output().toStdString();
    }
    EXPECT_EQ(storeLines(desktop), rowsAtQuit);
    EXPECT_EQ(preferredTabKind(preferences(desktop)), std::optional<int>(2));

    // The restart: signed in (no login screen), every item once, the
    // preferences and the tab as left.
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    waitForASyncPass(service, app);
    if (HasFatalFailure())
        return;
    desktop.waitUntilQuiet();
    EXPECT_TRUE(app.visibleWindows().isEmpty()) << "no login screen";
    EXPECT_EQ(storeLines(desktop), rowsAtQuit);
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs/text").size(), 1u);
    EXPECT_EQ(accounts.ids("token-e2e").size(), 4);
    EXPECT_EQ(formatSettings(desktop), formatsAtQuit);
    EXPECT_EQ(preferences(desktop).value(QStringLiteral("hideWindowOnScreenCaptureKey")), QVariant(false));

    const std::optional<quint64> prefs = openPreferences(desktop, app);
    ASSERT_TRUE(prefs) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-restarted-general")).isEmpty());
    ASSERT_TRUE(showPane(desktop, *prefs, QStringLiteral("Formatting")));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-accounts-restarted-formatting")).isEmpty());
    closeWindow(desktop, app, *prefs);

    const std::optional<QRect> result = openNewestItem(desktop, app);
    ASSERT_TRUE(result) << app.output().toStdString();
    const QString shown = desktop.screenshot(QStringLiteral("e2e-accounts-restarted-result"));
    ASSERT_FALSE(shown.isEmpty());
    // The selected tab is the white one of the strip under the toolbar.
    const QImage screen(shown);
    const int ocrTab = qGray(screen.pixel(result->topLeft() + kOcrTab));
    const int originalTab = qGray(screen.pixel(result->topLeft() + kOriginalTab));
    EXPECT_GT(originalTab, ocrTab) << "window " << result->x() << "," << result->y();
    EXPECT_TRUE(app.isRunning());
}

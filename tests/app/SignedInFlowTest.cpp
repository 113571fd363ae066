// The signed-in flow over stand-ins for the desktop (hot keys, status item),
// the presenter and the item store, with the real recognition facade talking
// to a loopback service: the hot keys, the status menu, the road from the
// capture hot key to the stored and shown item, the processing state, the
// failures, and every way of signing out.
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SignedInFlowTestSupport.h"
#include "support/FailingWritesVfs.h"
#include "support/CrashReports.h"
#include "support/AccessibleTree.h"
#include "platform/ApplicationAccessibility.h"
#include "account/UserApiService.h"
#include "app/SignedInFlowController.h"
#include "app/TrovRepositoryStore.h"
#include "capture/CaptureScreenError.h"
#include "capture/HotKey.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "export/ExportTestSupport.h"
#include "export/TrovExportApiService.h"
#include "export/TrovExportCoordinator.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/APIClient.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "pdf/PDFExportCancelling.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/HotKeyCenter.h"
#include "platform/HttpSession.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "renderer/FakeRendererPages.h"
#include "rendering/FormatSettingsStorage.h"
#include "settings/MainSettingsViewController.h"
#include "store/CoreDataStack.h"
#include "store/ManagedTrov.h"
#include "platform/persistence/StoreCoordinator.h"
#include "store/TrovRepository.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

constexpr std::uint32_t kCaptureKey = 46, kLatexKey = 37, kMarkdownKey = 45, kOpenKey = 31, kMask = 4352;
const std::string kItem = R"({"id":"svc-1","text":"x^2 + 1","latex":"x^2+1","remaining_trovs":41})";

QImage capturedImage()
{
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(30, 60, 200, 255));
    return image;
}

class SignedInFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HotKeyCenter::setCurrent(&center);
        useBuiltTexts();
        UserDefaults::resetStandardForTesting();
        // Every case starts from the default shortcuts.
        for (const char *key : {"getLatexHotKeyKey", "getLatexHotKeyModifiersKey", "latexEditorHotKeyKey",
                                "latexEditorHotKeyModifiersKey", "textEditorHotKeyKey", "textEditorHotKeyModifiersKey",
                                "openAppHotKeyKey", "openAppHotKeyModifiersKey", "getLatexShortcutEnabledKey",
                                "latexEditorShortcutEnabledKey", "markdownEditorShortcutEnabledKey",
                                "openAppShortcutEnabledKey", "popUpWindowOnNewResultKey", "firstTrovsSycningDoneKey"})
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        ApplicationController::registerDefaults();
        FormatSettingsStore::resetForTesting();
        UserNotifications::setShared(recorder);
        service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
        service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":false})"));
        service.route("GET", "/v1/user", Response::json(R"({"email":"ada@example.com","username":"ada"})"));
    }
    void TearDown() override
    {
        flow.reset();
        provider.reset();
        exports.reset();
        UserSession::setCurrent(nullptr);
        UserNotifications::setShared(nullptr);
        HotKeyCenter::setCurrent(nullptr);
        FormatSettingsStore::resetForTesting();
    }

    void signIn(const QString &email = QStringLiteral("ada@example.com"))
    {
        signInSession(email, http);
    }

    void makeFlow(std::shared_ptr<SignedInTrovStore> itemStore = nullptr)
    {
        auto capture = std::make_unique<InstantCapture>();
        capture->image = capturedImage();
        captureRef = capture.get();
        provider = makeTestDataProvider(http, pages);
        capture->setDelegate(provider);
        provider->setScreenshotProvider(std::move(capture));
        SignedInFlowController::Collaborators parts;
        parts.dataProvider = provider;
        parts.store = itemStore ? itemStore : store;
        parts.presenter = presenter;
        parts.pdfExports = pdfExports;
        parts.exports = exports; // none: the shared coordinator
        parts.restartApp = [this] { ++restarts; };
        parts.quit = [this] { ++quits; };
        flow = SignedInFlowController::make(host, parts);
    }

    // What happened, for a failure message.
    std::string describe() const
    {
        std::string text = "captures " + std::to_string(captureRef ? captureRef->takes : -1) + ", stored " +
                           std::to_string(store->created.size()) + ", failures " +
                           std::to_string(presenter->failures.size()) + ", requests:";
        for (const auto &request : service.requests())
            text += " " + request.method + " " + request.path;
        for (const auto &failure : presenter->failures)
            text += " [" + failure.title.toStdString() + ": " + failure.message.toStdString() + "]";
        return text;
    }

    QAction *menuEntry(const char *key) const
    {
        for (QAction *action : flow->mainMenu()->actions()) {
            if (action->objectName() == QLatin1String(key))
                return action;
        }
        return nullptr;
    }

    // Presses the capture hot key and waits until the item is shown.
    void captureOneItem()
    {
        center.press(kCaptureKey, kMask);
        center.release(kCaptureKey, kMask);
        ASSERT_TRUE(waitUntil([&] { return !presenter->results.isEmpty(); })) << describe();
    }

    ScopedManualClock time;
    FakeHotKeyCenter center;
    ScopedMemorySecureStore secrets;
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()},
                                                  {QStringLiteral("AccountURL"), QStringLiteral("https://accounts.example.com")}}};
    // As the service client's: the token to the service's origin only.
    HttpSession http{APIClient::makeConfiguration(), std::make_shared<AuthInterceptor>(),
                     std::make_shared<TokenPreservingRedirectHandler>()};
    FakeRendererPages pages;
    QTemporaryDir storeFolder;
    FakeHost host;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // Counts the cancellations of every running PDF export.
    struct CountingPdfExports : PDFExportCancelling {
        int cancels = 0;
        void cancelAll() override { ++cancels; }
    };
    std::shared_ptr<CountingPdfExports> pdfExports = std::make_shared<CountingPdfExports>();
    std::shared_ptr<TrovExportCoordinating> exports;
    std::shared_ptr<TrovDataProvider> provider;
    std::shared_ptr<SignedInFlowController> flow;
    InstantCapture *captureRef = nullptr;
    // The summary and body of every notification delivered.
    struct Recorder : UserNotifying {
        QStringList bodies;
        QStringList images; // the picture file of each
        void deliver(const UserNotification &n) override
        {
            bodies << (n.summary + QLatin1Char('\n') + n.body).trimmed();
            images << n.imagePath;
        }
    };
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    QStringList &notifications = recorder->bodies;
    int restarts = 0;
    int quits = 0;
};

} // namespace

// --- set-up, hot keys and the status menu ---------------------------------------

TEST_F(SignedInFlowTest, SetUpInstallsTheFourHotKeysBuildsTheMenuAndAsksForASync)
{
    signIn();
    makeFlow();
    for (std::uint32_t key : {kCaptureKey, kLatexKey, kMarkdownKey, kOpenKey})
        EXPECT_TRUE(center.isGrabbed(key, kMask)) << key;
    EXPECT_EQ(center.grabCount(), 4u);
    EXPECT_EQ(store->syncRequests, 1);
    EXPECT_FALSE(store->handler.expired());
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    EXPECT_FALSE(ApplicationController::isFirstLaunch());
    EXPECT_FALSE(flow->eventMonitor()->isRunning());
    EXPECT_EQ(provider->delegate().get(), static_cast<TrovDataProviderDelegate *>(flow.get()));

    // The menu: entries in order, separators where they belong, all enabled.
    QStringList entries;
    for (QAction *action : flow->mainMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(entries, (QStringList{"-", "menu.statusbar.preferences.title", "menu.statusbar.support.title",
                                    "menu.statusbar.userGuide.title", "menu.statusbar.account.title", "-",
                                    "menu.statusbar.about.title", "menu.statusbar.checkupdates.title",
                                    "menu.statusbar.restart.title", "menu.statusbar.logout.title",
                                    "menu.statusbar.exit.title"}));
    for (QAction *action : flow->mainMenu()->actions())
        EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(menuEntry("menu.statusbar.exit.title")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(menuEntry("menu.statusbar.logout.title")->text().endsWith(QStringLiteral("ada@example....")));

    // Each entry reaches its route.
    menuEntry("menu.statusbar.preferences.title")->trigger();
    menuEntry("menu.statusbar.support.title")->trigger();
    menuEntry("menu.statusbar.about.title")->trigger();
    EXPECT_EQ(presenter->calls.mid(presenter->calls.size() - 3),
              (QStringList{"showPreferences", "showFeedback", "showAbout"}));
    // The result window's feedback entry takes the same road.
    flow->handleNavigationAction(NavigationAction::plain(NavigationAction::Case::openFeedback));
    EXPECT_EQ(presenter->calls.last(), QStringLiteral("showFeedback"));
    menuEntry("menu.statusbar.checkupdates.title")->trigger();
    EXPECT_EQ(host.updateChecks, 1);
    menuEntry("menu.statusbar.restart.title")->trigger();
    menuEntry("menu.statusbar.exit.title")->trigger();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(quits, 1);
}

// The status menu's Ctrl+Q quits from whichever window of the application
// has the keyboard, as its Quit entry does; other combinations do not, nor
// does the key in a window that records keys for itself.
// While open, the status menu is a child of the application on the
// accessibility tree (the root the AT-SPI bus exports), its entries named.
TEST_F(SignedInFlowTest, TheOpenStatusMenuIsOnTheAccessibilityTreeWithItsEntriesNamed)
{
    installApplicationAccessibility();
    signIn();
    makeFlow();
    QStringList expected;
    for (QAction *action : flow->mainMenu()->actions())
        if (!action->isSeparator())
            expected << action->text().remove(QLatin1Char('&'));
    ASSERT_EQ(expected.size(), 9);
    EXPECT_EQ(vtt::test::entriesOfOpenMenuOnTheTree(flow->mainMenu()), expected);
}

TEST_F(SignedInFlowTest, CtrlQQuitsFromEveryWindowAsTheMenusQuitDoes)
{
    signIn();
    makeFlow();
    const auto pressIn = [](QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        QTest::keyClick(window.windowHandle(), key, modifiers);
    };
    QWidget plain;
    QPlainTextEdit editor;
    QLineEdit field;
    for (QWidget *window : {&plain, static_cast<QWidget *>(&editor), static_cast<QWidget *>(&field)}) {
        window->setFocus();
        const int before = quits;
        pressIn(*window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, before + 1) << window->metaObject()->className();
        window->hide();
    }
    const int quitsSoFar = quits;
    for (const Qt::KeyboardModifiers other : {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                              Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers()})
        pressIn(plain, Qt::Key_Q, other);
    EXPECT_EQ(quits, quitsSoFar);

    // The General pane recording a shortcut takes Ctrl+Q as the new one.
    MainSettingsViewController pane([this]() -> std::shared_ptr<AppFlow> { return flow; });
    pane.view();
    pane.recordGetLatexShortcutButton->click();
    pressIn(*pane.view(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, quitsSoFar);
    EXPECT_EQ(pane.getLatexShortcutLabel->text(), QStringLiteral("Ctrl+Q"));
}

// A quit (or restart) the person asks for writes first what the disk has
// refused so far. While it still cannot, the quit asks: try again once
// there is room, quit and lose the changes, or stay. A quit at the end of
// the desktop session cannot ask.
TEST_F(SignedInFlowTest, AQuitAsksWhileTheDiskStillRefusesTheUnwrittenChanges)
{
    const QString full = QStringLiteral("the disk is full");
    const struct {
        const char *why;
        const char *entry;
        QStringList refusals;
        QList<int> answers;
        int alerts, quits, restarts;
        bool lost; // the copy kept aside of the unwritten changes goes too
    } rows[] = {
        {"everything written", "menu.statusbar.exit.title", {}, {}, 0, 1, 0, false},
        {"room made, tried again", "menu.statusbar.exit.title", {full}, {0}, 1, 1, 0, false},
        {"still full, then quit anyway", "menu.statusbar.exit.title", {full, full, full}, {0, 1}, 2, 1, 0, true},
        {"stays", "menu.statusbar.exit.title", {full}, {2}, 1, 0, 0, false},
        {"a restart asks too", "menu.statusbar.restart.title", {full}, {0}, 1, 0, 1, false},
    };
    const QList<FakeStore::Discard> lost{{QStringLiteral("ada@example.com"), ConfirmedLoss::unwritten}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        signIn();
        store = std::make_shared<FakeStore>();
        store->refusals = row.refusals;
        quits = restarts = 0;
        makeFlow(store);
        QList<Alert> asked;
        QList<int> answers = row.answers;
        ScopedAlertResponder responder([&](const Alert &alert) {
            asked << alert;
            return answers.isEmpty() ? 2 : answers.takeFirst();
        });
        menuEntry(row.entry)->trigger();
        EXPECT_EQ(asked.size(), row.alerts);
        EXPECT_EQ(quits, row.quits);
        EXPECT_EQ(restarts, row.restarts);
        EXPECT_EQ(store->discards, row.lost ? lost : QList<FakeStore::Discard>{});
        for (const Alert &alert : asked) {
            EXPECT_EQ(alert.messageText, QStringLiteral("Your changes could not be saved: the disk is full."));
            EXPECT_EQ(alert.informativeText, QStringLiteral("Free some space on the disk, then try again. If you quit "
                                                            "now, the changes are lost."));
            EXPECT_EQ(alert.buttons, (QStringList{"Try Again", "Quit and Lose Changes", "Cancel"}));
        }
        flow.reset();
    }

    // The desktop session's end: the changes are tried once more, unasked.
    signIn();
    store = std::make_shared<FakeStore>();
    store->refusals = {full};
    makeFlow(store);
    int alerts = 0;
    ScopedAlertResponder responder([&](const Alert &) { return ++alerts, 0; });
    flow->applicationWillTerminate();
    EXPECT_EQ(store->pendingSaves, 1);
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(store->discards.isEmpty());
}

// A copy kept aside of what the person chose to lose that cannot be
// removed is said, with what it means: before the quit goes on, and once
// what a sign-out cut short after its question left is cleared.
TEST_F(SignedInFlowTest, AKeptCopyThatCannotBeRemovedIsSaid)
{
    const QString title = QStringLiteral("Changes you chose to lose could not be removed");
    const QString details = QStringLiteral("A copy of them kept on this computer could not be removed (Permission "
                                           "denied). It will be put back and sent the next time this account is "
                                           "signed in here.");
    signIn();
    store->refusals = {QStringLiteral("the disk is full")};
    store->discardFailure = QStringLiteral("Permission denied");
    makeFlow(store);
    QList<Alert> asked;
    ScopedAlertResponder responder([&](const Alert &alert) {
        asked << alert;
        return 1; // Quit and Lose Changes
    });
    menuEntry("menu.statusbar.exit.title")->trigger();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last().messageText, title);
    EXPECT_EQ(asked.last().informativeText, details);
    EXPECT_EQ(quits, 1);
    flow.reset();

    ApplicationController::setUnfinishedSignOut(QStringLiteral("ada@example.com"), true, true);
    signIn(QStringLiteral("bea@example.org"));
    store = std::make_shared<FakeStore>();
    store->discardFailure = QStringLiteral("Permission denied");
    makeFlow(store);
    ASSERT_EQ(store->heldUnfinished.size(), 1);
    notifications.clear();
    store->heldUnfinished.takeFirst()(KeptChangesOutcome{});
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_TRUE(notifications.first().startsWith(title)) << notifications.first().toStdString();
    EXPECT_TRUE(notifications.first().endsWith(details)) << notifications.first().toStdString();
}

TEST(SignedInFlowMenu, TheLogOutEntryCarriesTheEmailCutAfterTwelveCharacters)
{
    const QString text = QStringLiteral("Log Out ");
    EXPECT_EQ(SignedInFlowController::logoutTitle(text, QStringLiteral("abcdefghijkl")),
              QStringLiteral("Log Out abcdefghijkl"));
    EXPECT_EQ(SignedInFlowController::logoutTitle(text, QStringLiteral("abcdefghijklm")),
              QStringLiteral("Log Out abcdefghijkl..."));
    EXPECT_EQ(SignedInFlowController::logoutTitle(text, std::nullopt), text);
}

TEST_F(SignedInFlowTest, ASwitchedOffShortcutIsUnregisteredAtOnceAndItsCombinationStillStored)
{
    signIn();
    makeFlow();
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setBool(QStringLiteral("latexEditorShortcutEnabledKey"), false);
    QMenu *before = flow->mainMenu();
    flow->installLatexEditorHotKey({38, 4352}, true);
    EXPECT_FALSE(center.isGrabbed(kLatexKey, kMask));
    EXPECT_FALSE(center.isGrabbed(38, kMask));
    EXPECT_EQ(flow->latexEditorHotKey(), nullptr);
    EXPECT_EQ(ApplicationController::latexEditorHotKey(), (StoredHotKey{38, 4352}));
    EXPECT_NE(flow->mainMenu(), before);

    // A new combination replaces the old grab.
    flow->installGetLatexHotKey({47, 4352}, false);
    EXPECT_FALSE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_TRUE(center.isGrabbed(47, kMask));
}

TEST_F(SignedInFlowTest, ARefusedGrabIsTriedAgainUntilTheOtherProgramLetsGo)
{
    signIn();
    center.holdElsewhere(kCaptureKey, kMask);
    center.holdElsewhere(kLatexKey, kMask);
    makeFlow();
    EXPECT_FALSE(center.isGrabbed(kCaptureKey, kMask));
    // The instance that held the capture key has let go by the next try.
    center.letGo(kCaptureKey, kMask);
    time.clock.advance(SignedInFlowController::hotKeyRetryDelay);
    EXPECT_TRUE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_FALSE(center.isGrabbed(kLatexKey, kMask));
    // After the quick tries, one every few seconds while the other program
    // holds the key, for as long as it does.
    for (int i = 0; i < SignedInFlowController::hotKeyRetryCount; ++i)
        time.clock.advance(SignedInFlowController::hotKeyRetryDelay);
    int calls = center.grabCalls();
    for (int i = 0; i < 12; ++i) // a minute
        time.clock.advance(SignedInFlowController::hotKeyRefusedRetryInterval);
    EXPECT_EQ(center.grabCalls(), calls + 12);
    center.letGo(kLatexKey, kMask);
    time.clock.advance(SignedInFlowController::hotKeyRefusedRetryInterval);
    EXPECT_TRUE(center.isGrabbed(kLatexKey, kMask));
    // Nothing refused: no more tries; every key grabbed once.
    calls = center.grabCalls();
    time.clock.advance(10 * SignedInFlowController::hotKeyRefusedRetryInterval);
    EXPECT_EQ(center.grabCalls(), calls);
    EXPECT_EQ(center.grabCount(), 4u);
    EXPECT_TRUE(center.isGrabbed(kOpenKey, kMask));
    // The combination came back without being stored again or recorded.
    EXPECT_EQ(ApplicationController::latexEditorHotKey(), (StoredHotKey{kLatexKey, kMask}));
}

TEST_F(SignedInFlowTest, ARefusedGrabIsNotRetriedWhileItsRowIsRecordedOrSwitchedOff)
{
    signIn();
    center.holdElsewhere(kCaptureKey, kMask);
    center.holdElsewhere(kLatexKey, kMask);
    makeFlow();
    flow->setShortcutBeingRecorded(QStringLiteral("getLatexShortcutEnabledKey"));
    ApplicationController::userDefaults().setBool(QStringLiteral("latexEditorShortcutEnabledKey"), false);
    center.letGo(kCaptureKey, kMask);
    center.letGo(kLatexKey, kMask);
    for (int i = 0; i < 4; ++i)
        time.clock.advance(SignedInFlowController::hotKeyRefusedRetryInterval);
    EXPECT_FALSE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_FALSE(center.isGrabbed(kLatexKey, kMask));
    // The recording ends without a new combination: the next try has it.
    flow->setShortcutBeingRecorded({});
    time.clock.advance(SignedInFlowController::hotKeyRefusedRetryInterval);
    EXPECT_TRUE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_FALSE(center.isGrabbed(kLatexKey, kMask));
}

TEST_F(SignedInFlowTest, OpeningTheGeneralPaneTriesARefusedGrabAtOnce)
{
    signIn();
    center.holdElsewhere(kOpenKey, kMask);
    makeFlow();
    center.letGo(kOpenKey, kMask);
    flow->retryRefusedHotKeys(); // what the pane asks as it appears
    EXPECT_TRUE(center.isGrabbed(kOpenKey, kMask));
}

// The General pane says which shortcuts do nothing while another program
// holds them, and follows the flow's retries as they get them back.
TEST_F(SignedInFlowTest, TheGeneralPaneFollowsTheRetriesThatGetAHeldShortcutBack)
{
    signIn();
    center.holdElsewhere(kCaptureKey, kMask);
    center.holdElsewhere(kLatexKey, kMask);
    makeFlow();
    MainSettingsViewController pane([this]() -> std::shared_ptr<AppFlow> { return flow; });
    pane.view()->show();
    const auto message = [&] { return pane.messageLabel->isHidden() ? QString() : pane.messageLabel->text(); };
    EXPECT_TRUE(message().contains("Ctrl+Super+M, Ctrl+Super+L")) << message().toStdString();

    // One of the quick tries gets the capture key back.
    center.letGo(kCaptureKey, kMask);
    time.clock.advance(SignedInFlowController::hotKeyRetryDelay);
    ASSERT_TRUE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_FALSE(message().contains("Ctrl+Super+M")) << message().toStdString();
    EXPECT_TRUE(message().contains("Ctrl+Super+L is used by another program")) << message().toStdString();

    // The retry every few seconds gets the other: nothing is said any more.
    for (int i = 0; i <= SignedInFlowController::hotKeyRetryCount; ++i)
        time.clock.advance(SignedInFlowController::hotKeyRetryDelay);
    center.letGo(kLatexKey, kMask);
    time.clock.advance(SignedInFlowController::hotKeyRefusedRetryInterval);
    ASSERT_TRUE(center.isGrabbed(kLatexKey, kMask));
    EXPECT_EQ(message(), QString());
}

TEST_F(SignedInFlowTest, RouteCommandsRunAsTheirHotKeys)
{
    signIn();
    makeFlow();
    flow->performRoute(AppRoute::openApp);
    EXPECT_TRUE(presenter->shown);
    flow->performRoute(AppRoute::openApp);
    EXPECT_FALSE(presenter->shown);
    flow->performRoute(AppRoute::latexEditor);
    EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopover")));
    flow->performRoute(AppRoute::capture);
    ASSERT_TRUE(waitUntil([&] { return captureRef->takes == 1; })) << describe();
}

TEST_F(SignedInFlowTest, StatusButtonAndOpenAppHotKeyToggleThePopover)
{
    signIn();
    makeFlow();
    host.item.performClick();
    EXPECT_TRUE(presenter->shown);
    center.press(kOpenKey, kMask);
    EXPECT_FALSE(presenter->shown);
    EXPECT_EQ(presenter->calls.last(), QStringLiteral("hidePopoverAndAnchor"));
}

TEST_F(SignedInFlowTest, NewItemsFromSynchronisationMarkTheStatusItemOnlyWhenThePopoverIsClosed)
{
    signIn();
    makeFlow();
    UserDefaults &defaults = ApplicationController::userDefaults();
    const auto post = [](QVariantList items) {
        NotificationCenter::defaultCenter().post(QStringLiteral("didGetNewTrovsNotificationName"), QVariant(),
                                                 QVariantMap{{QStringLiteral("newTrovs"), items}});
    };
    const QVariantList one{QVariant(1)};
    defaults.setBool(QStringLiteral("firstTrovsSycningDoneKey"), false);
    post(one);
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    defaults.setBool(QStringLiteral("firstTrovsSycningDoneKey"), true);
    post({});
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    presenter->shown = true;
    post(one);
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    presenter->shown = false;
    post(one);
    EXPECT_EQ(host.item.imageName(), QStringLiteral("status_bar_button_notification"));
    flow->presenterWillShowPopover();
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    defaults.setBool(QStringLiteral("firstTrovsSycningDoneKey"), false);
}

// --- the road of one capture -------------------------------------------------------

TEST_F(SignedInFlowTest, CaptureHotKeyRecognisesStoresAndShowsTheItem)
{
    signIn();
    makeFlow();
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    captureOneItem();

    // The recognition request on the loopback side.
    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/v1/trovs-multipart");
    ASSERT_NE(request->part("file"), nullptr);
    EXPECT_EQ(request->part("file")->filename, "image.jpg");
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(request->part("file")->content), "JPEG").size(),
              QSize(64, 32));
    EXPECT_NE(request->part("options_json"), nullptr);

    // Stored, then shown at its place, the popover opened.
    ASSERT_EQ(store->created.size(), 1);
    EXPECT_EQ(store->created.first().id, QStringLiteral("svc-1"));
    EXPECT_EQ(presenter->results.first().id, QStringLiteral("svc-1"));
    EXPECT_TRUE(presenter->calls.contains(QStringLiteral("presentPopover")));
    EXPECT_TRUE(flow->eventMonitor()->isRunning());
    EXPECT_TRUE(flow->areHotKeysEnabled());
    EXPECT_TRUE(host.item.isEnabled());
    EXPECT_EQ(UserSession::current()->userInfo()->remainingTrovs, 41);
}

// A detached popover: a new item is shown at its remembered place, and while
// it is kept on top, the application losing the focus leaves its level.
TEST_F(SignedInFlowTest, ADetachedPopoverShowsTheItemAtItsPlaceAndKeepsItsLevel)
{
    signIn();
    makeFlow();
    presenter->detached = true;
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    captureOneItem();
    ASSERT_EQ(presenter->results.size(), 1);
    EXPECT_EQ(presenter->placement.first(), QStringLiteral("rememberPopoverFrame"));
    EXPECT_EQ(presenter->placement.last(), QStringLiteral("moveToOriginTopLeft"));

    const struct {
        bool detached;
        bool keptOnTop;
        bool levelChanges;
    } cases[] = {{true, true, false}, {true, false, true}, {false, true, true}};
    for (const auto &c : cases) {
        presenter->detached = c.detached;
        UserDefaults::standard().setBool(QStringLiteral("alwaysOnTopInDetachedStateKey"), c.keptOnTop);
        presenter->placement.clear();
        flow->applicationWillResignActive();
        EXPECT_EQ(presenter->placement.contains(QStringLiteral("setStateDependentWindowLevel")), c.levelChanges)
            << c.detached << c.keptOnTop;
    }
}

// The same road into the real item store: the item is in the SQLite store
// (it is shown only once the store reports its place), and the sign-out
// empties the store.
TEST_F(SignedInFlowTest, TheRecognisedItemLandsInTheLocalStoreAndSignOutEmptiesIt)
{
    signIn();
    CoreDataStack::Environment environment;
    environment.storeDirectory = storeFolder.path();
    environment.modelPath = qEnvironmentVariable("VTT_RESOURCES_DIR") + QStringLiteral("/TrovStorage.momd");
    environment.presentAlert = [](const CoreDataStack::Alert &) { return 0; };
    environment.exitProcess = [](int) {};
    const auto stack = CoreDataStack::create(environment);
    ASSERT_TRUE(stack->persistentStoreCoordinator().hasStore());
    TrovRepository::Components components;
    components.stack = stack;
    components.hasSession = [] { return true; };
    const auto repository = TrovRepository::create(components);
    makeFlow(std::make_shared<TrovRepositoryStore>(repository));
    // The flow follows synchronisation as the repository's syncing delegate.
    EXPECT_EQ(dynamic_cast<SignedInFlowController *>(repository->syncingUIDelegate.lock().get()), flow.get());
    captureOneItem();
    EXPECT_EQ(presenter->results.first().id, QStringLiteral("svc-1"));

    const auto storedCount = [&] {
        std::optional<qint64> count;
        TrovLocalDataSource &local = repository->localDataSource();
        local.primaryContext()->performAndWait([&] { local.countTrovs([&](qint64 n) { count = n; }); });
        EXPECT_TRUE(waitUntil([&] { return count.has_value(); }));
        return count.value_or(-1);
    };
    EXPECT_EQ(storedCount(), 1);

    service.route("POST", "/v1/user/logout", Response::json("{}"));
    flow->logout();
    time.clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return !UserSession::current(); }));
    for (int step = 0; step < 50 && host.signedOutSwitches == 0; ++step) {
        time.clock.advance(0.5);
        waitUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.signedOutSwitches, 1);
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(SignedInFlowTest, WhileTheRecognitionRunsHotKeysAndTheStatusButtonRest)
{
    signIn();
    makeFlow();
    Response slow = Response::json(kItem);
    slow.delay = std::chrono::milliseconds(300);
    service.route("POST", "/v1/trovs-multipart", slow);
    center.press(kCaptureKey, kMask);
    ASSERT_TRUE(waitUntil([&] { return !flow->areHotKeysEnabled(); }));
    EXPECT_FALSE(host.item.isEnabled());
    // Presses and route commands meanwhile do nothing: no second capture, no editor.
    center.press(kCaptureKey, kMask);
    center.press(kLatexKey, kMask);
    flow->performRoute(AppRoute::capture);
    flow->performRoute(AppRoute::latexEditor);
    host.item.performClick();
    EXPECT_EQ(captureRef->takes, 1);
    EXPECT_FALSE(presenter->calls.contains(QStringLiteral("showPopover")));
    ASSERT_TRUE(waitUntil([&] { return !presenter->results.isEmpty(); }));
    EXPECT_TRUE(flow->areHotKeysEnabled());
    EXPECT_TRUE(host.item.isEnabled());
}

TEST_F(SignedInFlowTest, AFailedRecognitionFreesTheHotKeysAndShowsTheFailure)
{
    signIn();
    makeFlow();
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"boom"}]})", 500));
    center.press(kCaptureKey, kMask);
    ASSERT_TRUE(waitUntil([&] { return !presenter->failures.isEmpty(); }));
    EXPECT_TRUE(flow->areHotKeysEnabled());
    EXPECT_TRUE(host.item.isEnabled());
    EXPECT_TRUE(store->created.isEmpty());
    EXPECT_TRUE(presenter->results.isEmpty());
    EXPECT_TRUE(presenter->failures.first().copiedImage);
}

// --- refusals of the token ---------------------------------------------------------

// An answer that refuses the token, with the title and message the failure
// view shows for it where it speaks of the session.
struct TokenRefusal {
    const char *why;
    Response answer;
    QString title; // the service's id, else "Api Error"
    QString message;
};

enum class RefusalRoad { recognition, docxExport, signOut };

using TokenRefusalCase = std::tuple<TokenRefusal, bool /* the token reached the service */, RefusalRoad>;

void PrintTo(const TokenRefusal &refusal, std::ostream *os)
{
    *os << refusal.why;
}

std::string tokenRefusalName(const TokenRefusalCase &c)
{
    const char *roads[] = {"recognition", "docx_export", "sign_out"};
    return caseNameFrom(std::get<0>(c).why) + (std::get<1>(c) ? "_with_the_token_" : "_token_lost_at_a_redirect_") +
           roads[int(std::get<2>(c))];
}

class TokenRefusals : public SignedInFlowTest, public ::testing::WithParamInterface<TokenRefusalCase> {};

// A refusal of the token that answered a request sent with the session's
// token ends the session (a recognition's, through the error handler; a
// sign-out's, which is then complete) in the service's words. One that
// answered a request which lost the token at a redirect to another host name
// of the same server is that request's failure alone, said plainly: the
// session, its token and its items stay.
TEST_P(TokenRefusals, OnlyTheSessionsOwnEndsItAndSpeaksOfIt)
{
    const auto &[refusal, carried, road] = GetParam();
    const char *path = road == RefusalRoad::recognition ? "/v1/trovs-multipart"
                       : road == RefusalRoad::docxExport ? "/v1/conversions"
                                                         : "/v1/user/logout";
    const std::string elsewhere = "http://localhost:" + std::to_string(service.port()) + "/v1/elsewhere";
    service.route("POST", path, carried ? refusal.answer : Response::redirect(elsewhere, 307));
    service.route("POST", "/v1/elsewhere", refusal.answer);
    TrovExportCoordinator::Dependencies deps = TrovExportCoordinator::sharedDependencies();
    deps.trovExportService = std::make_shared<TrovExportApiService>(&http);
    deps.trovExistenceChecker = nullptr;
    deps.announcer = nullptr;
    exports = TrovExportCoordinator::make(deps);
    signIn();
    makeFlow();

    const TrovOutputFormatV2 docx(FormatType::docxMSWord);
    switch (road) {
    case RefusalRoad::recognition:
        center.press(kCaptureKey, kMask);
        center.release(kCaptureKey, kMask);
        break;
    case RefusalRoad::docxExport:
        flow->handleResultAction(TrovResultAction::export_(docx, exportTrov(QStringLiteral("item-1"))));
        break;
    case RefusalRoad::signOut:
        menuEntry("menu.statusbar.logout.title")->trigger();
        ASSERT_TRUE(waitUntil([&] { return store->pauses == 1; }));
        time.clock.advance(1.0);
        break;
    }
    // A sign-out the service answers so is complete, with nothing to tell.
    const bool told = !(carried && road == RefusalRoad::signOut);
    const bool endsSession = carried && road != RefusalRoad::docxExport;
    if (told) {
        ASSERT_TRUE(waitUntil([&] { return !presenter->failures.isEmpty(); })) << describe();
    }
    time.clock.advance(2.0); // the forced sign-out's delay
    if (endsSession)
        ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; })) << describe();
    else
        waitUntil([] { return false; }, std::chrono::milliseconds(20));

    const auto sent = service.requestsTo("POST", path);
    ASSERT_EQ(sent.size(), 1u) << describe();
    EXPECT_EQ(sent.front().header("Authorization"), std::optional<std::string>("Bearer tok-9"));
    const auto followed = service.requestsTo("POST", "/v1/elsewhere");
    ASSERT_EQ(followed.size(), carried ? 0u : 1u);
    if (!carried) {
        EXPECT_EQ(followed.front().header("Authorization"), std::nullopt);
    }

    if (told) {
        ASSERT_EQ(presenter->failures.size(), 1) << describe();
        const QString title = road == RefusalRoad::docxExport
                                  ? QStringLiteral("Error with ") + docx.title() + QStringLiteral(" export!")
                                  : carried ? refusal.title
                                            : QStringLiteral("Request refused");
        EXPECT_EQ(presenter->failures.first().title.toStdString(), title.toStdString());
        EXPECT_EQ(presenter->failures.first().message.toStdString(),
                  carried ? refusal.message.toStdString()
                          : "The service refused this request. Try again later; if it keeps happening, contact "
                            "support.");
        EXPECT_EQ(presenter->failures.first().copiedImage, road == RefusalRoad::recognition);
    } else {
        EXPECT_TRUE(presenter->failures.isEmpty()) << describe();
    }
    if (endsSession) {
        EXPECT_FALSE(UserSession::current());
        EXPECT_EQ(store->removals, 1);
        return;
    }
    EXPECT_EQ(host.signedOutSwitches, 0);
    ASSERT_TRUE(UserSession::current());
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), QStringLiteral("tok-9"));
    EXPECT_EQ(store->removals, 0);
    EXPECT_EQ(store->pauses, road == RefusalRoad::signOut ? 1 : 0);
    EXPECT_TRUE(flow->areHotKeysEnabled());
    EXPECT_TRUE(center.isGrabbed(kCaptureKey, kMask));
    if (road == RefusalRoad::recognition) {
        EXPECT_FALSE(Pasteboard::general().image().isNull()); // the capture is kept
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignedInFlow, TokenRefusals,
    ::testing::Combine(
        ::testing::Values(
            TokenRefusal{"401", Response{401}, QStringLiteral("Api Error"), QStringLiteral("Invalid access token")},
            TokenRefusal{"invalid_access_token",
                         Response::json(R"({"errors":[{"id":"invalid_access_token","message":"Sign in again."}]})", 401),
                         QStringLiteral("invalid_access_token"), QStringLiteral("Sign in again.")},
            // The id decides, not the status.
            TokenRefusal{"invalid_access_token on a 403",
                         Response::json(R"({"errors":[{"id":"invalid_access_token","message":"Sign in again."}]})", 403),
                         QStringLiteral("invalid_access_token"), QStringLiteral("Sign in again.")},
            TokenRefusal{"missing_access_token",
                         Response::json(R"({"errors":[{"id":"missing_access_token","message":"No token."}]})", 401),
                         QStringLiteral("missing_access_token"), QStringLiteral("No token.")},
            TokenRefusal{"2fa_required",
                         Response::json(R"({"errors":[{"id":"2fa_required","message":"Code needed."}]})", 401),
                         QStringLiteral("2fa_required"), QStringLiteral("Code needed.")}),
        ::testing::Bool(),
        ::testing::Values(RefusalRoad::recognition, RefusalRoad::docxExport, RefusalRoad::signOut)),
    [](const auto &info) { return tokenRefusalName(info.param); });

// A recognition answer that holds no item says what the service answered.
TEST_F(SignedInFlowTest, AnAnswerWithoutAnItemSaysWhatTheServiceAnswered)
{
    struct Case {
        const char *why;
        Response answer;
        QString message;
    } cases[] = {
        {"an empty body", Response::text(""), QStringLiteral("The service's answer was empty. Try again.")},
        {"a page that is no JSON", Response::text("<html>busy</html>"),
         QStringLiteral("The service's answer could not be read. Try again.")},
        {"an item without its id", Response::json(R"({"text":"x^2","latex":"x^2"})"),
         QStringLiteral("The service's answer was incomplete. If the item was made, it appears in the history at "
                        "the next sync.")},
    };
    signIn();
    makeFlow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        presenter->failures.clear();
        service.route("POST", "/v1/trovs-multipart", c.answer);
        center.press(kCaptureKey, kMask);
        center.release(kCaptureKey, kMask);
        ASSERT_TRUE(waitUntil([&] { return !presenter->failures.isEmpty(); })) << describe();
        EXPECT_EQ(presenter->failures.first().title, QStringLiteral("Api Error"));
        EXPECT_EQ(presenter->failures.first().message, c.message);
        EXPECT_TRUE(presenter->failures.first().copiedImage);
        EXPECT_TRUE(store->created.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return flow->areHotKeysEnabled(); }));
    }
}

TEST_F(SignedInFlowTest, WithoutAStatusAreaACaptureThatEndsWithoutAnImageGivesTheHiddenWindowBack)
{
    ScopedTrayAvailability noTray(false);
    ScopedAlertResponder alerts([](const Alert &) { return 0; });
    struct Case {
        const char *name;
        std::optional<Error> failure;
        bool windowShownBefore;
        bool windowAfter;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, true, true},
        {"refused (an alert, not the window)", CaptureScreenError::accessDenided().toError(), true, true},
        {"the window was closed before", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        makeFlow();
        captureRef->endsWithoutImage = true;
        captureRef->failure = c.failure;
        presenter->shown = c.windowShownBefore;
        presenter->calls.clear();
        center.press(kCaptureKey, kMask);
        center.release(kCaptureKey, kMask);
        ASSERT_TRUE(waitUntil([&] { return captureRef->takes == 1 && !provider->isActiveAction(); })) << describe();
        // Hidden for the capture, then back as it was.
        EXPECT_TRUE(presenter->calls.contains(QStringLiteral("hidePopoverAndAnchor")));
        EXPECT_EQ(presenter->shown, c.windowAfter);
        EXPECT_EQ(presenter->calls.contains(QStringLiteral("showPopoverForCurrentState")), c.windowAfter);
        flow.reset();
        provider.reset();
    }
}

TEST_F(SignedInFlowTest, WithThePopUpSettingOffTheItemIsStoredAndPutInThePopoverWithoutOpeningIt)
{
    signIn();
    makeFlow();
    ApplicationController::userDefaults().setBool(QStringLiteral("popUpWindowOnNewResultKey"), false);
    ApplicationController::setNewUnpresentedTrovsCount(3);
    captureOneItem();
    EXPECT_FALSE(presenter->calls.contains(QStringLiteral("presentPopover")));
    EXPECT_EQ(ApplicationController::userDefaults().integer(QStringLiteral("newUnpresentedTrovsKey")), 0);
    ApplicationController::userDefaults().removeObject(QStringLiteral("popUpWindowOnNewResultKey"));
}

TEST_F(SignedInFlowTest, AnItemTheStoreNoLongerHoldsIsNotShown)
{
    signIn();
    makeFlow();
    store->knowsEveryItem = false;
    center.press(kCaptureKey, kMask);
    ASSERT_TRUE(waitUntil([&] { return !store->created.isEmpty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(presenter->results.isEmpty());
}

// An item the store could not write is shown all the same, where it would
// stand among the stored ones (the service holds it).
TEST_F(SignedInFlowTest, AnItemTheStoreCouldNotWriteIsShownWhereItWouldStand)
{
    signIn();
    makeFlow();
    store->writes = false;
    store->knowsEveryItem = false;
    store->created << Trov::initFromDictionary(QJsonObject{{"id", "older"}, {"text", "t"}}).value();
    captureOneItem();
    ASSERT_EQ(presenter->positions.size(), 1);
    EXPECT_EQ(presenter->positions.first().first.count, 0);
    EXPECT_EQ(presenter->positions.first().second.count, 1);
    EXPECT_EQ(store->created.size(), 1);

    flow->applicationWillTerminate();
    EXPECT_EQ(store->pendingSaves, 1);
}

// The same with the real store on a disk that refuses writes: the item is
// shown, the person told why it is not saved, and once the disk takes it
// (at the latest when the application quits) the store holds it.
TEST_F(SignedInFlowTest, ARecognisedItemTheDiskRefusesIsShownToldAndStoredOnceTheDiskTakesIt)
{
    signIn();
    CoreDataStack::Environment environment;
    environment.storeDirectory = storeFolder.path();
    environment.modelPath = qEnvironmentVariable("VTT_RESOURCES_DIR") + QStringLiteral("/TrovStorage.momd");
    environment.storeVfs = FailingWritesVfs::name();
    environment.presentAlert = [](const CoreDataStack::Alert &) { return 0; };
    environment.exitProcess = [](int) {};
    const auto stack = CoreDataStack::create(environment);
    TrovRepository::Components components;
    components.stack = stack;
    components.hasSession = [] { return false; }; // no pass writes it first
    const auto repository = TrovRepository::create(components);
    makeFlow(std::make_shared<TrovRepositoryStore>(repository));
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    {
        ScopedWriteFailure full(SQLITE_FULL);
        captureOneItem();
        EXPECT_EQ(presenter->results.first().id, QStringLiteral("svc-1"));
        ASSERT_TRUE(waitUntil([&] { return !notifications.isEmpty(); }));
        EXPECT_EQ(notifications, QStringList{QStringLiteral("The new item could not be saved: the disk is full. It is "
                                                            "kept while the application runs and saved as soon as "
                                                            "the disk takes it.")});
    }
    const auto storedInFile = [&] {
        const auto file = std::make_shared<persistence::StoreCoordinator>(stack->persistentStoreCoordinator().modelPointer());
        persistence::StoreOptions readOnly;
        readOnly.readOnly = true;
        if (file->addStore(stack->storeURL(), readOnly).isFailure())
            return qint64(-1);
        NotificationCenter center;
        persistence::ObjectContext reader(file, {}, &center);
        qint64 count = -1;
        reader.performAndWait([&] { count = reader.count(ManagedTrov::fetchRequest()).valueOr(-1); });
        return count;
    };
    EXPECT_EQ(storedInFile(), 0);
    flow->applicationWillTerminate();
    EXPECT_EQ(storedInFile(), 1);
}

TEST_F(SignedInFlowTest, ASessionWithoutAccountInformationGetsABlankRecordWithTheCount)
{
    signIn();
    makeFlow();
    ASSERT_FALSE(UserSession::current()->userInfo().has_value());
    Trov batchItem = Trov::initFromDictionary(QJsonObject{{"id", "b1"}, {"text", "t"}}).value();
    batchItem.remainingTrovs = 7;
    provider->delegate()->didRecognizeTrovBatch(batchItem);
    const auto info = UserSession::current()->userInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->remainingTrovs, 7);
    EXPECT_EQ(info->email, QString());
    EXPECT_EQ(info->trovCount, 0);
    ASSERT_TRUE(waitUntil([&] { return store->created.size() == 1; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(presenter->results.isEmpty()); // a batch item is not shown
}

// Each recognised item, from a capture or a batch, is named to the crash
// client under "event" before it is stored.
TEST_F(SignedInFlowTest, EachRecognisedItemIsNamedToTheCrashClient)
{
    QTemporaryDir reports;
    CrashReporter::configure(reports.filePath("reports.jsonl"));
    signIn();
    makeFlow();
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    captureOneItem();
    EXPECT_EQ(CrashReports::read(reports.filePath("reports.jsonl")).valueOf("event"), "did_recognize_trov: svc-1");
    provider->delegate()->didRecognizeTrovBatch(Trov::initFromDictionary(QJsonObject{{"id", "b2"}, {"text", "t"}}).value());
    EXPECT_EQ(CrashReports::read(reports.filePath("reports.jsonl")).valueOf("event"), "did_recognize_batch_of_trovs: b2");
    CrashReporter::configure();
}

TEST_F(SignedInFlowTest, FailuresOfOtherKindsBecomeSystemNotifications)
{
    signIn();
    makeFlow();
    flow->errorHandler()->handleError(Error{QStringLiteral("vtt.files"), 2, QStringLiteral("disk full"), {}}, false,
                                      RecognitionOperationTag::regular);
    EXPECT_EQ(notifications, QStringList{QStringLiteral("disk full")});
    // With the failure picture of the interface's images.
    ASSERT_EQ(recorder->images.size(), 1);
    EXPECT_EQ(QFileInfo(recorder->images.first()).completeBaseName(), QStringLiteral("failure_icon"));
    EXPECT_TRUE(QImage(recorder->images.first()).width() > 0) << recorder->images.first().toStdString();
}

TEST_F(SignedInFlowTest, TheWarmUpRendersTwiceOneSecondAfterSetUp)
{
    signIn();
    makeFlow();
    AsyncRenderQueue &queue = provider->renderQueue();
    EXPECT_TRUE(queue.highPriorityTasks.isEmpty());
    time.clock.advance(1.0);
    // The page never loaded: both tasks wait, high priority.
    EXPECT_EQ(queue.highPriorityTasks.size(), 2);
    EXPECT_TRUE(queue.highPriorityTasks.first().trov.text()->contains(QStringLiteral("\\frac")));
}

// --- sign-out ----------------------------------------------------------------------

struct SignOutCase {
    const char *why;
    qint64 unsent;
    int alertAnswer;                 // 0 log out, 1 cancel; -1 when no alert is expected
    std::optional<Response> logout;  // the service's answer; none: not asked
    bool clears;
};

class SignOut : public SignedInFlowTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOut, ClearsEverythingOrNothing)
{
    const SignOutCase &c = GetParam();
    signIn();
    makeFlow();
    store->created << Trov::initFromDictionary(QJsonObject{{"id", "kept"}}).value();
    store->unsent = c.unsent;
    if (c.logout)
        service.route("POST", "/v1/user/logout", *c.logout);
    QList<Alert> alerts;
    ScopedAlertResponder responder([&](const Alert &alert) {
        alerts << alert;
        return c.alertAnswer;
    });

    menuEntry("menu.statusbar.logout.title")->trigger();
    ASSERT_TRUE(waitUntil([&] { return c.unsent == 0 || !alerts.isEmpty(); }));
    if (c.unsent > 0) {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().messageText.contains(QString::number(c.unsent))) << alerts.first().messageText.toStdString();
        EXPECT_EQ(alerts.first().buttons.size(), 2);
    }
    waitUntil([] { return false; }, std::chrono::milliseconds(10));
    if (c.alertAnswer == 1) {
        // Cancelled: nothing happened at all.
        EXPECT_EQ(flow->signOutState(), SignedInFlowController::SignOutState::none);
        EXPECT_EQ(store->pauses, 0);
        EXPECT_TRUE(center.isGrabbed(kCaptureKey, kMask));
        EXPECT_TRUE(UserSession::current());
        EXPECT_EQ(store->created.size(), 1);
        EXPECT_TRUE(store->discards.isEmpty());
        for (const auto &request : service.requests())
            EXPECT_NE(request.path, "/v1/user/logout");
        return;
    }

    // Quiet at once, the request a second later.
    ASSERT_TRUE(waitUntil([&] { return store->pauses == 1; }));
    EXPECT_FALSE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_FALSE(host.item.isEnabled());
    EXPECT_FALSE(flow->areHotKeysEnabled());
    time.clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] {
        return c.clears ? host.signedOutSwitches == 1 : !presenter->failures.isEmpty();
    })) << c.why;
    std::optional<LoopbackService::Request> sent;
    for (const auto &request : service.requests())
        if (request.path == "/v1/user/logout")
            sent = request;
    ASSERT_TRUE(sent) << describe();
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->header("Authorization").value_or(""), "Bearer tok-9");

    if (c.clears) {
        EXPECT_FALSE(UserSession::current());
        EXPECT_FALSE(ApplicationControllerStorage::storedAccessToken());
        EXPECT_EQ(store->removals, 1);
        EXPECT_TRUE(store->created.isEmpty());
        // What the user agreed to lose is not kept aside, and the copy kept
        // of it earlier goes, when the question named the loss.
        EXPECT_TRUE(store->keptFor.isEmpty());
        const QList<FakeStore::Discard> named{{QStringLiteral("ada@example.com"), ConfirmedLoss::unsynced}};
        EXPECT_EQ(store->discards, c.unsent > 0 ? named : QList<FakeStore::Discard>{});
        EXPECT_FALSE(host.signOutNotice);
        EXPECT_TRUE(presenter->calls.contains(QStringLiteral("closeAuxiliaryWindows")));
        EXPECT_TRUE(host.item.isEnabled()); // for the signed-out flow
        EXPECT_EQ(flow->signOutState(), SignedInFlowController::SignOutState::finished);
    } else {
        // Nothing cleared, the user told, the flow awake again.
        ASSERT_TRUE(UserSession::current());
        EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), QStringLiteral("tok-9"));
        EXPECT_EQ(store->removals, 0);
        EXPECT_TRUE(store->discards.isEmpty());
        EXPECT_EQ(store->created.size(), 1);
        EXPECT_EQ(store->resumes, 1);
        EXPECT_EQ(host.signedOutSwitches, 0);
        EXPECT_TRUE(center.isGrabbed(kCaptureKey, kMask));
        EXPECT_TRUE(flow->areHotKeysEnabled());
        EXPECT_TRUE(host.item.isEnabled());
        EXPECT_TRUE(UserSession::current()->isRefreshTimerRunning());
        EXPECT_EQ(flow->signOutState(), SignedInFlowController::SignOutState::none);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignedInFlow, SignOut,
    ::testing::Values(
        SignOutCase{"unsent items, cancelled", 3, 1, std::nullopt, false},
        SignOutCase{"unsent items, confirmed", 2, 0, Response::json("{}"), true},
        SignOutCase{"everything uploaded", 0, -1, Response::json("{}"), true},
        SignOutCase{"token rejected by the service", 0, -1,
                    Response::json(R"({"errors":[{"id":"invalid_access_token","message":"no"}]})", 401), true},
        SignOutCase{"service not reached", 0, -1, Response::close(), false},
        SignOutCase{"service refused", 0, -1,
                    Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"later"}]})", 500),
                    false}),
    [](const auto &info) { return caseNameFrom(info.param.why); });

TEST_F(SignedInFlowTest, AForcedSignOutRunsOnceTwoSecondsLaterWithoutARequest)
{
    signIn();
    makeFlow();
    VantrelApiError rejected(QStringLiteral("invalid_access_token"), QStringLiteral("expired"),
                             VantrelApiError::ErrorType::invalidAccessToken);
    // Three requests report the rejected token at once.
    for (int i = 0; i < 3; ++i)
        flow->errorHandler()->handle(rejected, false, RecognitionOperationTag::regular);
    EXPECT_FALSE(center.isGrabbed(kCaptureKey, kMask));
    EXPECT_EQ(store->pauses, 1);
    EXPECT_EQ(presenter->failures.size(), 3);
    EXPECT_EQ(presenter->failures.first().title, QStringLiteral("invalid_access_token"));
    time.clock.advance(1.9);
    EXPECT_EQ(store->removals, 0);
    time.clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; }));
    EXPECT_EQ(store->removals, 1);
    EXPECT_FALSE(UserSession::current());
    for (const auto &request : service.requests())
        EXPECT_NE(request.path, "/v1/user/logout");
    // A user sign-out asked for afterwards changes nothing.
    flow->directToLogoutRoute();
    waitUntil([] { return false; }, std::chrono::milliseconds(10));
    EXPECT_EQ(host.signedOutSwitches, 1);
}

// The session the service ended: the account's unsynced changes are kept
// for its address, the failure stays up through the clearing, and the
// signed-out flow is told the failure with what became of the changes.
TEST_F(SignedInFlowTest, AForcedSignOutKeepsTheAccountsChangesAndTellsWhy)
{
    struct Case {
        const char *why;
        KeptChangesOutcome kept;
        std::optional<QString> details;
    } cases[] = {
        {"nothing to keep", {}, std::nullopt},
        {"changes kept", {3, std::nullopt},
         QStringLiteral("Your unsynced changes are kept and will be sent when you sign in again with this account.")},
        {"changes not written", {2, QStringLiteral("the disk is full")},
         QStringLiteral("Your unsynced changes could not be kept: the disk is full.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        signIn(QStringLiteral("Ada@Example.com"));
        store = std::make_shared<FakeStore>();
        store->keeping = c.kept;
        presenter = std::make_shared<FakePresenter>();
        host.signedOutSwitches = 0;
        host.signOutNotice.reset();
        makeFlow(store);
        flow->errorHandler()->handle(VantrelApiError(QStringLiteral("invalid_access_token"), QStringLiteral("Sign in again."),
                                                     VantrelApiError::ErrorType::invalidAccessToken),
                                     false, RecognitionOperationTag::regular);
        presenter->calls.clear();
        time.clock.advance(2.0);
        ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; }));
        EXPECT_EQ(store->keptFor, QStringList{QStringLiteral("Ada@Example.com")});
        EXPECT_EQ(store->removals, 1);
        // The failure was not closed by the clearing.
        EXPECT_FALSE(presenter->calls.contains(QStringLiteral("hidePopoverAndAnchor")));
        ASSERT_TRUE(host.signOutNotice);
        EXPECT_EQ(host.signOutNotice->title, QStringLiteral("invalid_access_token"));
        EXPECT_EQ(host.signOutNotice->message, QStringLiteral("Sign in again."));
        EXPECT_EQ(host.signOutNotice->details, c.details);
        flow.reset();
    }
}

// What a forced sign-out kept goes back into the store before the first
// synchronisation of the account's next sign-in.
TEST_F(SignedInFlowTest, TheFirstSynchronisationWaitsForTheKeptChanges)
{
    signIn(QStringLiteral("ada@example.com"));
    store = std::make_shared<FakeStore>();
    store->holdRestores = true;
    makeFlow(store);
    EXPECT_EQ(store->restoredFor, QStringList{QStringLiteral("ada@example.com")});
    EXPECT_EQ(store->syncRequests, 0);
    ASSERT_EQ(store->heldRestores.size(), 1);
    store->heldRestores.takeFirst()();
    EXPECT_EQ(store->syncRequests, 1);
}

// A sign-out cut short after the session was cleared and before the store
// was emptied (the store's clearing never ends, the flow goes, as a kill
// leaves them). The next sign-in clears what it left before the store is
// shown, listed or sent from: another account's after the service's
// sign-out with its unsynced changes kept aside for it, and after the
// user's, of any account (its address written otherwise too), with nothing
// kept, as the user chose. The same account's after the service's finds
// its store as it was. A bare address an earlier version stored reads as
// the service's sign-out.
TEST_F(SignedInFlowTest, ASignInAfterASignOutCutShortClearsWhatItLeft)
{
    enum class Ended { user, userLosing, service, olderRun };
    const struct {
        const char *why;
        Ended ended;
        QString next;
        bool clears;
        bool keeps;
        std::optional<QString> notKept; // why the first account's changes could not be kept
    } rows[] = {
        {"the user's sign-out, another account", Ended::user, QStringLiteral("bea@example.org"), true, false, std::nullopt},
        {"the user's sign-out that lost unsent items, another account", Ended::userLosing,
         QStringLiteral("bea@example.org"), true, false, std::nullopt},
        {"the service's sign-out, another account, on a full disk", Ended::service, QStringLiteral("bea@example.org"),
         true, true, QStringLiteral("the disk is full")},
        {"the user's sign-out, the same account", Ended::user, QStringLiteral("ADA@example.com"), true, false, std::nullopt},
        {"the service's sign-out, the same account", Ended::service, QStringLiteral("Ada@Example.com"), false, false,
         std::nullopt},
        {"an earlier version's mark, another account", Ended::olderRun, QStringLiteral("bea@example.org"), true, true,
         std::nullopt},
        {"an earlier version's mark, the same account", Ended::olderRun, QStringLiteral("ada@example.com"), false, false,
         std::nullopt},
    };
    service.route("POST", "/v1/user/logout", Response::json("{}"));
    const QString markKey(DefaultsKey::unfinishedSignOutAccountKey);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        if (row.ended == Ended::olderRun) {
            ApplicationController::userDefaults().setString(markKey, QStringLiteral("ada@example.com"));
        } else {
            signIn(QStringLiteral("ada@example.com"));
            store = std::make_shared<FakeStore>();
            store->clearingNeverEnds = true;
            makeFlow(store);
            if (row.ended == Ended::service) {
                flow->errorHandler()->handle(VantrelApiError(QStringLiteral("invalid_access_token"), QStringLiteral("expired"),
                                                             VantrelApiError::ErrorType::invalidAccessToken),
                                             false, RecognitionOperationTag::regular);
            } else if (row.ended == Ended::userLosing) {
                store->unsent = 1;
                ScopedAlertResponder logOut([](const Alert &) { return 0; });
                flow->directToLogoutRoute();
                ASSERT_TRUE(waitUntil([&] { return store->pauses == 1; }));
            } else {
                flow->logout();
            }
            time.clock.advance(2.0);
            ASSERT_TRUE(waitUntil([&] { return store->removals == 1; }));
            EXPECT_FALSE(UserSession::current());
            // The bare address for the service's sign-out, as earlier
            // versions read it; marked for the user's, and for a loss its
            // question named.
            const QString mark = row.ended == Ended::service ? QString()
                                 : row.ended == Ended::user  ? QStringLiteral("(voluntary) ")
                                                             : QStringLiteral("(voluntary) (lost) ");
            EXPECT_EQ(ApplicationController::userDefaults().string(markKey),
                      std::optional<QString>(mark + QStringLiteral("ada@example.com")));
            flow.reset();
        }

        // The next start, with a status item of its own.
        host.item.setEnabled(true);
        signIn(row.next);
        store = std::make_shared<FakeStore>();
        presenter = std::make_shared<FakePresenter>();
        makeFlow(store);
        flow->start();
        if (row.clears) {
            EXPECT_EQ(store->unfinishedFor, QStringList{QStringLiteral("ada@example.com")});
            EXPECT_EQ(store->unfinishedKept, QList<bool>{row.keeps});
            // The copy kept aside of what the question named goes first.
            const QList<FakeStore::Discard> named{{QStringLiteral("ada@example.com"), ConfirmedLoss::unsynced}};
            EXPECT_EQ(store->discards, row.ended == Ended::userLosing ? named : QList<FakeStore::Discard>{});
            // Quiet, nothing shown or listed until the store is cleared.
            EXPECT_TRUE(store->restoredFor.isEmpty());
            EXPECT_EQ(store->syncRequests, 0);
            EXPECT_FALSE(presenter->calls.contains(QStringLiteral("showPopoverForCurrentState")));
            EXPECT_FALSE(flow->areHotKeysEnabled());
            EXPECT_FALSE(host.item.isEnabled());
            ASSERT_EQ(store->heldUnfinished.size(), 1);
            notifications.clear();
            store->heldUnfinished.takeFirst()(KeptChangesOutcome{row.keeps ? 1 : 0, row.notKept});
            // Changes that could not be kept are said, not hidden.
            EXPECT_EQ(notifications.size(), row.notKept ? 1 : 0);
            if (row.notKept && !notifications.isEmpty()) {
                EXPECT_TRUE(notifications.last().contains(
                    QStringLiteral("The unsynced changes of ada@example.com could not be kept: the disk is full.")))
                    << notifications.last().toStdString();
            }
        } else {
            EXPECT_TRUE(store->unfinishedFor.isEmpty());
        }
        EXPECT_EQ(store->restoredFor, QStringList{row.next});
        EXPECT_EQ(store->syncRequests, 1);
        EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopoverForCurrentState")));
        EXPECT_TRUE(flow->areHotKeysEnabled());
        EXPECT_TRUE(host.item.isEnabled());
        EXPECT_FALSE(ApplicationController::unfinishedSignOut().has_value());
        flow.reset();
    }
}

// The remembered tab and formats belong to the account: after the sign-out
// the next user starts from the built-in choices, and nothing of the
// previous account is left in memory to be written back later.
TEST_F(SignedInFlowTest, ASignOutForgetsTheRememberedTabAndFormats)
{
    using Kind = ContainerTabItemType;
    signIn();
    makeFlow();
    ContainerTabsCarrier &carrier = ContainerTabsCarrier::shared();
    carrier.pushTab(Kind::data);
    carrier.setPreferredFormat(Kind::data, TrovOutputFormatV2(FormatType::asciiMath));
    const QSet<Kind> offered{Kind::result, Kind::data, Kind::origin};
    ASSERT_EQ(carrier.preferredTab(offered), Kind::data);

    flow->errorHandler()->handle(VantrelApiError(QStringLiteral("invalid_access_token"), QStringLiteral("expired"),
                                                 VantrelApiError::ErrorType::invalidAccessToken),
                                 false, RecognitionOperationTag::regular);
    time.clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; }));

    EXPECT_EQ(carrier.preferredTab(offered), Kind::result);
    EXPECT_EQ(carrier.priorityStack, ContainerTabsCarrier::defaultPriorityStack());
    EXPECT_EQ(carrier.preferredFormat(Kind::data), ContainerTabsCarrier::defaultFormatsPriority().value(Kind::data));
}

// It keeps the unsynced changes aside, unless the user's question named
// their loss and was confirmed: then they go, with the copy kept earlier.
TEST_F(SignedInFlowTest, AForcedSignOutDuringAUserSignOutTakesOverWithoutARequest)
{
    const QString ada = QStringLiteral("ada@example.com");
    for (const qint64 unsent : {0, 2}) {
        SCOPED_TRACE(unsent);
        signIn();
        store = std::make_shared<FakeStore>();
        store->unsent = unsent;
        host.signedOutSwitches = 0;
        makeFlow(store);
        {
            ScopedAlertResponder logOut([](const Alert &) { return 0; });
            flow->directToLogoutRoute();
            ASSERT_TRUE(waitUntil([&] { return store->pauses == 1; }));
        }
        flow->forceLogout();
        time.clock.advance(1.0);
        waitUntil([] { return false; }, std::chrono::milliseconds(10));
        time.clock.advance(1.0);
        ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; }));
        EXPECT_EQ(store->removals, 1);
        EXPECT_EQ(store->keptFor, unsent > 0 ? QStringList() : QStringList{ada});
        const QList<FakeStore::Discard> named{{ada, ConfirmedLoss::unsynced}};
        EXPECT_EQ(store->discards, unsent > 0 ? named : QList<FakeStore::Discard>{});
        for (const auto &request : service.requests())
            EXPECT_NE(request.path, "/v1/user/logout");
        flow.reset();
    }
}

TEST_F(SignedInFlowTest, SigningOutCancelsEveryRunningPdfExport)
{
    signIn();
    makeFlow();
    EXPECT_EQ(pdfExports->cancels, 0);
    flow->forceLogout();
    time.clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == 1; }));
    EXPECT_GE(pdfExports->cancels, 1);
}

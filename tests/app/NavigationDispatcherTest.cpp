// What the signed-in flow does with each navigation request of its windows:
// every row of the dispatcher against stand-ins for the presenter, the navigationItem
// store, the recognition facade, the open panel and the browser; the crash
// report's record of each request; the usage-limit notices with their texts
// and buttons; and the popover's failure view.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "SignedInFlowTestSupport.h"
#include "account/UsageLimitNotices.h"
#include "app/SignedInFlowController.h"
#include "app/SignedInPresenter.h"
#include "app/TrovRepositoryStore.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/RecognitionErrorValue.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/CrashReporter.h"
#include "platform/HotKeyCenter.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "renderer/FakeRendererPages.h"
#include "result/tabs/FailureResultViewController.h"
#include "session/SessionFakes.h"
#include "store/CoreDataStack.h"
#include "store/TrovRepository.h"
#include "support/RecordingAnalytics.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using NavigationCase = NavigationAction::Case;

namespace {

// The recognition facade with what it was asked to recognise recorded.
class RecordingNavigationProvider final : public TrovDataProvider {
public:
    // The real facade is built with its three API services on one HTTP session, but the overrides
    // below replace the capture and recognition entry points, so these calls only count. The
    // session is passed as a bare pointer and must outlive the provider; the fixture declares it
    // earlier for that reason.
    RecordingNavigationProvider(HttpSession *http, AsyncRenderQueue::RendererFactory factory)
        : TrovDataProvider(std::make_unique<TrovRecognitionApiService>(http),
                           std::make_unique<TrovSolveApiService>(http), std::make_unique<TrovSearchApiService>(http),
                           std::move(factory))
    {
    }
    // The first three count calls, while batches adds up the images in them: one batch of three
    // raises it by 3, not by 1.
    int captures = 0, drawings = 0, singles = 0, batches = 0;
    void takeScreenshot() override { ++captures; }
    // An image from the open panel has no place on a timeline, so its timestamp is expected to be
    // 0. The check sits in the override and therefore runs in any test that reaches it.
    void recognize(const QImage &, const TrovTimeline &timeline) override
    {
        ++singles;
        EXPECT_EQ(timeline.timestamp, 0);
    }
    void recognizeDrawing(const DrawnStackV3 &) override { ++drawings; }
    // The list is read through the pointer at once, so a caller has to pass a list, even if it is
    // an empty one.
    void recognizeBatch(std::shared_ptr<QList<QImage>> images) override { batches += int(images->size()); }
};

// Builds an item through the same dictionary route that service answers use. With the default
// argument it holds the latex "x"; with nullptr the key is left out altogether, which is how the
// tests get an item of type empty. A dictionary that is refused gives a default item instead of
// stopping the test.
Trov navigationItem(const QString &id, const char *latex = "x")
{
    QJsonObject json{{QStringLiteral("id"), id}};
    if (latex)
        json.insert(QStringLiteral("latex"), QString::fromLatin1(latex));
    return Trov::initFromDictionary(json).value_or(Trov());
}

// A small picture with defined content. QImage leaves the pixels of a newly sized image
// uninitialised, so the fill is needed before anything reads them.
QImage image()
{
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    return picture;
}

// The custom values the crash report holds at the end, by key.
QMap<QString, QString> crashValues(const QString &path)
{
    // The file is read by its path and not through the reporter, so what the reporter still holds
    // has to be written out first. A file that cannot be opened gives an empty map, and the
    // caller's expectations then fail on the missing keys.
    CrashReporter::flush();
    QFile file(path);
    QMap<QString, QString> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // The report holds one JSON object a line. The empty piece after the last newline parses to an
    // empty object, has no "kind" and is passed over. Inserting into the map replaces an older
    // value, so the last line written for a key wins.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("kind")).toString() == QLatin1String("key"))
            values.insert(entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("value")).toString());
    }
    return values;
}

// A signed-in flow with its collaborators replaced by recorders. A test raises a request with
// dispatch(), then reads what reached the presenter, the store, the provider, the browser or the
// alerts. Answers that normally come later, such as chosen files or a finished deletion, are held
// as callbacks and played by the test itself.
class NavigationDispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        HotKeyCenter::setCurrent(&center);
        UserDefaults::resetStandardForTesting();
        provider = std::make_shared<RecordingNavigationProvider>(&http, [this] { return pages.makeRenderer(); });
        // The flow shares the provider, store and presenter with the fixture, which is how the
        // tests see its effects. Restart and quit are empty functions, so a request for either
        // cannot end the test process.
        SignedInFlowController::Collaborators parts;
        parts.dataProvider = provider;
        parts.store = store;
        parts.presenter = presenter;
        parts.restartApp = [] {};
        parts.quit = [] {};
        // No panel opens: the completion is kept, and a test calls it as often as it needs to play
        // a cancelled, an empty or a successful choice.
        parts.chooseImages = [this](ImageFileStorage::Completion completion) {
            panels << std::move(completion);
        };
        // The flow is made before there is a current session and gets it through setCurrent()
        // below, as in a sign-in that happens while the flow exists.
        flow = SignedInFlowController::make(host, parts);
        session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {},
                                      std::nullopt, std::nullopt, std::nullopt, std::make_shared<CountingStorage>(),
                                      api);
        // The session's own timers are stopped before it becomes current, so they play no part
        // when a test moves the manual clock.
        session->invalidateTimers();
        UserSession::setCurrent(session);
        // Work queued by the new session runs now, and what it asked of the presenter is then
        // forgotten. Without these two steps the setup's calls could appear among those of the
        // first request.
        QCoreApplication::processEvents();
        presenter->calls.clear();
    }
    // The flow is released while the globals are still set. The hot key centre is a member of the
    // fixture, so the global pointer to it has to be cleared before the fixture is destroyed.
    void TearDown() override
    {
        flow.reset();
        UserSession::setCurrent(nullptr);
        HotKeyCenter::setCurrent(nullptr);
    }
    // Clears the records of calls, opened addresses and alerts, so that afterwards they hold this
    // request's effects alone. The presenter's results and positions, the store's lists and the
    // kept panels are not cleared and grow over a test; tests that need them fresh clear them by
    // hand or count on the total.
    void dispatch(const NavigationAction &action)
    {
        presenter->calls.clear();
        opened.clear();
        alerts.clear();
        flow->handleNavigationAction(action);
    }

    // Members are built in this order and destroyed in reverse. The scoped replacements for clock,
    // secure store and settings therefore exist before the objects below that may use them, and
    // outlive them.
    ScopedManualClock time;
    FakeHotKeyCenter center;
    ScopedMemorySecureStore secrets;
    // The service address points at the local machine, so a stray request stays there. The
    // settings name no organisations page, yet a test expects one on the host of the upgrade page,
    // so changing that host here changes that expectation too.
    ScopedSettingsResources resources{QVariantMap{
        {QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:9")},
        {QStringLiteral("WebsiteURL"), QStringLiteral("https://www.example.com")},
        {QStringLiteral("WebAppURL"), QStringLiteral("https://app.example.com")},
        {QStringLiteral("TrovHomeURL"), QStringLiteral("https://home.example.com")},
        {QStringLiteral("ReferralsURL"), QStringLiteral("https://accounts.example.com/referrals")},
        {QStringLiteral("UpgradeAccountURL"), QStringLiteral("https://accounts.example.com/upgrade")}}};
    HttpSession http;
    FakeRendererPages pages;
    FakeHost host;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<RecordingNavigationProvider> provider;
    std::shared_ptr<SignedInFlowController> flow;
    std::shared_ptr<FakeUserApi> api = std::make_shared<FakeUserApi>();
    std::shared_ptr<UserSession> session;
    QList<ImageFileStorage::Completion> panels;
    QList<QUrl> opened;
    // Records the address and reports success, so no browser starts. The opener is declared after
    // the list it writes to and is thus removed before the list is destroyed.
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened << url;
        return true;
    }};
    QStringList alerts;
    // Answers an alert with 0 at once in place of waiting for a person, and keeps its message.
    // Tests that expect no alert check that this list is empty.
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts << alert.messageText;
        return 0;
    }};
};

} // namespace

// Each row pairs a request with the state the presenter must end in. The payload is compared as
// well, so a lost query or a lost item fails its row.
TEST_F(NavigationDispatcher, ListsSearchesAndEditorsShowTheirStateWithTheMonitorRunning)
{
    struct Row {
        NavigationAction action;
        TrovNavigationState state;
    } rows[] = {
        {NavigationAction::plain(NavigationCase::openList), TrovNavigationState::list()},
        {NavigationAction::plain(NavigationCase::backFromCanvas), TrovNavigationState::list()},
        // The query exactly as typed.
        {NavigationAction::openSearchList(QStringLiteral(" x^2 ")), TrovNavigationState::searchList(QStringLiteral(" x^2 "))},
        // The editors, with the navigationItem they were asked for.
        {NavigationAction::openLatexEditor(std::nullopt), TrovNavigationState::editorLatex(std::nullopt)},
        {NavigationAction::openMarkdownEditor(navigationItem("m1")), TrovNavigationState::editorMarkdown(navigationItem("m1"))},
        {NavigationAction::plain(NavigationCase::openEditor), TrovNavigationState::editor()},
        {NavigationAction::plain(NavigationCase::pdfList), TrovNavigationState::pdfList()},
    };
    // The monitor is stopped before each request, because the row before has left it running; only
    // then does the last check show that this request started it. The call list is compared whole,
    // so the state has to be set before the popover is shown, and nothing else may be called.
    for (const Row &row : rows) {
        SCOPED_TRACE(NavigationAction::name(row.action.kind()).toStdString());
        flow->eventMonitor()->stop();
        dispatch(row.action);
        EXPECT_EQ(presenter->calls, QStringList({"showNavigation", "showPopover"}));
        EXPECT_EQ(presenter->current.kind, PresenterState::Case::navigation);
        EXPECT_TRUE(presenter->current.navigation == row.state);
        EXPECT_TRUE(flow->eventMonitor()->isRunning());
        EXPECT_TRUE(alerts.isEmpty());
    }
}

TEST_F(NavigationDispatcher, ItemsOpenAtTheirPlaceInTheHistoryOnceTheStoreHasAnswered)
{
    for (const NavigationAction &action : {NavigationAction::openTrov(navigationItem("t1")),
                                           NavigationAction::openSearchedTrov(navigationItem("t1"))}) {
        SCOPED_TRACE(NavigationAction::name(action.kind()).toStdString());
        // dispatch() leaves the results alone. Without this line the second request would still
        // see the item of the first, and the check that nothing is shown yet would fail.
        presenter->results.clear();
        dispatch(action);
        EXPECT_TRUE(presenter->results.isEmpty()); // the place comes later
        ASSERT_TRUE(waitUntil([&] { return !presenter->results.isEmpty(); }));
        EXPECT_EQ(presenter->results.first().id, QStringLiteral("t1"));
        // An item goes through showResult and presentPopover, not through the showNavigation and
        // showPopover pair that the lists and editors use.
        EXPECT_EQ(presenter->calls, QStringList({"showResult", "presentPopover"}));
        EXPECT_TRUE(flow->eventMonitor()->isRunning());
    }

    // An navigationItem gone from the store meanwhile is not shown.
    store->knowsEveryItem = false;
    // Here there is nothing to wait for, so one pass over the event queue gives a late answer its
    // chance before the list is checked to be still empty.
    presenter->results.clear();
    dispatch(NavigationAction::openTrov(navigationItem("gone")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->results.isEmpty());
}

// The same requests into the real navigationItem store: typed items are stored and
// shown at their place, an opened one at its place among the others, and a
// deleted one is gone from the history.
TEST_F(NavigationDispatcher, TypedItemsOpenAtTheirPlaceInTheRealStoreAndADeletedOneIsGone)
{
    // A real store in a temporary folder, with its model read from the folder named by
    // VTT_RESOURCES_DIR, which has to be set for this test. The alert and exit hooks are replaced,
    // so a store that fails to open shows up in the assertion below and neither blocks nor ends
    // the run.
    QTemporaryDir storeFolder;
    CoreDataStack::Environment environment;
    environment.storeDirectory = storeFolder.path();
    environment.modelPath = qEnvironmentVariable("VTT_RESOURCES_DIR") + QStringLiteral("/TrovStorage.momd");
    environment.presentAlert = [](const CoreDataStack::Alert &) { return 0; };
    environment.exitProcess = [](int) {};
    const auto stack = CoreDataStack::create(environment);
    ASSERT_TRUE(stack->persistentStoreCoordinator().hasStore());
    TrovRepository::Components components;
    components.stack = stack;
    // The repository asks this to learn whether someone is signed in; here the answer is a fixed
    // yes.
    components.hasSession = [] { return true; };
    const auto repository = TrovRepository::create(components);
    SignedInFlowController::Collaborators parts;
    parts.dataProvider = provider;
    parts.store = std::make_shared<TrovRepositoryStore>(repository);
    parts.presenter = presenter;
    parts.restartApp = [] {};
    parts.quit = [] {};
    // Replaces the flow made in SetUp with one on the real store. It keeps the fixture's provider
    // and presenter, so dispatch() and the recorded results work as in the other tests.
    flow = SignedInFlowController::make(host, parts);

    QList<Trov> typed;
    // The creation dates lie a day apart, from the 1st to the 3rd of May, so the order in the
    // history is known: typed-3 is the newest. Results add up over the loop, so after the second
    // item their number is 2. Each item is waited for before the next is raised, which keeps the
    // positions predictable.
    for (int day = 1; day <= 3; ++day) {
        Trov trov = Trov::initFromDictionary(
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("typed-%1").arg(day)},
                                    {QStringLiteral("latex"), QStringLiteral("x_%1").arg(day)},
                                    {QStringLiteral("created_at"), QStringLiteral("2024-05-0%1T10:00:00Z").arg(day)}})
                        .value();
        typed << trov;
        dispatch(NavigationAction::create(trov));
        ASSERT_TRUE(waitUntil([&] { return presenter->results.size() == day; }));
    }
    // The newest: nothing newer, two older.
    EXPECT_EQ(presenter->results.last().id, QStringLiteral("typed-3"));
    // In a position, first counts the newer items and second the older ones. With three items the
    // two add up to 2: typed-3 has 0 and 2, typed-2 below has 1 and 1.
    EXPECT_EQ(presenter->positions.last().first.count, 0);
    EXPECT_EQ(presenter->positions.last().second.count, 2);

    dispatch(NavigationAction::openTrov(typed[1]));
    // The fourth result: three from creating the items, one from this opening.
    ASSERT_TRUE(waitUntil([&] { return presenter->results.size() == 4; }));
    EXPECT_EQ(presenter->results.last().id, QStringLiteral("typed-2"));
    EXPECT_EQ(presenter->positions.last().first.count, 1);
    EXPECT_EQ(presenter->positions.last().second.count, 1);

    dispatch(NavigationAction::deleteTrov(typed[1]));
    // The oldest item is opened because its count shows the deletion. With typed-2 still stored it
    // would have two newer items; without it there is one. The deletion itself shows nothing, so
    // this opening is the fifth result.
    dispatch(NavigationAction::openTrov(typed[0]));
    ASSERT_TRUE(waitUntil([&] { return presenter->results.size() == 5; }));
    EXPECT_EQ(presenter->positions.last().first.count, 1); // only typed-3 is newer now
    EXPECT_EQ(presenter->positions.last().second.count, 0);
}

TEST_F(NavigationDispatcher, ATypedItemIsStoredAndShownAndAnEmptyOneNeither)
{
    // The store is asked within the request itself, so that is checked at once, while the result
    // appears only after the store has answered and is waited for.
    dispatch(NavigationAction::create(navigationItem("new-1")));
    ASSERT_EQ(store->created.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !presenter->results.isEmpty(); }));
    EXPECT_EQ(presenter->results.first().id, QStringLiteral("new-1"));

    // Left without latex, the item must be of type empty. This is asserted first, since otherwise
    // the checks after it would say nothing about empty items. The counts stay at 1 from the item
    // above.
    Trov empty = navigationItem("empty-1", nullptr);
    ASSERT_EQ(empty.type(), TrovType::empty);
    dispatch(NavigationAction::create(empty));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->created.size(), 1);
    EXPECT_EQ(presenter->results.size(), 1);
}

TEST_F(NavigationDispatcher, DeletingAndPagingGoToTheStoreAndAnswerTheRaiser)
{
    // Deleting takes no answer from the store, so the request is complete when it has been handed
    // over.
    dispatch(NavigationAction::deleteTrov(navigationItem("d1")));
    ASSERT_EQ(store->removed.size(), 1);
    EXPECT_EQ(store->removed.first().id, QStringLiteral("d1"));

    int pages = 0;
    dispatch(NavigationAction::requestNextPage([&] { ++pages; }));
    ASSERT_EQ(store->pageRequests.size(), 1);
    // Plays the store's answer: the callback it was given leads to the one the raiser passed in.
    store->pageRequests.first()();
    EXPECT_EQ(pages, 1);

    QList<std::optional<Error>> answers;
    dispatch(NavigationAction::deleteAll([&](const std::optional<Error> &error) { answers << error; }));
    // Two requests are pending together and are answered in turn, one with success and one with an
    // error. That shows each raiser gets its own outcome and that the error arrives with its
    // description intact.
    dispatch(NavigationAction::deleteAll([&](const std::optional<Error> &error) { answers << error; }));
    ASSERT_EQ(store->deleteAllRequests.size(), 2);
    store->deleteAllRequests[0](std::nullopt);
    store->deleteAllRequests[1](Error{QStringLiteral("NetworkError"), 3, QStringLiteral("offline"), {}});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[0].has_value());
    ASSERT_TRUE(answers[1].has_value());
    EXPECT_EQ(answers[1]->description, QStringLiteral("offline"));
    // The last dispatch() cleared the calls, so this covers the second request and both answers:
    // the window that asked reports the outcome, not the presenter.
    EXPECT_TRUE(presenter->calls.isEmpty());
}

TEST_F(NavigationDispatcher, TheCanvasOpensWithoutTheMonitorAndPopsOutThroughThePresenter)
{
    // The monitor is started first, so that finding it stopped is the work of the request. The
    // lists and editors do the opposite and start it.
    flow->eventMonitor()->start();
    dispatch(NavigationAction::openCanvas(navigationItem("c1")));
    EXPECT_EQ(presenter->calls, QStringList{"showCanvas"});
    EXPECT_FALSE(flow->eventMonitor()->isRunning());
    presenter->calls.clear();
    dispatch(NavigationAction::plain(NavigationCase::popOutCanvas));
    EXPECT_EQ(presenter->calls, QStringList{"popOutCanvas"});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(NavigationDispatcher, CaptureDrawingSyncAndAServiceErrorReachTheirServices)
{
    dispatch(NavigationAction::plain(NavigationCase::takeScreenshot));
    // The capture does not have to start within the request, so it is waited for; the drawing
    // below is handed over before dispatch() returns.
    EXPECT_TRUE(waitUntil([&] { return provider->captures == 1; }));
    dispatch(NavigationAction::recognizeCanvas(DrawnStackV3()));
    EXPECT_EQ(provider->drawings, 1);
    // Earlier work in the flow may already have asked for a sync, so the count is compared with
    // its value just before the request.
    const int syncs = store->syncRequests;
    dispatch(NavigationAction::plain(NavigationCase::sync));
    EXPECT_EQ(store->syncRequests, syncs + 1);

    // A service error from a window goes through the error handler: the
    // navigationItem limit leads to its notice.
    dispatch(NavigationAction::didGetApiError(toError(RecognitionError(
        VantrelApiError(QStringLiteral("trov_max_limit"), QStringLiteral("limit"), VantrelApiError::ErrorType::trovMaxLimit)))));
    // Only the kind of state is compared here. What the notice shows for each limit is checked in
    // the notice tests further down.
    EXPECT_EQ(presenter->current.navigation.kind(), TrovNavigationState::Case::maxLimitPaywall);
    EXPECT_TRUE(alerts.isEmpty());
}

// Choosing images has two halves: the request hides the popover and opens the panel, and the
// panel's completion decides by the number of images. None does nothing, one goes to recognize(),
// several go to recognizeBatch() and bring up the list.
TEST_F(NavigationDispatcher, ChosenImagesAreRecognisedOneAsACaptureSeveralAsABatch)
{
    dispatch(NavigationAction::plain(NavigationCase::uploadImage));
    EXPECT_EQ(presenter->calls, QStringList{"hidePopoverAndAnchor"});
    ASSERT_EQ(panels.size(), 1);

    // Cancelling gives no list at all, and a choice with no usable image gives an empty one. Both
    // must end without a request, and the kept completion can be called again after them.
    panels[0](std::nullopt); // cancelled
    panels[0](QList<QImage>{}); // nothing readable
    EXPECT_EQ(provider->singles + provider->batches, 0);

    presenter->calls.clear();
    panels[0](QList<QImage>{image()});
    EXPECT_EQ(provider->singles, 1);
    EXPECT_TRUE(presenter->calls.isEmpty()); // the result comes through recognition

    panels[0](QList<QImage>{image(), image(), image()});
    // Three images in one batch. The list is shown at once here, unlike for a single image, since
    // there is no one result to open.
    EXPECT_EQ(provider->batches, 3);
    EXPECT_EQ(presenter->current.navigation.kind(), TrovNavigationState::Case::list);
    EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopover")));
}

// Decoding chosen files runs off the main thread: images that come once a
// sign-out has begun are not sent, whichever kind of sign-out it is.
TEST_F(NavigationDispatcher, ImagesChosenBeforeASignOutAreNotRecognisedDuringIt)
{
    dispatch(NavigationAction::plain(NavigationCase::uploadImage));
    ASSERT_EQ(panels.size(), 1);
    // The manual clock is not moved in this test, so the sign-out stays in its waiting second
    // while the images arrive. One image and two images are both tried, because they take
    // different routes.
    flow->logout(); // waits a second before it asks the service
    panels[0](QList<QImage>{image()});
    panels[0](QList<QImage>{image(), image()});
    // The second kind of sign-out begins while the first is still pending, and images that come
    // after it must be dropped too. The sum of both counters stays at 0 over all three deliveries.
    flow->forceLogout(); // the service ends the session meanwhile
    panels[0](QList<QImage>{image()});
    EXPECT_EQ(provider->singles + provider->batches, 0);
    EXPECT_FALSE(presenter->calls.contains(QStringLiteral("showPopover")));
}

TEST_F(NavigationDispatcher, WebPagesOpenInTheBrowserWithTheWindowHidden)
{
    QTemporaryDir folder;
    // A row gives the request, the address without its query, and whether the signed-in account is
    // passed along. The default is that it is; the terms, the guides and the folder turn it off.
    // For rows with an empty address the flag is not looked at.
    struct Row {
        NavigationAction action;
        QString address; // without the query; empty: nothing opens
        bool withEmail = true; // the account pages carry "expected_email"
    } rows[] = {
        {NavigationAction::plain(NavigationCase::upgradeAccount), "https://accounts.example.com/upgrade"},
        {NavigationAction::plain(NavigationCase::enableProExtraUsage), "https://accounts.example.com/upgrade"},
        {NavigationAction::plain(NavigationCase::enableOrgExtraUsage), "https://accounts.example.com/organizations"},
        {NavigationAction::plain(NavigationCase::inviteFriends), "https://accounts.example.com/referrals"},
        {NavigationAction::plain(NavigationCase::openTerms), "https://www.example.com/terms", false},
        {NavigationAction::plain(NavigationCase::openUserGuide), "https://www.example.com/docs/trov/macos-overview", false},
        {NavigationAction::plain(NavigationCase::openAccountBillingUserGuide), "https://www.example.com/docs/trov/macos-overview",
         false},
        {NavigationAction::plain(NavigationCase::openTrovWebHome), "https://home.example.com"},
        {NavigationAction::openTrovWebURL(QUrl(QStringLiteral("https://app.example.com/ada/trovs/7"))),
         "https://app.example.com/ada/trovs/7"},
        // Only web pages leave the application that way.
        {NavigationAction::openTrovWebURL(QUrl(QStringLiteral("file:///etc/passwd"))), ""},
        {NavigationAction::openTrovWebURL(QUrl(QStringLiteral("javascript:alert(1)"))), ""},
        {NavigationAction::openFolder(QUrl::fromLocalFile(folder.path())), QUrl::fromLocalFile(folder.path()).toString(),
         false},
        {NavigationAction::openFolder(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing")))), ""},
        {NavigationAction::openFolder(QUrl(QStringLiteral("https://app.example.com/"))), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action.description().toStdString());
        dispatch(row.action);
        // The popover is hidden even when nothing opens in the end. value(0) gives an empty string
        // for an empty list, so a missing call fails the check and does not crash.
        EXPECT_EQ(presenter->calls.value(0), QStringLiteral("hidePopoverAndAnchor"));
        EXPECT_TRUE(alerts.isEmpty());
        if (row.address.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1);
        // The query is taken off for this comparison, because the account address in it is checked
        // separately below.
        EXPECT_EQ(opened.first().toString(QUrl::RemoveQuery), row.address);
        if (row.withEmail) {
            // Fully decoded, so the comparison holds whether or not the "@" was percent-encoded in
            // the address.
            EXPECT_EQ(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("expected_email"), QUrl::FullyDecoded),
                      QStringLiteral("ada@example.com"));
        }
    }
}

TEST_F(NavigationDispatcher, TheUpgradeAndReferralPagesRefreshTheUsageAndAreCounted)
{
    // Both pages lead to a series of account fetches, so that a purchase or an invitation made in
    // the browser shows up in the application. The two requests together give ten fetches and not
    // twenty, so the second does not add a full series of its own.
    ScopedRecordingAnalytics events;
    dispatch(NavigationAction::plain(NavigationCase::upgradeAccount));
    dispatch(NavigationAction::plain(NavigationCase::inviteFriends));
    // Ten account fetches, one a minute.
    time.clock.advance(60.0 * 12);
    // The clock was moved 12 minutes, two past the end of a series of ten, so this also shows that
    // the fetching stops.
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 10);

    // Events arrive later and may be of other types, so they are waited for and then filtered. The
    // button ids must come in the order of the requests.
    ASSERT_TRUE(waitUntil([&] { return events.events().size() >= 2; }));
    QStringList buttons;
    for (const VantrelEvent &event : events.events())
        if (event.type() == VantrelEventType::upgradePromptAction)
            buttons << event.value(MetadataKey::dataButtonId).value_or(QString());
    EXPECT_EQ(buttons, QStringList({"403_upgrade", "403_referrals"}));

    // With the staging service the referrals page is the staging one.
    UserDefaults::standard().setBool(QStringLiteral("useStagingApiKey"), true);
    // The choice of service is read when the request is made, so the same flow changes over
    // without being rebuilt. dispatch() emptied the opened addresses, so the one checked is the
    // staging page. SetUp resets the setting for the next test.
    dispatch(NavigationAction::plain(NavigationCase::inviteFriends));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), QStringLiteral("staging-accounts.example.com"));
}

TEST_F(NavigationDispatcher, ThePdfRequestsShowTheirScreensAndTheRestDoNothingInTheFlow)
{
    const std::pair<NavigationAction, TrovNavigationState> screens[] = {
        {NavigationAction::plain(NavigationCase::pdfConversion), TrovNavigationState::pdfConversion()},
        {NavigationAction::plain(NavigationCase::pdfList), TrovNavigationState::pdfList()},
    };
    for (const auto &[action, state] : screens) {
        SCOPED_TRACE(NavigationAction::name(action.kind()).toStdString());
        presenter->calls.clear();
        dispatch(action);
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopover")));
        EXPECT_EQ(presenter->current.navigation, state);
    }
    presenter->calls.clear();

    // These requests concern the windows themselves. The flow has to accept them without an alert
    // and without touching the presenter, or opening a menu could move or close the popover.
    for (NavigationCase kind : {NavigationCase::willOpenFileWindow, NavigationCase::didCLoseFileWindow, NavigationCase::willOpenMenu, NavigationCase::didCLoseMenu,
                      NavigationCase::attachWindow}) {
        dispatch(NavigationAction::plain(kind));
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_TRUE(presenter->calls.isEmpty());
    }
    dispatch(NavigationAction::plain(NavigationCase::closePDFTab));
    EXPECT_EQ(presenter->calls, QStringList{"hidePopoverAndAnchor"});
    dispatch(NavigationAction::plain(NavigationCase::openFeedback));
    EXPECT_EQ(presenter->calls, QStringList{"showFeedback"});
    // Feedback has its own view and does not go to the browser.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(NavigationDispatcher, EveryRequestIsTimedAndTheNamedOnesAreRecorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reports.jsonl"));
    // The reporter is global. It writes to this test's folder until configure() is called without
    // a path at the end, while the folder still exists.
    CrashReporter::configure(path);
    // A row names the text expected under its key. Most use "user_action"; deleting writes to a
    // key of its own and so must leave "user_action" as it was.
    struct Row {
        NavigationAction action;
        QString value; // empty: "user_action" keeps the previous value
        QString key = QStringLiteral("user_action");
    } rows[] = {
        {NavigationAction::openLatexEditor(std::nullopt), "open_latex_editor: "},
        {NavigationAction::openMarkdownEditor(navigationItem("m1")), "open_text_editor: m1"},
        {NavigationAction::create(navigationItem("c1")), "create_trov: c1"},
        {NavigationAction::openSearchList(QStringLiteral("q")), "open_search_list: q"},
        {NavigationAction::openTrov(navigationItem("o1")), "open_trov: o1"},
        {NavigationAction::openSearchedTrov(navigationItem("s1")), "open_searched_trov: : s1"},
        {NavigationAction::deleteTrov(navigationItem("d1")), "delete_trov: d1", "user_action_trov_list"},
        {NavigationAction::plain(NavigationCase::pdfConversion), "open_pdf_conversion"},
        {NavigationAction::plain(NavigationCase::openTrovWebHome), "open_trov_web_home"},
        {NavigationAction::plain(NavigationCase::upgradeAccount), ""},
        {NavigationAction::plain(NavigationCase::willOpenMenu), ""},
        {NavigationAction::plain(NavigationCase::closePDFTab), ""},
    };
    // Follows what "user_action" should hold, since custom values stay until they are overwritten.
    // After the web home request the last three rows write no text, so it must still read
    // "open_trov_web_home" at the end.
    QString last;
    for (const Row &row : rows) {
        SCOPED_TRACE(NavigationAction::name(row.action.kind()).toStdString());
        // Blanked before each request, because the time has a resolution of one second and two
        // rows can share a value. A valid time afterwards can then only come from this request; an
        // empty one does not parse.
        CrashReporter::setCustomValue(QStringLiteral("user_action_time"), QString());
        dispatch(row.action);
        const auto values = crashValues(path);
        EXPECT_TRUE(QDateTime::fromString(values.value(QStringLiteral("user_action_time")),
                                          QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                        .isValid());
        if (!row.value.isEmpty() && row.key == QLatin1String("user_action"))
            last = row.value;
        if (!row.value.isEmpty()) {
            EXPECT_EQ(values.value(row.key), row.value);
        }
        // Checked on every row, also on those without a text, so a request that should not be
        // named but overwrites the value is caught.
        EXPECT_EQ(values.value(QStringLiteral("user_action")), last);
    }
    CrashReporter::configure();
}

TEST(NavigationActionText, TheLogNamesTheCaseAndItsPayloadWithoutPersonalParts)
{
    // A case without a payload is logged by its name alone.
    EXPECT_EQ(NavigationAction::plain(NavigationCase::didCLoseMenu).description(), QStringLiteral("didCLoseMenu"));
    // Of an item only the id is written: this one also holds the latex "x", which does not appear.
    // A missing item is written as nil.
    EXPECT_EQ(NavigationAction::openTrov(navigationItem("7")).description(), QStringLiteral("openTrov(id: 7)"));
    EXPECT_EQ(NavigationAction::openCanvas(std::nullopt).description(), QStringLiteral("openCanvas(nil)"));
    EXPECT_EQ(NavigationAction::openSearchList(QStringLiteral("a b")).description(),
              QStringLiteral("openSearchList(query: \"a b\")"));
    // The query is cut from a web address, because the account pages carry the user's email there.
    EXPECT_EQ(NavigationAction::openTrovWebURL(QUrl(QStringLiteral("https://app.example.com/p?expected_email=a@b.c")))
                  .description(),
              QStringLiteral("openTrovWebURL(url: https://app.example.com/p)"));
}

// --- the usage-limit notices ---------------------------------------------------------------

namespace {

// Takes the choices of both kinds of notice as words, in the order they were made. It implements
// both delegate interfaces, which is why the tests pass the same object twice to makeNotice().
struct RecordedChoices final : RateLimitWarningViewControllerDelegate, MaxPaywallViewControllerDelegate {
    QStringList choices;
    void rateLimitWarningDidSelectTerms() override { choices << "terms"; }
    void rateLimitWarningDidSelectContactUs() override { choices << "contact"; }
    void maxPaywallDidSelectUpgrade() override { choices << "upgrade"; }
    void maxPaywallDidSelectProExtraUsage() override { choices << "pro"; }
    void maxPaywallDidSelectOrgExtraUsage() override { choices << "org"; }
    void maxPaywallDidSelectInviteFriends() override { choices << "invite"; }
};

// The message is left out by default, which the rate limit notice has to cope with by a text of
// its own.
VantrelApiError limit(VantrelApiError::ErrorType type, std::optional<QString> message = std::nullopt)
{
    return VantrelApiError(QStringLiteral("id"), std::move(message), type);
}

class UsageLimitNoticeTest : public ::testing::Test {
protected:
    // Notices are built from registered scenes, so the registration has to come before the first
    // makeNotice().
    void SetUp() override { UsageLimitNotices::registerScenes(); }
    RecordedChoices delegate;
};

} // namespace

TEST_F(UsageLimitNoticeTest, TheItemLimitNoticeShowsTheTextsAndRaisesTheRequestOfItsLimit)
{
    using Type = VantrelApiError::ErrorType;
    // The limit decides three things together: the title, the button's text and the request the
    // button raises. The last two rows share the fallback, once with a limit of another kind and
    // once with no error at all.
    struct Row {
        std::optional<Type> type;
        const char *title;  // the label's text
        const char *button; // the button's text
        QStringList choices;
    } rows[] = {
        {Type::trovMaxLimit, "You have used all your free items", "Upgrade to Pro", {"upgrade"}},
        {Type::trovProMaxLimit, "You have reached your Pro limit", "Enable Extra Usage", {"pro"}},
        {Type::trovOrgMaxLimit, "Your organisation has reached its limit", "Manage Organisation", {"org"}},
        // Any other limit, or none: the scene's own texts, and a button that does nothing.
        {Type::tooManyRequestsDay, "You have reached your limit", "OK", {}},
        {std::nullopt, "You have reached your limit", "OK", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        delegate.choices.clear();
        const auto state = row.type ? TrovNavigationState::maxLimitPaywall(limit(*row.type))
                                    : TrovNavigationState::maxLimitPaywall(VantrelApiError());
        std::unique_ptr<ViewController> made = UsageLimitNotices::makeNotice(state, &delegate, &delegate);
        auto *notice = qobject_cast<MaxPaywallViewControllerNonAppstore *>(made.get());
        ASSERT_NE(notice, nullptr);
        // The state needs an error to be made, so the case without one is reached by removing it
        // from the finished notice. This comes before view(), so that the texts are chosen with no
        // error present.
        if (!row.type)
            notice->error.reset();
        notice->view();
        EXPECT_EQ(notice->label()->text(), QString::fromUtf8(row.title));
        EXPECT_FALSE(notice->topDescription()->text().isEmpty());
        EXPECT_FALSE(notice->bottomDescription()->text().isEmpty());
        EXPECT_EQ(notice->actionButton()->text(), QString::fromUtf8(row.button));
        EXPECT_EQ(notice->actionButton()->cornerRadius, 8);
        EXPECT_EQ(notice->actionButton()->bgColor, QColor(0x00, 0x93, 0xFF));
        notice->actionButton()->click();
        // For the two fallback rows the list stays empty: the button can be clicked and raises
        // nothing.
        EXPECT_EQ(delegate.choices, row.choices);
    }
}

TEST_F(UsageLimitNoticeTest, TheRateLimitNoticeShowsTheMessageTheTermsAndTheContact)
{
    // This notice shows the service's own message, unlike the item limit notice, whose texts
    // follow from the type of the error.
    auto made = UsageLimitNotices::makeNotice(
        TrovNavigationState::rateLimitWarning(limit(VantrelApiError::ErrorType::tooManyRequestsMinute,
                                                    QStringLiteral("Too many requests per minute"))),
        &delegate, &delegate);
    auto *notice = qobject_cast<RateLimitWarningViewController *>(made.get());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->messageLabel()->text(), QStringLiteral("Too many requests per minute"));
    EXPECT_EQ(notice->termsButton()->attributedTitle().text, QStringLiteral("Terms and Conditions"));
    EXPECT_EQ(notice->termsButton()->attributedTitle().color, QColor(0x00, 0x93, 0xFF));
    EXPECT_EQ(notice->contactUsButton()->attributedTitle().text, QStringLiteral("contact us!"));
    // The alternate title is the one shown while the button is pressed; the contact link must have
    // one.
    ASSERT_TRUE(notice->contactUsButton()->attributedAlternateTitle().has_value());
    notice->termsButton()->click();
    notice->contactUsButton()->click();
    EXPECT_EQ(delegate.choices, QStringList({"terms", "contact"}));

    // Without a message.
    made = UsageLimitNotices::makeNotice(
        TrovNavigationState::rateLimitWarning(limit(VantrelApiError::ErrorType::tooManyRequestsDay)), &delegate,
        &delegate);
    // Assigning to made destroyed the first notice, so the older pointer must not be used any more
    // and the label is taken from the new one. An error without a message gives the general text
    // and not an empty label.
    EXPECT_EQ(qobject_cast<RateLimitWarningViewController *>(made.get())->messageLabel()->text(),
              QStringLiteral("Unknown error"));
    // No notice for any other state.
    EXPECT_EQ(UsageLimitNotices::makeNotice(TrovNavigationState::list(), &delegate, &delegate), nullptr);
}

TEST_F(UsageLimitNoticeTest, ButtonsRaiseTheirRequestsThroughTheNavigationCompletionOrNothing)
{
    // The delegate used by the application: it turns a button's choice into a navigation request
    // and passes it to actionCompletion. It starts without a completion.
    UsageLimitNoticeActions actions;
    QList<NavigationCase> raised;
    auto rate = UsageLimitNotices::makeNotice(
        TrovNavigationState::rateLimitWarning(limit(VantrelApiError::ErrorType::tooManyRequestsDay)), &actions,
        &actions);
    auto *rateNotice = qobject_cast<RateLimitWarningViewController *>(rate.get());
    // This notice is made directly and not through makeNotice(), which gives the other kind of
    // paywall for an item limit. It is the one with the invitation button.
    MaxPaywallViewControllerAppstore invite;
    invite.setDelegate(&actions);
    invite.view();
    EXPECT_EQ(invite.inviteFriendsButton()->text(), QStringLiteral("Invite Friends"));

    // Without a completion every button does nothing.
    rateNotice->termsButton()->click();
    invite.inviteFriendsButton()->click();

    // Set after the notices were made and clicked, so the completion has to be looked up at each
    // click. The clicks above leave no trace in the list.
    actions.actionCompletion = [&](const NavigationAction &action) { raised << action.kind(); };
    rateNotice->termsButton()->click();
    rateNotice->contactUsButton()->click();
    invite.inviteFriendsButton()->click();
    // One paywall for each of the three item limits; each adds one request, in this order.
    for (auto type : {VantrelApiError::ErrorType::trovMaxLimit, VantrelApiError::ErrorType::trovProMaxLimit,
                      VantrelApiError::ErrorType::trovOrgMaxLimit}) {
        auto paywall = UsageLimitNotices::makeNotice(TrovNavigationState::maxLimitPaywall(limit(type)), &actions,
                                                     &actions);
        auto *notice = qobject_cast<MaxPaywallViewControllerNonAppstore *>(paywall.get());
        notice->view();
        notice->actionButton()->click();
    }
    // Six requests in the order of the clicks. Contacting us becomes openFeedback, and the three
    // limits become the upgrade, the Pro and the organisation page.
    EXPECT_EQ(raised, QList<NavigationCase>({NavigationCase::openTerms, NavigationCase::openFeedback, NavigationCase::inviteFriends, NavigationCase::upgradeAccount,
                                   NavigationCase::enableProExtraUsage, NavigationCase::enableOrgExtraUsage}));

    // A delegate that is gone is not called.
    auto paywall = UsageLimitNotices::makeNotice(
        TrovNavigationState::maxLimitPaywall(limit(VantrelApiError::ErrorType::trovMaxLimit)), nullptr, nullptr);
    {
        // Goes out of scope at the closing brace while the notice still refers to it, so the
        // notice has to learn that its delegate is gone.
        UsageLimitNoticeActions shortLived;
        shortLived.actionCompletion = [&](const NavigationAction &action) { raised << action.kind(); };
        qobject_cast<MaxPaywallViewControllerNonAppstore *>(paywall.get())->setDelegate(&shortLived);
    }
    raised.clear();
    // The action is called directly, as the view is not asked for here and no button is needed.
    // Nothing may be raised and nothing may crash.
    qobject_cast<MaxPaywallViewControllerNonAppstore *>(paywall.get())->onAction();
    EXPECT_TRUE(raised.isEmpty());
}

TEST_F(UsageLimitNoticeTest, AUsageLimitReachesThePopoverAndItsButtonsTheFlow)
{
    // While the navigation bar is missing, the presenter shows the notice.
    Storyboard::remove(QStringLiteral("Main"));
    // Declared before the presenter, which is built on it, so it is destroyed after it.
    StatusItem navigationItem;
    SignedInPresenter presenter(navigationItem);
    // Stands at the end of the chain, where the flow would be, and records the requests that
    // arrive there.
    struct Side final : ContainerViewNavigationActionDelegate {
        QList<NavigationCase> actions;
        QMenu *mainMenu() const override { return nullptr; }
        void handleNavigationAction(const NavigationAction &action) override { actions << action.kind(); }
    };
    auto side = std::make_shared<Side>();
    presenter.setContainerViewDelegate(side);
    presenter.showPopover(TrovNavigationState::maxLimitPaywall(limit(VantrelApiError::ErrorType::trovProMaxLimit)),
                          true);
    // The presenter owns the notice it shows. The pointer is good for the checks below, up to the
    // point where another state takes its place.
    auto *notice = qobject_cast<MaxPaywallViewControllerNonAppstore *>(presenter.usageLimitNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(presenter.popover().contentViewController(), notice);
    // The click passes from the button through the presenter to the container's delegate, so a
    // limit notice in the popover reaches the flow in the same way as any other request.
    notice->actionButton()->click();
    EXPECT_EQ(side->actions, QList<NavigationCase>{NavigationCase::enableProExtraUsage});

    // Moving on to another state has to take the notice out of the popover and put the navigation
    // view back.
    presenter.showNavigation(TrovNavigationState::list());
    EXPECT_EQ(presenter.popover().contentViewController(), presenter.navigationView());
    presenter.hidePopoverAndAnchor();
}

// --- the failure view -------------------------------------------------------------------------

TEST(FailureView, ShowsTheDefaultsUntilAFailureIsWrittenAndTheDetailsInPlaceOfTheMessage)
{
    // No failure has been written yet, so the defaults show: a title and a message, but no text
    // about an action.
    FailureResultViewController failure;
    failure.view()->show(); // appears
    EXPECT_EQ(failure.titleTextField()->text(), QStringLiteral("Error occured"));
    EXPECT_EQ(failure.messageTextField()->text(), QStringLiteral("Try again later"));
    EXPECT_TRUE(failure.actionTextField()->text().isEmpty());

    // The informative text, when there is one, takes the place of the message. The third row
    // repeats the first after a row with details and an action, so a text left over from the
    // second would show up.
    struct Row {
        std::optional<QString> informative;
        QString action;
        QString shownMessage;
    } rows[] = {
        {std::nullopt, QString(), "The service could not be reached."},
        {QStringLiteral("HTTP 502"), QStringLiteral("The image was copied to the clipboard."), "HTTP 502"},
        {std::nullopt, QString(), "The service could not be reached."}, // nothing stays from before
    };
    for (const Row &row : rows) {
        failure.setFailure(QStringLiteral("Service Unreachable"), QStringLiteral("The service could not be reached."),
                           row.informative, row.action);
        EXPECT_EQ(failure.titleTextField()->text(), QStringLiteral("Service Unreachable"));
        EXPECT_EQ(failure.messageTextField()->text(), row.shownMessage);
        EXPECT_EQ(failure.actionTextField()->text(), row.action);
    }
    // Written before the view first loads, the texts still win over the defaults.
    FailureResultViewController early;
    // The texts arrive before the labels are asked for, so they have to be kept and applied on
    // loading, in place of the defaults that loading would otherwise leave there.
    early.setFailure(QStringLiteral("T"), QStringLiteral("M"), std::nullopt, QString());
    early.view()->show();
    EXPECT_EQ(early.titleTextField()->text(), QStringLiteral("T"));
    EXPECT_EQ(early.messageTextField()->text(), QStringLiteral("M"));
    EXPECT_TRUE(early.actionTextField()->text().isEmpty());
}

// A text with a word no line can hold (a kept file's hexadecimal name) is
// shown whole: each label is as tall as its wrapped lines and no wider than
// the view, in the title as in the message.
TEST(FailureView, AWordWiderThanALineBreaksAnywhereAndEveryLineIsShown)
{
    // A normal sentence followed by a path with a long run of digits, so wrapping at spaces alone
    // would leave a piece wider than the view.
    const QString text = QStringLiteral("The file is kept at /home/ada/.local/share/com.vantrel.troving-tool/KeptChanges/"
                                        "71d4f55f72fa128dfb468a1a3901507c804b74316488744d769d7f4b16696476.unreadable.cbor.");
    FailureResultViewController failure;
    failure.setFailure(text, text, std::nullopt, QString());
    QWidget *view = failure.view();
    view->show();
    // Makes the layout set the geometry now. Without it the sizes read below could still be those
    // from before the layout ran.
    view->layout()->activate();
    for (QLabel *label : {failure.titleTextField(), failure.messageTextField()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // The label may hold zero-width spaces (U+200B) as places to break a line. They are
        // invisible, so with them removed the text must be exactly the one that was set.
        EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), text);
        EXPECT_LE(label->geometry().right(), view->width());
        // heightForWidth() is the height the wrapped text needs at the width the label really has;
        // a smaller label would cut off its last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The minimum width follows from the longest piece that cannot be broken, so this fails if
        // the long word is still in one piece.
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
    }
}

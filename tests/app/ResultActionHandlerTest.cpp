// What the signed-in flow does with the actions of the result window: the
// rows carried out (store, clipboard, exports, the original image, web
// pages, controls, history moves, delete and back) and the notice every
// other row shows; and a thumbs-down of the shown item going from the result
// window's thumbs through the feedback coordinator into the store.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <utility>

#include "SignedInFlowTestSupport.h"
#include "app/SignedInFlowController.h"
#include "app/SignedInPresenter.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "export/ImageActions.h"
#include "feedback/OCRFeedbackCoordinator.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/HotKeyCenter.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/ScriptedWebView.h"
#include "platform/SecureStore.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/WindowController.h"
#include "platform/Workspace.h"
#include "renderer/FakeRendererPages.h"
#include "rendering/WebViewController.h"
#include "result/TrovContainerResultViewController.h"
#include "session/SessionFakes.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using Case = TrovResultAction::Case;

namespace {

// The data provider with the pasteboard and the capture recorded.
class RecordingProvider final : public TrovDataProvider {
public:
    // The three services share the one raw http pointer, so the session has to outlive this
    // provider. The fixture declares http ahead of provider, and members are destroyed in reverse
    // order, which keeps that so.
    RecordingProvider(HttpSession *http, AsyncRenderQueue::RendererFactory factory)
        : TrovDataProvider(std::make_unique<TrovRecognitionApiService>(http),
                           std::make_unique<TrovSolveApiService>(http), std::make_unique<TrovSearchApiService>(http),
                           std::move(factory))
    {
    }
    // One entry per copy, the item's id and the number of the format type with a space between
    // them, in the order of the calls.
    QStringList copies;
    int captures = 0;
    // The base version is not called, so a copy leaves the clipboard of the machine running the
    // tests alone.
    void copyToClipboard(const Trov &trov, const TrovOutputFormatV2 &format) override
    {
        copies << QStringLiteral("%1 %2").arg(trov.id).arg(int(format.type));
    }
    // Only counts. No capture is started, so a test can compare the number with the requests it
    // made.
    void takeScreenshot() override { ++captures; }
};

// Keeps each export's completion for the test to answer; cancelling them all
// answers those still waiting with the cancellation.
struct ManualExports final : TrovExportCoordinating {
    // The completion is moved in and nothing here calls it, so an export stays open until a test
    // answers it by hand or cancelAllExports() does.
    struct Request {
        TrovOutputFormatV2 format;
        QString trovId;
        Completion completion;
    };
    // Calling a completion by index leaves its entry in the list; only takeFirst() and
    // cancelAllExports() remove entries. A test that answers requests[0] and requests[1] therefore
    // finds the next export at index 2.
    QList<Request> requests;
    void exportTrov(const TrovOutputFormatV2 &format, const Trov &trov, Completion completion) override
    {
        requests.append({format, trov.id, std::move(completion)});
    }
    // Both checks answer no even while requests wait, so a second export of the same item is not
    // held back by them.
    bool isExportingDocx(const QString &) const override { return false; }
    bool isExportingXlsx(const QString &) const override { return false; }
    void setCurrentTrov(const std::optional<Trov> &) override {}
    std::optional<Trov> currentTrov() const override { return std::nullopt; }
    // Counts the calls, including those made with nothing waiting, and is not reset between the
    // rounds of a test.
    int cancels = 0;
    void cancelAllExports() override
    {
        ++cancels;
        // The list is emptied before the first completion runs. A completion that asks for another
        // export then appends to the fresh list instead of changing the one being walked. The loop
        // keeps the old list alive until it ends.
        for (const Request &request : std::exchange(requests, {}))
            request.completion(std::nullopt, TrovExportType::docx, ApiError(NetworkError::requestCanceled()));
    }
    // Keeps the question the flow hands over, so a test can ask it as the real coordinator would.
    void setResultWindowShown(std::function<bool()> isShown) override { resultWindowShown = std::move(isShown); }
    std::function<bool()> resultWindowShown;
};

// The custom keys the crash reporter wrote to its file, in order.
QList<std::pair<QString, QString>> crashKeys(const QString &path)
{
    // Flushing comes before the read, so that keys still held by the reporter are in the file when
    // it is opened.
    CrashReporter::flush();
    QList<std::pair<QString, QString>> keys;
    QFile file(path);
    // A file that cannot be opened gives an empty list, the same result as a file without keys. An
    // action expected to write nothing passes either way.
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    // Each line is a JSON object of its own. The empty piece after a final newline parses to an
    // empty object, whose kind is not "key", so it drops out below without a special case.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("kind")).toString() == QLatin1String("key"))
            keys.append({entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("value")).toString()});
    }
    return keys;
}

// Builds an item with the given id and a short latex text, so that it has something to render.
// Were the dictionary refused, value_or would give a default item and the id checks in the tests
// would fail.
Trov item(const QString &id)
{
    Trov trov = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("latex"), "x"}})
                    .value_or(Trov());
    return trov;
}

// Runs a real flow controller against fakes. A test sends an action through handleResultAction()
// and then reads what arrived in store, presenter, exports, provider, opened or alerts. The flow
// is built anew for each test, and a test that needs other collaborators replaces it.
class ResultActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hot key centre and the cleared defaults are in place before the flow is made, so
        // whatever it reads or registers while being set up meets the fakes and no settings of an
        // earlier test.
        HotKeyCenter::setCurrent(&center);
        UserDefaults::resetStandardForTesting();
        // The factory captures the fixture and takes its renderers from pages, which is declared
        // before provider and so is still there when the provider goes.
        provider = std::make_shared<RecordingProvider>(&http, [this] { return pages.makeRenderer(); });
        flow = SignedInFlowController::make(host, collaborators());
    }
    // Gives a new set of parts each time, but with the same shared fakes inside. A test can add to
    // the set and make a second flow, and its presenter and store still record what that flow
    // does.
    SignedInFlowController::Collaborators collaborators()
    {
        SignedInFlowController::Collaborators parts;
        parts.dataProvider = provider;
        parts.store = store;
        parts.presenter = presenter;
        parts.exports = exports;
        // Restart and quit do nothing, so a flow that asks for them cannot end the test process.
        parts.restartApp = [] {};
        parts.quit = [] {};
        return parts;
    }
    void TearDown() override
    {
        // The flow goes first, while the session and the hot key centre it may use during its
        // teardown are still current. The centre is a member of the fixture, so the global pointer
        // to it must be cleared before the fixture is destroyed.
        flow.reset();
        UserSession::setCurrent(nullptr);
        HotKeyCenter::setCurrent(nullptr);
    }

    // Time moves only when a test advances this clock, so delays can be checked to the moment
    // without waiting. Being declared first, it is built before the other members and destroyed
    // after them.
    ScopedManualClock time;
    FakeHotKeyCenter center;
    ScopedMemorySecureStore secrets;
    // The four page settings have a host each, so a test can tell from the host alone which
    // setting an opened address came from.
    ScopedSettingsResources resources{QVariantMap{
        {QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:9")},
        {QStringLiteral("WebsiteURL"), QStringLiteral("https://www.example.com")},
        {QStringLiteral("WebAppURL"), QStringLiteral("https://app.example.com")},
        {QStringLiteral("MarkdownRendererProjectURL"), QStringLiteral("https://github.example.com/renderer")},
        {QStringLiteral("UpgradeAccountURL"), QStringLiteral("https://accounts.example.com/upgrade")}}};
    HttpSession http;
    FakeRendererPages pages;
    FakeHost host;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<ManualExports> exports = std::make_shared<ManualExports>();
    std::shared_ptr<RecordingProvider> provider;
    std::shared_ptr<SignedInFlowController> flow;
    // Must stay declared ahead of opener, whose function appends to it. The same holds for alerts
    // and responder below.
    QList<QUrl> opened;
    // Nothing reaches a real browser. The address is recorded and the answer true tells the caller
    // that it was opened.
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened << url;
        return true;
    }};
    QStringList alerts;
    // Answers each alert at once with 0, so no dialog waits for a click, and keeps its text. Most
    // tests end by checking that alerts is empty, which shows the action was carried out and not
    // met with a notice.
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts << alert.messageText;
        return 0;
    }};
};

} // namespace

TEST_F(ResultActions, TheShownItemIsChangedRefreshedAndCopied)
{
    flow->handleResultAction(TrovResultAction::update(item("u1")));
    ASSERT_EQ(store->updated.size(), 1);
    EXPECT_EQ(store->updated.first().id, QStringLiteral("u1"));

    Trov rated = item("f1");
    // Carries the verdict alone, without a category or a comment. The check below compares the
    // whole feedback, so a field lost or added on the way to the store would fail it.
    rated.ocrFeedback = OCRFeedback{QStringLiteral("f1"), OCRFeedback::Accuracy::inaccurate, {}, {}, false};
    flow->handleResultAction(TrovResultAction::addOCRFeedback(rated));
    ASSERT_EQ(store->feedbacks.size(), 1);
    EXPECT_EQ(store->feedbacks.first().ocrFeedback, rated.ocrFeedback);

    flow->handleResultAction(TrovResultAction::copyToClipboard(TrovOutputFormatV2(FormatType::mathML), item("c1")));
    EXPECT_EQ(provider->copies, QStringList{QStringLiteral("c1 %1").arg(int(FormatType::mathML))});

    // An item with nothing to render goes to a shown result container as it
    // is; it is never presented anew.
    Trov bare = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), "r1"}}).value_or(Trov());
    // bare has an id but no latex, unlike what item() builds. The count of showResult calls must
    // stay at zero for the whole test, the earlier actions included.
    flow->handleResultAction(TrovResultAction::refreshData(bare));
    EXPECT_EQ(presenter->calls.count(QStringLiteral("showResult")), 0);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ResultActions, AnExportGoesToTheCoordinatorAndOnlyAFailureIsShown)
{
    // Two formats of the same item are requested without an answer in between. Both must reach the
    // coordinator, in the order in which they were sent.
    flow->handleResultAction(TrovResultAction::export_(TrovOutputFormatV2(FormatType::docxMSWord), item("e1")));
    flow->handleResultAction(TrovResultAction::export_(TrovOutputFormatV2(FormatType::csv), item("e1")));
    ASSERT_EQ(exports->requests.size(), 2);
    EXPECT_EQ(exports->requests[0].format.type, FormatType::docxMSWord);
    EXPECT_EQ(exports->requests[0].trovId, QStringLiteral("e1"));
    // The second export is answered first and succeeds. Nothing may appear for it, although the
    // first is still open.
    exports->requests[1].completion(QByteArray("a,b"), TrovExportType::csv, std::nullopt);
    EXPECT_TRUE(presenter->failures.isEmpty());
    // The failure arrives with its own type, docx, but the title expected below is built from the
    // title of the format that was asked for.
    exports->requests[0].completion(std::nullopt, TrovExportType::docx,
                                    ApiError(NetworkError::notConnectedToInternet()));
    ASSERT_EQ(presenter->failures.size(), 1);
    EXPECT_EQ(presenter->failures[0].title,
              QStringLiteral("Error with ") + TrovOutputFormatV2(FormatType::docxMSWord).title()
                  + QStringLiteral(" export!"));
    // For a network error the message is a general text about the connection, in contrast to the
    // service error further down, whose own words are kept.
    EXPECT_EQ(presenter->failures[0].message,
              QStringLiteral("Something went wrong. Please check your network connection and try again."));

    // The service's own reason is shown where it gave one.
    flow->handleResultAction(TrovResultAction::export_(TrovOutputFormatV2(FormatType::xlsx), item("e2")));
    ASSERT_EQ(exports->requests.size(), 3);
    exports->requests[2].completion(std::nullopt, TrovExportType::xlsx,
                                    ApiError(VantrelApiError(std::nullopt, QStringLiteral("Table 2 has no rows"),
                                                             VantrelApiError::ErrorType::unexpectedServerError)));
    ASSERT_EQ(presenter->failures.size(), 2);
    EXPECT_EQ(presenter->failures[1].message, QStringLiteral("Table 2 has no rows"));

    // The coordinator learns from the flow whether the result window is on screen.
    ASSERT_TRUE(exports->resultWindowShown);
    // The flag is changed after the function was handed over. Both answers are right only if the
    // function looks at the presenter on each call instead of keeping a value from when the flow
    // was made.
    presenter->shown = true;
    EXPECT_TRUE(exports->resultWindowShown());
    presenter->shown = false;
    EXPECT_FALSE(exports->resultWindowShown());
}

// An export that fails while the person's sign-out waits for the service is
// not shown over the flow that is signing out. Refused, the sign-out's own
// error comes first and the export failures after it, each once the failure
// view before it had its time; accepted, they go with the clearing, and so
// does the cancellation the clearing reports.
TEST_F(ResultActions, ExportFailuresDuringASignOutWaitForItsOutcome)
{
    const auto failureOf = [](FormatType type) {
        return QStringLiteral("Error with ") + TrovOutputFormatV2(type).title() + QStringLiteral(" export!");
    };
    // Inside this test the name Case means this struct and hides the alias for the action kinds.
    // An answer of nullopt means that the service accepted the sign-out.
    struct Case {
        const char *why;
        std::optional<ApiError> answer;
    } cases[] = {{"refused: the service not reached", ApiError(NetworkError::notConnectedToInternet())},
                 {"accepted", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each round has its own service, session and flow, while the presenter, the host and the
        // exports are shared. That is why failures is cleared and the count of switches is
        // remembered before the round starts.
        auto api = std::make_shared<FakeUserApi>();
        auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {},
                                           std::nullopt, std::nullopt, std::nullopt,
                                           std::make_shared<CountingStorage>(), api);
        // The session's own timers are stopped, so that advancing the clock below moves only the
        // delays this test is about.
        session->invalidateTimers();
        UserSession::setCurrent(session);
        flow = SignedInFlowController::make(host, collaborators());
        presenter->failures.clear();
        const int signedOutBefore = host.signedOutSwitches;
        for (const auto &[type, id] : {std::pair{FormatType::docxMSWord, "e1"}, std::pair{FormatType::xlsx, "e2"},
                                       std::pair{FormatType::docxMSWord, "e3"}})
            flow->handleResultAction(TrovResultAction::export_(TrovOutputFormatV2(type), item(id)));
        // Three exactly, since the refused round, which runs first, has taken all of its own
        // requests by its end.
        ASSERT_EQ(exports->requests.size(), 3);

        // One fails before the request is sent, one while it is out.
        flow->logout();
        // takeFirst() removes the request it answers: e1 here, e2 after the request is out. e3 is
        // left waiting, for the cancellation in the accepted round and for the last check in the
        // refused one.
        exports->requests.takeFirst().completion(std::nullopt, TrovExportType::docx,
                                                 ApiError(NetworkError::notConnectedToInternet()));
        // The sign-out request goes out only after this delay. Advancing by exactly that much puts
        // the second failure on the other side of the sending.
        time.clock.advance(SignedInFlowController::kLogoutRequestDelay);
        ASSERT_EQ(api->count(QStringLiteral("logout")), 1);
        exports->requests.takeFirst().completion(std::nullopt, TrovExportType::xlsx,
                                                 ApiError(NetworkError::connectionLost()));
        // Two exports have failed by now and neither is shown, as the outcome of the sign-out is
        // still open.
        EXPECT_TRUE(presenter->failures.isEmpty());
        api->take(QStringLiteral("logout")).completion(c.answer);

        if (!c.answer) {
            // The clearing finishes after the completion returns, so the test waits for the
            // switch. It compares with the count from before the round because the host adds up
            // the switches of all rounds.
            ASSERT_TRUE(waitUntil([&] { return host.signedOutSwitches == signedOutBefore + 1; }));
            EXPECT_GE(exports->cancels, 1);
            // Three delays are enough for the two held failures and the cancellation of e3 to have
            // come up one after another, had they been kept. The title in the message below is
            // read only when the check fails, so first() is not called on an empty list.
            time.clock.advance(3 * SignedInPresenter::kFailureCloseDelay);
            EXPECT_TRUE(presenter->failures.isEmpty()) << presenter->failures.first().title.toStdString();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !presenter->failures.isEmpty(); }));
        ASSERT_EQ(flow->signOutState(), SignedInFlowController::SignOutState::none);
        // The sign-out's error is the only failure so far. The held exports have not been shown
        // together with it.
        EXPECT_EQ(presenter->failures.last().title,
                  Bundle::main().localizedString(QStringLiteral("failure.errors.network.title")));
        // A tenth of a second short of the delay the first held failure must still be waiting; the
        // remaining tenth brings it up. The two steps together pin the moment from both sides.
        time.clock.advance(SignedInPresenter::kFailureCloseDelay - 0.1);
        EXPECT_EQ(presenter->failures.size(), 1);
        time.clock.advance(0.1);
        ASSERT_EQ(presenter->failures.size(), 2);
        EXPECT_EQ(presenter->failures[1].title, failureOf(FormatType::docxMSWord));
        // The held failures come in the order in which they happened, docx before xlsx, with a
        // full delay between them.
        time.clock.advance(SignedInPresenter::kFailureCloseDelay);
        ASSERT_EQ(presenter->failures.size(), 3);
        EXPECT_EQ(presenter->failures[2].title, failureOf(FormatType::xlsx));
        // One more delay shows that the queue is empty and that nothing is shown twice.
        time.clock.advance(SignedInPresenter::kFailureCloseDelay);
        EXPECT_EQ(presenter->failures.size(), 3);
        // Signed in again, a failure shows at once.
        exports->requests.takeFirst().completion(std::nullopt, TrovExportType::docx,
                                                 ApiError(NetworkError::connectionLost()));
        // This is e3, which stayed open through the refused sign-out. The clock is not advanced
        // before the check, so the failure has to come without a wait.
        EXPECT_EQ(presenter->failures.size(), 4);
    }
}

TEST_F(ResultActions, TheOriginalIsWrittenToTheCachesAndOpenedOnlyWhenItLoads)
{
    const QString file = QDir(cachesDirectoryURL()).filePath(originImageFileName);
    // A file left by an earlier run would make the checks for its absence and its presence
    // meaningless.
    QFile::remove(file);
    flow->handleResultAction(TrovResultAction::openOrigin(item("o1")));
    ASSERT_EQ(store->originRequests.size(), 1);
    QCoreApplication::processEvents(); // the store's answer, without an image
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(opened.isEmpty());

    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // From here on the store answers with an image. The first request had none, which must leave
    // neither a file nor an opened address.
    store->originImage = image;
    flow->handleResultAction(TrovResultAction::openOrigin(item("o2")));
    // Written off the main thread; opened once the file is there.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The size read back from disk shows that the file is complete and holds this image by the
    // time it is opened.
    EXPECT_EQ(QImage(file).size(), QSize(40, 20));
    // Two originals were asked for but only one is opened, so the request without an image has not
    // opened anything late.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(file));
}

TEST_F(ResultActions, WebPagesOpenInTheBrowserWithTheResultWindowHidden)
{
    // The last check of this test needs a signed-in account, because its address is expected in
    // the query of the opened page.
    auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {},
                                       std::nullopt, std::nullopt, std::nullopt,
                                       std::make_shared<CountingStorage>(), std::make_shared<FakeUserApi>());
    session->invalidateTimers();
    UserSession::setCurrent(session);
    // The first two rows bring their own address. The other four carry none, and their hosts are
    // those of the settings in the fixture.
    struct Row {
        TrovResultAction action;
        QString host;
    } rows[] = {
        {TrovResultAction::openURL(QStringLiteral("https://docs.example.org/page")), "docs.example.org"},
        {TrovResultAction::openTrovWebURL(QUrl(QStringLiteral("https://app.example.com/ada/trovs/1"))),
         "app.example.com"},
        {TrovResultAction::plain(Case::openMarkdownOverview), "www.example.com"},
        {TrovResultAction::plain(Case::openTrovNotes), "app.example.com"},
        {TrovResultAction::plain(Case::openMarkdownGithub), "github.example.com"},
        {TrovResultAction::plain(Case::upgradeAccount), "accounts.example.com"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.action.kind()));
        opened.clear();
        // Cleared for each row, so that the presenter call found afterwards belongs to this action
        // and not to the row before.
        presenter->calls.clear();
        flow->handleResultAction(row.action);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().host(), row.host);
        EXPECT_FALSE(presenter->calls.isEmpty()); // the result window went away first
    }
    flow->handleResultAction(TrovResultAction::openTrovWebURL(QUrl(QStringLiteral("https://app.example.com/t"))));
    // Decoded in full before comparing, so it does not matter whether the @ of the address was
    // percent-encoded in the query.
    EXPECT_EQ(QUrlQuery(opened.last()).queryItemValue(QStringLiteral("expected_email"), QUrl::FullyDecoded),
              QStringLiteral("ada@example.com"));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ResultActions, ControlsAreSwitchedOffAndOnAroundADialog)
{
    // One action switches both the hot keys and the host's item. Both are checked after each step,
    // so that neither is left behind in the other state.
    flow->handleResultAction(TrovResultAction::plain(Case::disableControls));
    EXPECT_FALSE(flow->areHotKeysEnabled());
    EXPECT_FALSE(host.item.isEnabled());
    flow->handleResultAction(TrovResultAction::plain(Case::enableControls));
    EXPECT_TRUE(flow->areHotKeysEnabled());
    EXPECT_TRUE(host.item.isEnabled());
}

// The canvas, the new-item editor and the open panel, from the result
// window's toolbar.
TEST_F(ResultActions, TheCanvasTheEditorAndTheOpenPanelAreShown)
{
    int panels = 0;
    SignedInFlowController::Collaborators parts = collaborators();
    // Counts how often the panel is asked for and answers at once with nothing chosen, so no real
    // panel opens.
    parts.chooseImages = [&panels](ImageFileStorage::Completion completion) {
        ++panels;
        completion(std::nullopt);
    };
    flow = SignedInFlowController::make(host, parts);
    presenter->calls.clear(); // the replaced flow's teardown

    flow->handleResultAction(TrovResultAction::openCanvas(item("c1")));
    // The whole list is compared: opening the canvas makes this one presenter call and no other.
    EXPECT_EQ(presenter->calls, QStringList{QStringLiteral("showCanvas")});
    presenter->calls.clear();

    flow->handleResultAction(TrovResultAction::plain(Case::openEditor));
    EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopover")));
    // The list has not been cleared in this test, so the single true also shows that no popover
    // was shown before the editor's, which is forced.
    EXPECT_EQ(presenter->forces, QList<bool>{true});
    EXPECT_EQ(presenter->current.navigation, TrovNavigationState::editor());
    presenter->calls.clear();

    flow->handleResultAction(TrovResultAction::plain(Case::uploadImage));
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(presenter->calls.contains(QStringLiteral("hidePopoverAndAnchor")));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ResultActions, TheImageSettingsRowOpensThePreferencesOnItsTab)
{
    flow->handleResultAction(TrovResultAction::plain(Case::openImageExportSettings));
    EXPECT_EQ(presenter->preferencesTabs, QList<int>{2});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(store->updated.isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // Handled elsewhere or not at all: no notice.
    alerts.clear();
    flow->handleResultAction(TrovResultAction::plain(Case::attachWindow));
    flow->handleResultAction(TrovResultAction::plain(Case::update)); // refused: carries no item
    flow->handleResultAction(TrovResultAction::plain(Case::sync));
    flow->handleResultAction(TrovResultAction::plain(Case::takeScreenshot));
    // The capture need not begin within the call, so the test waits for it.
    EXPECT_TRUE(waitUntil([&] { return provider->captures == 1; }));
    EXPECT_TRUE(alerts.isEmpty());
    // The update without an item has not reached the store, although the same action with an item
    // does so in the first test.
    EXPECT_TRUE(store->updated.isEmpty());
    EXPECT_GE(store->syncRequests, 1);
}

// --- history moves, delete and back --------------------------------------------------------

TEST_F(ResultActions, HistoryMovesShowTheNeighbourAtItsPlace)
{
    struct Row {
        TrovResultAction action;
        Direction direction;
        bool toEnd;
    } rows[] = {
        {TrovResultAction::historyForward(item("m3")), Direction::forward, false},
        {TrovResultAction::historyBackward(item("m3")), Direction::backward, false},
        {TrovResultAction::historyRewindForward(item("m3")), Direction::forward, true},
        {TrovResultAction::historyRewindBackward(item("m3")), Direction::backward, true},
    };
    // Five items m1 (oldest) ... m5; a move from m3 lands on m4, m2, m5 or m1.
    store->neighbour = [](const FakeStore::Move &move) -> std::optional<std::pair<Trov, HistoryPosition>> {
        // Drops the leading m, so "m3" gives 3.
        const int from = move.from.mid(1).toInt();
        // From 3, a step forward gives 4 and a step backward 2, while a move to the end gives 5 or
        // 1 whatever the start.
        const int to = move.direction == Direction::forward ? (move.toEnd ? 5 : from + 1) : (move.toEnd ? 1 : from - 1);
        // A step forward from m5 gives 6, outside the range, and the answer is none, as the last
        // part of the test needs.
        if (to < 1 || to > 5)
            return std::nullopt;
        // The counts on both sides add up to 4, the other items. For m4 that is 5 - 4 = 1 forward
        // and 4 - 1 = 3 backward.
        return std::make_pair(item(QStringLiteral("m%1").arg(to)),
                              HistoryPosition{{Direction::forward, 5 - to}, {Direction::backward, to - 1}});
    };
    // Matches rows by index, so both lists have to be kept in the same order.
    const QStringList expected{"m4", "m2", "m5", "m1"};
    for (qsizetype i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Without clearing, the wait below would end at once on the result of the move before.
        presenter->results.clear();
        presenter->positions.clear();
        flow->handleResultAction(rows[i].action);
        ASSERT_TRUE(waitUntil([&] { return !presenter->results.isEmpty(); }));
        EXPECT_EQ(store->moves.last().direction, rows[i].direction);
        EXPECT_EQ(store->moves.last().toEnd, rows[i].toEnd);
        EXPECT_EQ(presenter->results.first().id, expected.at(i));
        const int to = expected.at(i).mid(1).toInt();
        EXPECT_EQ(presenter->positions.first().first.count, 5 - to);
        EXPECT_EQ(presenter->positions.first().second.count, to - 1);
    }
    // Past the newest item nothing is shown.
    presenter->results.clear();
    flow->handleResultAction(TrovResultAction::historyForward(item("m5")));
    // Nothing happens here that could be waited for. Running the event loop twice gives a posted
    // answer, and anything it posts in turn, the chance to show a result wrongly.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->results.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ResultActions, DeleteRemovesTheItemAndBackReturnsToItsList)
{
    Trov searched = item("s1");
    // An item found by a search carries its query, and deleting it must lead back to that search
    // list instead of the full one.
    searched.isSearched = true;
    searched.searchQuery = QStringLiteral("sine");
    // Each row names the list shown afterwards, whether showing it is forced, and whether an item
    // leaves the store. Deleting and opening a search list force the popover; going back does not.
    struct Row {
        TrovResultAction action;
        TrovNavigationState shown;
        bool forced;
        bool removes;
    } rows[] = {
        {TrovResultAction::delete_(item("d1")), TrovNavigationState::list(), true, true},
        {TrovResultAction::delete_(searched), TrovNavigationState::searchList(QStringLiteral("sine")), true, true},
        {TrovResultAction::back(TrovResultAction::BackType::list()), TrovNavigationState::list(), false, false},
        {TrovResultAction::back(TrovResultAction::BackType::searchList(QStringLiteral("q"))),
         TrovNavigationState::searchList(QStringLiteral("q")), false, false},
        {TrovResultAction::openSearchList(QStringLiteral("cos")), TrovNavigationState::searchList(QStringLiteral("cos")),
         true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.action.kind()));
        store->removed.clear();
        presenter->forces.clear();
        flow->handleResultAction(row.action);
        // One popover per action. Forces is cleared for each row, so a second show within the same
        // action would be noticed.
        ASSERT_EQ(presenter->forces.size(), 1);
        EXPECT_EQ(presenter->forces.first(), row.forced);
        EXPECT_EQ(presenter->current.navigation, row.shown);
        EXPECT_EQ(store->removed.size(), row.removes ? 1 : 0);
        // Only the delete rows are built with an item, so trov() is dereferenced for them alone.
        if (row.removes) {
            EXPECT_EQ(store->removed.first().id, row.action.trov()->id);
        }
    }
    EXPECT_TRUE(alerts.isEmpty());
}

// --- a thumbs-down of the shown item, end to end to the store ----------------------------

TEST_F(ResultActions, AThumbsDownOpensTheReportByTheSettingsAndIsStoredAtOnceOrAfterThirtySeconds)
{
    // Done before the thumbs-down is clicked, since the report form belongs to these scenes.
    OCRFeedbackScenes::registerScenes();
    // Hides the alias for the action kinds within this test, which is why refreshData is spelled
    // out in full further down.
    struct Case {
        bool showReport;
        bool sendReport; // the report form's send (else nothing until the timer)
        double storedAfter;
    } cases[] = {{true, true, 0}, {false, false, OCRFeedbackCoordinator::scheduleDelay}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showReport);
        store->feedbacks.clear();
        auto api = std::make_shared<FakeUserApi>();
        auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {},
                                           SessionRecords::LocalSettings{c.showReport, false}, std::nullopt,
                                           std::nullopt, std::nullopt, std::make_shared<CountingStorage>(), api);
        session->invalidateTimers();
        UserSession::setCurrent(session);
        // The result window with the item shown; its thumbs-down goes to its
        // coordinator, whose dialogs this test sees.
        const std::weak_ptr<SignedInFlowController> weakFlow = flow;
        // Made anew for each round, so the check that no report window exists is not misled by the
        // window of the first round.
        auto presenterOfDialogs = std::make_shared<OCRFeedbackPresenter>();
        ResultContainerParts containerParts;
        // A scripted web view and a bundle path that does not exist: no renderer page is loaded,
        // so refreshData is kept from the flow below.
        containerParts.webController = [] {
            return std::make_unique<WebViewController>([] { return std::make_unique<ScriptedWebView>(); },
                                                       QStringLiteral("/nonexistent/renderer/bundle.html"));
        };
        containerParts.feedback = OCRFeedbackCoordinator::create(presenterOfDialogs);
        TrovContainerResultViewController container(std::move(containerParts));
        // Joins the container to the flow. Switching the controls off and on and storing the
        // feedback reach the flow through here. The weak pointer keeps the callback from holding
        // the flow alive.
        container.setActionCompletion([weakFlow](const TrovResultAction &action) {
            if (action.kind() == TrovResultAction::Case::refreshData)
                return; // no renderer in this test
            if (const auto f = weakFlow.lock())
                f->handleResultAction(action);
        });
        Trov shown = item("shown-1");
        shown.parsed->insert(QStringLiteral("images"),
                             QJsonObject{{QStringLiteral("original"),
                                          QJsonObject{{QStringLiteral("fullsize"),
                                                       QJsonObject{{QStringLiteral("url"), QStringLiteral("https://images.example/o")},
                                                                   {QStringLiteral("width"), 30},
                                                                   {QStringLiteral("height"), 10}}}}}});
        container.presentTrov(shown, std::nullopt, {});
        container.toolbar().ocrFeedbackThumbsDownButton->click();
        // The click has already asked the service for the settings when it returns. The call is
        // taken and answered by hand, and the report or the timer follows only after that.
        FakeUserApi::Call settings = api->take(QStringLiteral("fetchSettings"));
        settings.jsonCompletion(QJsonObject{{QStringLiteral("improve_vantrel"), true}}, std::nullopt);

        if (c.showReport) {
            // An assertion that stops the test, as the window is dereferenced in the lines after
            // it.
            ASSERT_TRUE(presenterOfDialogs->reportWindowController);
            EXPECT_TRUE(presenterOfDialogs->reportWindowController->window()->isVisible());
            EXPECT_FALSE(flow->areHotKeysEnabled()); // controls off while the form is open
            auto *form = qobject_cast<OCRFeedbackReportViewController *>(
                presenterOfDialogs->reportWindowController->contentViewController());
            ASSERT_NE(form, nullptr);
            // Sending closes the matter at once: the controls are back on and the feedback is in
            // the store without the clock being advanced.
            form->sendReport();
            EXPECT_TRUE(flow->areHotKeysEnabled());
        } else {
            EXPECT_FALSE(presenterOfDialogs->reportWindowController);
            // The thumbs show the waiting verdict under their cover.
            EXPECT_FALSE(container.toolbar().ocrFeedbackNonInteractiveCover->isHidden());
            // Half a second before the delay is over nothing may be stored; the next half second
            // completes it.
            time.clock.advance(c.storedAfter - 0.5);
            EXPECT_TRUE(store->feedbacks.isEmpty());
            time.clock.advance(0.5);
        }
        // Either way the store receives exactly one verdict, as the list was emptied at the start
        // of the round.
        ASSERT_EQ(store->feedbacks.size(), 1);
        const Trov &stored = store->feedbacks.first();
        EXPECT_EQ(stored.id, QStringLiteral("shown-1"));
        ASSERT_TRUE(stored.ocrFeedback.has_value());
        EXPECT_EQ(stored.ocrFeedback->ocrFeedback, OCRFeedback::Accuracy::inaccurate);
        // A verdict stored by the timer is not marked as filled and has no category. One sent from
        // the form has both, even though this test picks no category in it.
        EXPECT_EQ(stored.ocrFeedback->isFilled, c.sendReport);
        EXPECT_EQ(stored.ocrFeedback->mistakeCategory.has_value(), c.sendReport);
    }
}

TEST_F(ResultActions, ThePdfButtonsShowTheirScreens)
{
    const std::pair<TrovResultAction, TrovNavigationState> screens[] = {
        {TrovResultAction::plain(Case::pdfConversion), TrovNavigationState::pdfConversion()},
        {TrovResultAction::plain(Case::pdfList), TrovNavigationState::pdfList()},
    };
    for (const auto &[action, state] : screens) {
        presenter->calls.clear();
        flow->handleResultAction(action);
        EXPECT_TRUE(alerts.isEmpty()) << int(action.kind());
        EXPECT_TRUE(presenter->calls.contains(QStringLiteral("showPopover")));
        EXPECT_EQ(presenter->current.navigation, state);
    }
}

TEST_F(ResultActions, EveryActionWritesItsCrashReportKey)
{
    using Keys = QList<std::pair<QString, QString>>;
    // Makes a list with a single key and value, which is the most that an action in this table
    // writes.
    const auto trov = [](const char *key, const char *value) { return Keys{{QString::fromLatin1(key), QString::fromLatin1(value)}}; };
    const TrovOutputFormatV2 csv(FormatType::csv);
    // Pairs each action with the keys it must write. An empty list means the action must write
    // none, which is checked just as strictly.
    const std::pair<TrovResultAction, Keys> cases[] = {
        {TrovResultAction::historyForward(item("k1")), {}},
        {TrovResultAction::historyBackward(item("k1")), {}},
        {TrovResultAction::historyRewindForward(item("k1")), {}},
        {TrovResultAction::historyRewindBackward(item("k1")), {}},
        {TrovResultAction::delete_(item("k1")), trov("user_action_trov", "delete_trov: k1")},
        {TrovResultAction::update(item("k1")), trov("user_action_trov", "update_trov: k1")},
        {TrovResultAction::refreshData(item("k1")), trov("event", "refresh_data: k1")},
        {TrovResultAction::addOCRFeedback(item("k1")), trov("user_action_trov", "add_ocr_feedback")},
        {TrovResultAction::openSearchList(QStringLiteral("q")), {}},
        {TrovResultAction::openCanvas(std::nullopt), trov("user_action_trov", "open_canvas")},
        {TrovResultAction::back(TrovResultAction::BackType::list()), trov("user_action_trov", "back")},
        {TrovResultAction::copyToClipboard(csv, item("k1")), {}},
        {TrovResultAction::export_(csv, item("k1")), trov("user_action_trov", "export_trov: format: CSV (tables only) - k1")},
        {TrovResultAction::openOrigin(item("k1")), trov("user_action_trov", "open_origin - k1")},
        {TrovResultAction::openRendered(item("k1")), trov("user_action_trov", "open_rendered - k1")},
        {TrovResultAction::openURL(QStringLiteral("https://www.example.com/a")), {}},
        {TrovResultAction::openTrovWebURL(QUrl(QStringLiteral("https://app.example.com/t"))), {}},
        {TrovResultAction::plain(Case::disableControls), {}},
        {TrovResultAction::plain(Case::enableControls), {}},
        {TrovResultAction::plain(Case::openEditor), {}},
        {TrovResultAction::plain(Case::openImageExportSettings), trov("user_action_trov", "open_image_settings")},
        {TrovResultAction::plain(Case::upgradeAccount), trov("user_action_trov", "upgrade_account")},
        {TrovResultAction::plain(Case::openMarkdownOverview), {}},
        {TrovResultAction::plain(Case::openTrovNotes), {}},
        {TrovResultAction::plain(Case::openMarkdownGithub), {}},
        {TrovResultAction::plain(Case::takeScreenshot), trov("user_action_trov", "take_screenshot_from_trov")},
        {TrovResultAction::plain(Case::sync), trov("user_action_trov", "sync")},
        {TrovResultAction::plain(Case::pdfConversion), trov("user_action_trov", "open_pdf_conversion")},
        {TrovResultAction::plain(Case::pdfList), trov("user_action", "open_pdf_list")},
        {TrovResultAction::plain(Case::uploadImage), {}},
        {TrovResultAction::plain(Case::attachWindow), {}},
    };
    // The number is kept by hand: a new action needs a row of its own here and a higher count.
    ASSERT_EQ(std::size(cases), 31u); // every case of the result window
    SignedInFlowController::Collaborators parts = collaborators();
    // The table includes uploadImage, so the chooser is answered with nothing and no panel opens
    // during the run.
    parts.chooseImages = [](ImageFileStorage::Completion completion) { completion(std::nullopt); };
    // Made before the first file is set, so keys written while a flow is replaced do not count
    // towards an action.
    flow = SignedInFlowController::make(host, parts);
    QTemporaryDir dir;
    for (const auto &[action, keys] : cases) {
        SCOPED_TRACE(int(action.kind()));
        // The number of the kind names the file, and each kind occurs once in the table, so each
        // action writes to a file of its own.
        const QString path = dir.filePath(QString::number(int(action.kind())) + QStringLiteral(".jsonl"));
        CrashReporter::configure(path);
        flow->handleResultAction(action);
        // Compares the complete list in order, so an additional key fails as well as a missing
        // one.
        EXPECT_EQ(crashKeys(path), keys);
    }
    // The reporter is moved off the last file before the temporary directory is removed at the end
    // of the test.
    CrashReporter::configure();
}

// The solver and search-result tabs against a local service, through the
// real data provider and its solve and search services, with the answer's
// page scripted: the requests they send, how answers and failures look, a
// slow answer that the user leaves, copying, the help page and the keys;
// and the result window offering both tabs by their kinds.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/ScriptedWebView.h"
#include "platform/UserDefaults.h"
#include "renderer/FakeRendererPages.h"
#include "rendering/JSMethodInvocation.h"
#include "result/TrovContainerResultViewController.h"
#include "result/tabs/SolverHelpViewController.h"
#include "result/tabs/TrovSearchResultViewController.h"
#include "result/tabs/TrovSolverResultViewController.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using J = JSMethodInvocation;
using Response = LoopbackService::Response;
using Kind = ContainerTabItemType;

namespace {

// An empty argument leaves its key out altogether, so the item has no LaTeX or no text. The
// failure cases use this to build items without a question.
Trov itemWith(const QString &id, const QString &latex, const QString &text)
{
    QJsonObject json{{QStringLiteral("id"), id}};
    if (!latex.isEmpty())
        json.insert(QStringLiteral("latex"), latex);
    if (!text.isEmpty())
        json.insert(QStringLiteral("text"), text);
    return Trov::initFromDictionary(json).value();
}

// A body that is not a JSON object gives an empty object, so a wrong request shows up as a failed
// comparison.
QJsonObject bodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Joins real tabs to a real data provider whose requests go over HTTP to a service in the test.
// The answer's page is scripted and the image renderer is a fake. A test sets a route, presents an
// item, waits for the tab's state, and then reads the requests, the page's scripts and the
// container's records.
class AnswerTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three services keep a pointer to the session, which is declared before the provider
        // and so is destroyed after it. The renderer is made through a factory that reads the
        // fixture.
        provider = TrovDataProvider::make(std::make_unique<TrovRecognitionApiService>(&session),
                                          std::make_unique<TrovSolveApiService>(&session),
                                          std::make_unique<TrovSearchApiService>(&session),
                                          [this] { return renderer.makeRenderer(); });
        // The carrier is shared by the whole process. Clearing it keeps a format copied in one
        // test from being found by the next.
        ContainerTabsCarrier::shared().formatsPriority.clear();
        window.resize(760, 560);
        window.show();
    }

    // Builds what a tab needs from outside: a way to ask its question and a way to make its web
    // view. The flag decides whether the question goes to solve or to search.
    AnswerTabServices services(bool solver)
    {
        AnswerTabServices made;
        made.request = [this, solver](const Trov &trov, TrovDataProvider::ServiceCompletion completion) {
            // Looked up at each request, so a test can let the first questions reach the service
            // and hold the later ones.
            if (holdRequests) {
                // The completion is moved into the list, and the question stays open until the
                // test calls it with an answer or an error.
                held.append({trov, std::move(completion)});
                return;
            }
            if (solver)
                provider->solve(trov, std::move(completion));
            else
                provider->search(trov, std::move(completion));
        };
        made.webController = [this] {
            return std::make_unique<WebViewController>(
                [this] {
                    auto view = std::make_unique<ScriptedWebView>();
                    view->setScriptHandler([](const QString &script) {
                        // Content gets an answer of 400 by 120, which is where the first answer
                        // height in the solver test comes from. Other scripts succeed with an
                        // empty value.
                        if (script.startsWith(QStringLiteral("window.setText")))
                            return WebScriptResult::success(QVariantList{
                                true, QVariantMap{{QStringLiteral("width"), 400.0}, {QStringLiteral("height"), 120.0}}});
                        return WebScriptResult::success(QVariant());
                    });
                    // Kept before ownership passes to the controller, so loadPage and
                    // contentScripts can reach the page later.
                    pages.append(view.get());
                    return view;
                },
                QStringLiteral("/nonexistent/renderer/bundle.html"));
        };
        return made;
    }

    // A tab shown in the window, as the result container shows its selected tab.
    template <typename Tab>
    std::unique_ptr<Tab> makeTab(bool solver)
    {
        auto tab = std::make_unique<Tab>(services(solver));
        // The recording container takes the place of the result window: moves between tabs, opened
        // links and copy actions end up in its lists.
        tab->setDelegate(&container);
        tab->view()->setParent(&window);
        tab->view()->setGeometry(window.rect());
        tab->view()->show();
        return tab;
    }

    // The answer's page loads; its held request is sent.
    void loadPage()
    {
        // A failed assertion here ends this helper alone, and the test that called it goes on.
        ASSERT_FALSE(pages.isEmpty());
        // Finishing a load twice would replay content, so a page that has already loaded is left
        // as it is.
        if (pages.last()->isLoading())
            pages.last()->finishLoading();
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // The content scripts the answer's page received.
    QStringList contentScripts() const
    {
        QStringList out;
        for (const QPointer<ScriptedWebView> &page : pages)
            if (page)
                for (const QString &script : page->evaluatedScripts())
                    if (script.startsWith(QStringLiteral("window.setText")) && !script.startsWith(QStringLiteral("window.setText(''")))
                        out << script;
        return out;
    }

    std::size_t posts(const char *path) const
    {
        std::size_t count = 0;
        // Counts by method and path, so requests for images or for the other tab's service do not
        // disturb the number.
        for (const auto &request : service.requests())
            count += request.method == "POST" && request.path == path;
        return count;
    }

    // A question that waits for the test to answer it, with the item as the tab sent it.
    struct Held {
        Trov trov;
        TrovDataProvider::ServiceCompletion completion;
    };

    LoopbackService service;
    // The settings read the service's address while they are being built, so the service must be
    // declared before them. The website, web app and project addresses are the ones the help
    // page's links are checked against.
    ScopedSettingsResources resources{QVariantMap{
        {QStringLiteral("ServerBaseURL"), service.baseUrl()},
        {QStringLiteral("WebsiteURL"), QStringLiteral("https://vantrel.example")},
        {QStringLiteral("WebAppURL"), QStringLiteral("https://app.vantrel.example")},
        {QStringLiteral("MarkdownRendererProjectURL"), QStringLiteral("https://github.example/vantrel/renderer")}}};
    HttpSession session;
    FakeRendererPages renderer;
    std::shared_ptr<TrovDataProvider> provider;
    RecordingContainer container;
    QWidget window;
    // The web views own these pages. The list holds those of the tabs made through services() in
    // the current test, in the order they were built.
    QList<QPointer<ScriptedWebView>> pages;
    bool holdRequests = false;
    QList<Held> held;
};

} // namespace

TEST_F(AnswerTabsTest, SolverSendsTheLatexAndRendersTheSummaryCentred)
{
    // In the raw string the backslash and n are a JSON escape, which the parser turns into the
    // line break expected in the script below.
    service.route("POST", "/v1/solve", Response::json(R"({"summary":"### Solution\n$x = 2$"})"));
    auto tab = makeTab<TrovSolverResultViewController>(true);
    tab->present(itemWith("s-1", "x+1=3", "\\( x+1=3 \\)"));
    // Checked before the event loop runs again: presenting the item shows the animation and blocks
    // copying within the call itself.
    EXPECT_FALSE(tab->animatingView()->isHidden());
    EXPECT_FALSE(tab->copyResolveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return tab->trov()->resolve.has_value(); }));
    loadPage();

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/v1/solve");
    // The item has both LaTeX and text, and the solver sends the LaTeX alone.
    EXPECT_EQ(bodyOf(*request), QJsonObject({{"latex", "x+1=3"}}));
    EXPECT_EQ(contentScripts(), QStringList{J::setTextCenterAlignment(QStringLiteral("### Solution\n$x = 2$"), {}, true).script()});
    EXPECT_TRUE(tab->animatingView()->isHidden());
    EXPECT_TRUE(tab->errorView()->isHidden());
    EXPECT_TRUE(tab->copyResolveButton()->isEnabled());
    // The page reported 120 high: with 40 more that stays under the least height.
    EXPECT_EQ(tab->answerContainerHeight(), 210);
    // Reported by hand to get past the least height, which the scripted 120 does not reach.
    tab->webViewDidUpdateLayoutWith(QSizeF(400, 300));
    const double room = visibleScreenHeight(tab->view()) - 220 - tab->renderedContainerHeight();
    // The wanted height is 300 + 40 = 340. It is limited by the room left on the screen, and 210
    // wins over both: room for 600 gives 340, room for 300 gives 300, and room for 150 still gives
    // 210.
    EXPECT_EQ(tab->answerContainerHeight(), std::max(210.0, std::min(340.0, room)));

    // A newer copy with the same content asks nothing and keeps the answer.
    Trov newer = itemWith("s-1", "x+1=3", "\\( x+1=3 \\)");
    tab->present(newer);
    tab->setContentView(nullptr);
    EXPECT_EQ(posts("/v1/solve"), 1u);
    // The newer copy came without an answer, so the tab must have carried over the one it already
    // had.
    EXPECT_EQ(tab->trov()->resolve, QStringLiteral("### Solution\n$x = 2$"));
}

TEST_F(AnswerTabsTest, SearchSendsTheTextAndRendersTheVmdOnTheSearchPage)
{
    // The reply has a second field, and the exact script below shows that just the vmd text
    // reaches the page.
    service.route("POST", "/v1/search", Response::json(R"({"vmd":"Similar: $x^2+1$","hits":3})"));
    auto tab = makeTab<TrovSearchResultViewController>(false);
    EXPECT_EQ(tab->webController()->bundle, WebBundleType::search);
    tab->present(itemWith("q-1", "x^2+1", "\\( x^2+1 \\)"));
    ASSERT_TRUE(waitUntil([&] { return tab->trov()->searchResult.has_value(); }));
    loadPage();

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/v1/search");
    // The opposite choice to the solver's: the text is sent and the LaTeX is left out.
    EXPECT_EQ(bodyOf(*request), QJsonObject({{"text", "\\( x^2+1 \\)"}}));
    // Search results are aligned to the left, where the solver centres its answer.
    EXPECT_EQ(contentScripts(), QStringList{J::setTextLeftAlignment(QStringLiteral("Similar: $x^2+1$"), {}, true).script()});
    EXPECT_TRUE(tab->errorView()->isHidden());

    // A link in the answer goes to the window once.
    tab->webViewDidRequestWithOpen(QUrl(QStringLiteral("https://vantrel.example/items?id=7")));
    EXPECT_EQ(container.moves, QStringList{QStringLiteral("link https://vantrel.example/items?id=7")});
}

TEST_F(AnswerTabsTest, MarkupInAnAnswerTravelsToThePageAsTextOnly)
{
    // The quote and bracket in the middle would end the call and start a new statement if the
    // answer were pasted into the script unescaped.
    const QString answer = QStringLiteral("<b>bold</b>'); window.ran = 1; ('<script>window.ran = 2</script>");
    // Built with QJsonDocument so that the quotes and tags survive the transport and the tab
    // receives exactly this string.
    service.route("POST", "/v1/solve",
                  Response::json(QJsonDocument(QJsonObject{{"summary", answer}}).toJson().toStdString()));
    auto tab = makeTab<TrovSolverResultViewController>(true);
    tab->present(itemWith("m-1", "x", "x"));
    ASSERT_TRUE(waitUntil([&] { return tab->trov()->resolve.has_value(); }));
    loadPage();
    const QStringList scripts = contentScripts();
    ASSERT_EQ(scripts.size(), 1);
    // One call whose only argument is the whole answer as a string literal.
    EXPECT_EQ(scripts.first(), J::setTextCenterAlignment(answer, {}, true).script());
    // The quote arrives with a backslash before it, so the string literal goes on past it and the
    // assignment stays part of the text.
    EXPECT_TRUE(scripts.first().contains(QStringLiteral("\\'); window.ran"))) << scripts.first().toStdString();
}

TEST_F(AnswerTabsTest, FailuresAndItemsWithoutAQuestion)
{
    // One row is one failure: which tab asks, with what item, what the service replies, and what
    // the tab should then show.
    struct Case {
        const char *name;
        bool solver;
        Trov item;
        // Also decides the check on the number of requests: without an answer the count for the
        // path must not change.
        std::optional<Response> answer; // none: nothing may be asked
        QString text;
        // Set for the lost connections alone. An item without a question, a refusal and an empty
        // result get no retry button.
        bool retry;
    } cases[] = {
        {"solver, no LaTeX", true, itemWith("c-1", "", "Hello"), std::nullopt, "No solution available.", false},
        {"search, no text", false, itemWith("c-2", "x", ""), std::nullopt, "Search did not yield results.", false},
        {"solver, refused", true, itemWith("c-3", "x", "x"), Response::json(R"({"errors":[{"id":"x","message":"no"}]})", 500),
         "No solution available.", false},
        {"search, refused", false, itemWith("c-4", "x", "x"), Response::json("{}", 500), "Search did not yield results.", false},
        {"search, empty answer", false, itemWith("c-5", "x", "x"), Response::json(R"({"vmd":""})"),
         "Search did not yield results.", false},
        {"solver, connection lost", true, itemWith("c-6", "x", "x"), Response::close(),
         "Check internet connection and try again", true},
        {"search, connection lost", false, itemWith("c-7", "x", "x"), Response::close(),
         "Check internet connection and try again", true},
    };
    for (const Case &c : cases) {
        const char *path = c.solver ? "/v1/solve" : "/v1/search";
        // The service keeps its requests over all the rows, so a row is judged by the difference
        // from this count.
        const std::size_t before = posts(path);
        if (c.answer)
            service.route("POST", path, *c.answer);
        std::unique_ptr<TrovAnswerResultViewController> tab;
        if (c.solver)
            tab = makeTab<TrovSolverResultViewController>(true);
        else
            tab = makeTab<TrovSearchResultViewController>(false);
        tab->present(c.item);
        ASSERT_TRUE(waitUntil([&] { return !tab->errorView()->isHidden(); })) << c.name;
        EXPECT_EQ(tab->errorLabel()->text(), c.text) << c.name;
        EXPECT_EQ(!tab->retryButton()->isHidden(), c.retry) << c.name;
        // The service's own message stays hidden here, even for the row whose reply has one. The
        // staging test below covers the case where it is shown.
        EXPECT_TRUE(tab->errorDescriptionLabel()->isHidden()) << c.name;
        EXPECT_TRUE(tab->animatingView()->isHidden()) << c.name;
        // A connection lost before any answer may be sent once more by the network layer.
        EXPECT_EQ(posts(path) - before == 0, !c.answer) << c.name;
        // For a person to look at: the failure as the tab shows it.
        tab->view()->grab().save(shotPath(QStringLiteral("answer-tab-%1.png").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')))));
        if (c.retry) {
            // Retry asks the same question again, and this time it is answered.
            service.route("POST", path, Response::json(R"({"summary":"ok","vmd":"ok"})"));
            tab->retryButton()->click();
            // Both must be hidden: the error view alone could also be gone while the repeated
            // question is still running.
            ASSERT_TRUE(waitUntil([&] { return tab->errorView()->isHidden() && tab->animatingView()->isHidden(); }))
                << c.name;
            // One field means that the retry sent a question of the same shape, with no extra
            // marker for the repetition.
            EXPECT_EQ(bodyOf(*service.lastRequest()).size(), 1) << c.name;
        }
    }
}

TEST_F(AnswerTabsTest, OnTheStagingServiceTheSolverShowsTheServicesReason)
{
    // Both sets of settings name the local service, so the request arrives there whichever set is
    // in use.
    ScopedSettingsResources staging{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}},
                                    QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    // With this flag the tab adds the service's message below its general line. The refusals among
    // the failure cases run without it and show the general line alone.
    ApplicationController::userDefaults().setBool(QString(DefaultsKey::useStagingApiKey), true);
    service.route("POST", "/v1/solve", Response::json(R"({"errors":[{"id":"x","message":"cannot solve"}]})", 422));
    auto tab = makeTab<TrovSolverResultViewController>(true);
    tab->present(itemWith("st-1", "x", "x"));
    ASSERT_TRUE(waitUntil([&] { return !tab->errorView()->isHidden(); }));
    ApplicationController::userDefaults().removeObject(QString(DefaultsKey::useStagingApiKey));
    EXPECT_EQ(tab->errorLabel()->text(), QStringLiteral("No solution available."));
    EXPECT_FALSE(tab->errorDescriptionLabel()->isHidden());
    EXPECT_EQ(tab->errorDescriptionLabel()->text(), QStringLiteral("Error: cannot solve"));
    EXPECT_TRUE(tab->retryButton()->isHidden());
}

TEST_F(AnswerTabsTest, ASlowAnswerLeavesTheTabFreeAndIsDroppedOnceTheUserMovedOn)
{
    // The first question is never answered in time; the window keeps working.
    service.route("POST", "/v1/solve", std::vector<Response>{Response::hang(), Response::json(R"({"summary":"y = 1"})")});
    auto tab = makeTab<TrovSolverResultViewController>(true);
    tab->present(itemWith("slow-1", "x = 1", "x"));
    // Waits until the first question has reached the service, so that it takes the hanging reply
    // and the next question gets the real one.
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
    bool ticked = false;
    // A timer of zero fires when the event loop next runs, so it would not tick if the open
    // question blocked the thread.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }));
    EXPECT_FALSE(tab->animatingView()->isHidden());

    // The user leaves for another item: its answer shows, and the first
    // question's cancellation changes nothing on screen.
    tab->present(itemWith("slow-2", "y - 1 = 0", "y"));
    ASSERT_TRUE(waitUntil([&] { return tab->trov()->resolve.has_value(); }));
    // Leaves time for the first question's cancellation to come back, which could otherwise put an
    // error over the second answer after the checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(tab->trov()->id, QStringLiteral("slow-2"));
    EXPECT_TRUE(tab->animatingView()->isHidden());
    EXPECT_TRUE(tab->errorView()->isHidden());
    // The second request belongs to the second item, so the dropped question was not sent again in
    // between.
    EXPECT_EQ(bodyOf(service.requests().at(1)), QJsonObject({{"latex", "y - 1 = 0"}}));

    // An answer that arrives after the window went back to its list is dropped.
    holdRequests = true;
    tab->present(itemWith("slow-3", "z", "z"));
    ASSERT_EQ(held.size(), 1);
    // Leaves the tab without an item while the question is still open.
    tab->reset();
    // A copy of the item that was asked about, so the late answer carries the right id and is
    // dropped because nothing is shown any more.
    Trov late = held.first().trov;
    late.resolve = QStringLiteral("late");
    held.first().completion(late, std::nullopt);
    EXPECT_FALSE(tab->trov());
    EXPECT_TRUE(tab->errorView()->isHidden());
    EXPECT_TRUE(tab->animatingView()->isHidden());
}

TEST_F(AnswerTabsTest, ACopyAskedForBeforeTheAnswerFollowsIt)
{
    holdRequests = true;
    auto tab = makeTab<TrovSolverResultViewController>(true);
    tab->present(itemWith("copy-1", "x^2 = 4", "x"));
    ASSERT_EQ(held.size(), 1);
    // There is nothing to copy yet, so the wish is remembered as a scheduled format and carried
    // out when the answer arrives. No second question is asked for it.
    tab->copySolution();
    EXPECT_TRUE(tab->scheduledCopingFormat());
    EXPECT_EQ(held.size(), 1) << "the question was asked already";
    EXPECT_TRUE(container.actions.isEmpty());

    Trov answered = held.first().trov;
    answered.resolve = QStringLiteral("x = 2 or x = -2");
    // Delivers the answer directly, and the copy follows within this call: the checks come without
    // any waiting.
    held.first().completion(answered, std::nullopt);
    ASSERT_EQ(container.actions.size(), 1);
    EXPECT_EQ(container.actions.first().kind(), TrovResultAction::Case::copyToClipboard);
    EXPECT_EQ(container.actions.first().format()->type, TrovOutputFormatV2::FormatType::resolve);
    EXPECT_EQ(container.actions.first().trov()->resolve, QStringLiteral("x = 2 or x = -2"));
    // The copy also becomes the preferred format for the solver tab in the shared carrier, which
    // the set-up had emptied.
    EXPECT_EQ(ContainerTabsCarrier::shared().formatsPriority.value(Kind::solver).type,
              TrovOutputFormatV2::FormatType::resolve);
    EXPECT_TRUE(tab->isCopiedBadgeVisible());
    EXPECT_FALSE(tab->scheduledCopingFormat());

    // Another item hides the badge, and a copy asked for while the first
    // item's question failed is not carried out for it.
    tab->present(itemWith("copy-2", "y", "y"));
    EXPECT_FALSE(tab->isCopiedBadgeVisible());
    // Schedules a copy for the second item, whose question then fails.
    tab->copySolution();
    held.last().completion(held.last().trov, NetworkError(NetworkError::Case::connectionLost));
    tab->present(itemWith("copy-3", "z", "z"));
    Trov third = held.last().trov;
    third.resolve = QStringLiteral("z");
    held.last().completion(third, std::nullopt);
    // Still the one action of the first item: had the failure left the wish in place, the third
    // item's answer would have been copied and the count would be 2.
    EXPECT_EQ(container.actions.size(), 1);
}

TEST_F(AnswerTabsTest, HelpLinksGoToTheWindowOncePerClick)
{
    auto tab = makeTab<TrovSolverResultViewController>(true);
    // The help page is created behind the button, so the popover and its controller are looked up
    // after the click.
    tab->helpButton()->click();
    ASSERT_TRUE(tab->helpPopover());
    SolverHelpViewController *help = tab->helpViewController();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->lines().size(), 6);
    help->openMarkdownOverviewButton()->click();
    help->openTrovNotesButton()->click();
    help->openGithubButton()->click();
    // The three addresses come from the fixture's settings. The first is the website's with the
    // path of the overview added, the other two are used as they stand.
    EXPECT_EQ(container.moves, (QStringList{QStringLiteral("link https://vantrel.example/docs/vantrel-markdown/overview"),
                                            QStringLiteral("link https://app.vantrel.example"),
                                            QStringLiteral("link https://github.example/vantrel/renderer")}));

    // Without the tab, the page's links do nothing.
    SolverHelpViewController orphan;
    {
        // Lives to the end of this block, so the help page outlasts the tab it was given as its
        // delegate.
        TrovSolverResultViewController gone(services(true));
        orphan.setDelegate(&gone);
    }
    orphan.view();
    orphan.openMarkdownOverviewButton()->click();
    // The count stays at the three clicks made above, and the click without a tab must not reach
    // the destroyed one.
    EXPECT_EQ(container.moves.size(), 3);
}

TEST_F(AnswerTabsTest, UpAndDownLeaveForTheNeighbouringTabs)
{
    auto tab = makeTab<TrovSearchResultViewController>(false);
    // Selecting a row starts the key monitor, and leaving the tab with the up key stops it, so
    // that the keys are free for the tab that follows.
    tab->selectFirstRow();
    ASSERT_TRUE(tab->isKeyMonitorStarted());
    EXPECT_EQ(tab->upArrowDidPressWithEvent(nullptr), nullptr);
    EXPECT_FALSE(tab->isKeyMonitorStarted());
    tab->selectLastRow();
    EXPECT_EQ(tab->downArrowDidPressWithEvent(nullptr), nullptr);
    // The up key asks the window for the previous tab and the down key for the next, with one move
    // for each press.
    EXPECT_EQ(container.moves, (QStringList{QStringLiteral("previous"), QStringLiteral("next")}));
}

TEST_F(AnswerTabsTest, TheSearchTabSizesTheRenderedImage)
{
    // Holds both sizes so that the choice shows: a quarter of the full 400 gives a height of 100,
    // while the thumbnail would give 90.
    QJsonObject rendered{{"fullsize", QJsonObject{{"url", "https://img/f.png"}, {"width", 1600}, {"height", 400}}},
                         {"thumbnail", QJsonObject{{"url", "https://img/t.png"}, {"width", 300}, {"height", 90}}}};
    QJsonObject thumbOnly{{"thumbnail", QJsonObject{{"url", "https://img/t.png"}, {"width", 300}, {"height", 90}}}};
    // The size of zero by zero stands for an image that has not been measured, so the layout has
    // to fall back on the sizes in the item's images.
    const auto item = [](const QJsonObject &images, QSizeF size = QSizeF(0, 0)) {
        QJsonObject json{{"id", "l"}, {"text", "x"}};
        if (!images.isEmpty())
            json.insert("images", QJsonObject{{"rendered", images}});
        Trov trov = Trov::initFromDictionary(json).value();
        trov.renderedResultImageSize = size;
        return trov;
    };
    using L = TrovSearchResultViewController::RenderedLayout;
    // Goes through the sources of the size in order of preference: the item's own measured size, a
    // quarter of the full size, the thumbnail, and 200 when nothing is known.
    struct Case {
        const char *name;
        Trov trov;
        // The height available for the image. An unknown image gets 200 when there are 300, and
        // 150 when there is no more than that.
        double available;
        // Container height, image height and width, the first being the second plus 20. The width
        // stays between 700 and 1200. An image of 2400 by 400 shrinks to 1200 and so to a height
        // of 200. One of 900 by 600 is cut to 300 high, about 450 wide, and gets the least width
        // of 700. A height of 20 is raised to 60.
        L expected;
    } cases[] = {
        {"own size", item({}, QSizeF(500, 100)), 300, {120, 100, 700}},
        {"a quarter of the full size", item(rendered), 300, {120, 100, 700}},
        {"the thumbnail", item(thumbOnly), 300, {110, 90, 700}},
        {"nothing known", item({}), 300, {220, 200, 700}},
        {"nothing known, little room", item({}), 150, {170, 150, 700}},
        {"wider than 1200", item({}, QSizeF(2400, 400)), 300, {220, 200, 1200}},
        {"taller than the room", item({}, QSizeF(900, 600)), 300, {320, 300, 700}},
        {"tiny", item({}, QSizeF(100, 20)), 300, {80, 60, 700}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrovSearchResultViewController::renderedLayout(c.trov, c.available), c.expected) << c.name;
}

TEST_F(AnswerTabsTest, TheResultWindowBuildsBothTabsAndPresentsTheItemButOffersNeither)
{
    ResultContainerParts parts;
    TrovSolverResultViewController *solver = nullptr;
    TrovSearchResultViewController *search = nullptr;
    // The container takes ownership of what the factory returns, and the plain pointer is kept to
    // compare with the controllers it hands out later.
    parts.solver = [&] {
        auto made = std::make_unique<TrovSolverResultViewController>(services(true));
        solver = made.get();
        return made;
    };
    parts.search = [&] {
        auto made = std::make_unique<TrovSearchResultViewController>(services(false));
        search = made.get();
        return made;
    };
    parts.webController = [] {
        return std::make_unique<WebViewController>([] { return std::make_unique<ScriptedWebView>(); },
                                                   QStringLiteral("/nonexistent/renderer/bundle.html"));
    };
    // Even a user who last chose them opens on a tab of the strip.
    ContainerTabsCarrier::shared().priorityStack = {Kind::result, Kind::search, Kind::solver};
    TrovContainerResultViewController result(parts);
    result.view()->setParent(&window);
    result.view()->setGeometry(window.rect());
    result.view()->show();
    const QJsonObject fullsize{{"url", service.baseUrl() + QStringLiteral("/images/w-1.png")}, {"width", 240}, {"height", 60}};
    const Trov item = Trov::initFromDictionary(
                          QJsonObject{{"id", "w-1"},
                                      {"latex", "x - 3 = 0"},
                                      {"text", "\\( x - 3 = 0 \\)"},
                                      {"images", QJsonObject{{"original", QJsonObject{{"fullsize", fullsize}}}}}})
                          .value();
    result.presentTrov(item, std::nullopt, TrovTimeline());

    QStringList titles;
    // Reads the tab strip as the user would see it, apart from the controllers behind it, which
    // are checked separately below.
    for (const ContainerTabItemPtr &entry : result.tabItems())
        titles << entry->title;
    EXPECT_EQ(titles, (QStringList{"OCR", "Original"}));
    // The first kind in the stored order has a tab in the strip, so that is the one selected.
    EXPECT_EQ(result.selectedTabKind(), Kind::result);
    ASSERT_TRUE(solver && search);
    // Both are the window's tabs, the solver serving the search kind too,
    // and both hold the shown item without asking the service about it.
    EXPECT_EQ(result.controllerForTab(Kind::solver), solver);
    EXPECT_EQ(result.controllerForTab(Kind::search), solver);
    // The search controller is not reached through its own kind, yet it must be among the
    // controllers that receive the presented item.
    EXPECT_TRUE(result.presentables().contains(search));
    ASSERT_TRUE(solver->trov() && search->trov());
    EXPECT_EQ(solver->trov()->id, QStringLiteral("w-1"));
    EXPECT_EQ(search->trov()->id, QStringLiteral("w-1"));
    // Gives a question sent by mistake time to reach the service before the counts are read.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(posts("/v1/solve"), 0u);
    EXPECT_EQ(posts("/v1/search"), 0u);
    // The order was changed in the shared carrier, so the default is put back for the tests that
    // follow.
    ContainerTabsCarrier::shared().priorityStack = ContainerTabsCarrier::defaultPriorityStack();
}

TEST_F(AnswerTabsTest, TheRenderedImageOfTheShownItemIsTakenAndAGraphGetsRoom)
{
    // Keeps both questions open: the image part is tested without any answer, and the graph's
    // answer is delivered by hand.
    holdRequests = true;
    auto search = makeTab<TrovSearchResultViewController>(false);
    const Trov shown = itemWith("img-1", "x", "x");
    search->present(shown);
    // Another item's image, or none yet, changes nothing but the spinner.
    Trov other = itemWith("img-2", "y", "y");
    other.renderedResultImage = sampleOriginal(500, 100);
    other.renderedResultImageSize = QSizeF(500, 100);
    // The ids differ, so the image must be ignored although it is complete.
    search->updateRenderedImage(other);
    EXPECT_TRUE(search->renderingImageView()->image().isNull());
    // The right item, but without an image so far: the spinner runs and the image view stays as it
    // was.
    search->updateRenderedImage(shown);
    EXPECT_TRUE(search->renderingSpinner()->isAnimating());
    Trov rendered = shown;
    rendered.renderedResultImage = sampleOriginal(500, 100);
    rendered.renderedResultImageSize = QSizeF(500, 100);
    search->updateRenderedImage(rendered);
    EXPECT_FALSE(search->renderingSpinner()->isAnimating());
    EXPECT_FALSE(search->renderingImageView()->image().isNull());
    // The tab's own copy of the item takes over the measured size, on which the layout depends.
    EXPECT_EQ(search->trov()->renderedResultImageSize, QSizeF(500, 100));
    // The image is 100 high and its container 20 more, as in the first row of the layout table.
    EXPECT_EQ(search->renderedContainerHeight(), 120);
    EXPECT_EQ(search->renderedImageHeight(), 100);

    // An answer with a graph gets 360 more, within the screen.
    auto solver = makeTab<TrovSolverResultViewController>(true);
    solver->present(itemWith("graph-1", "y = x^2", "y"));
    Trov answered = held.last().trov;
    // The image link in the Markdown is what marks the answer as having a graph.
    answered.resolve = QStringLiteral("### Graph\n![plot](data:image/png;base64,AAAA)");
    held.last().completion(answered, std::nullopt);
    solver->webViewDidUpdateLayoutWith(QSizeF(400, 100));
    const double room = visibleScreenHeight(solver->view()) - 220 - solver->renderedContainerHeight();
    // The wanted height is 100 + 360 + 40 = 500, limited by the room and not below 210. Without
    // the graph it would be 140, and so 210.
    EXPECT_EQ(solver->answerContainerHeight(), std::max(210.0, std::min(100.0 + 360 + 40, room)));
}

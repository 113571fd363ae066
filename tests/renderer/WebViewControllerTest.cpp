// The embedded web view on a scripted page: held requests, the set-up at
// every load, answers and sizes, scrolling, content-process terminations
// and links.
#include <QPointer>
#include <gtest/gtest.h>

#include "FakeRendererPages.h"
#include "platform/ScriptedWebView.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "rendering/DrawBound.h"
#include "rendering/DrawnContent.h"
#include "rendering/JSMethodInvocation.h"
#include "rendering/WebViewController.h"
#include "support/WaitUntil.h"

using namespace vtt;
using J = JSMethodInvocation;

namespace {

// Stands in for the window that embeds the controller and keeps what the delegate calls brought.
// Renders, sizes and links are kept as lists, so a test can check order and number too: a layout
// reported twice gives two entries in sizes and fails a comparison with a one-element list.
class RecordingHost : public QObject, public WebViewControllerDelegate {
public:
    int finishedLoads = 0;
    int willRender = 0;
    QList<bool> renders;
    QList<QSizeF> sizes;
    QList<QUrl> opened;
    bool opensLinks = false; // else the default (the desktop) opens them

    void webViewDidFinishLoading() override { ++finishedLoads; }
    void webViewWillRender() override { ++willRender; }
    void webViewDidRenderWithSuccess(bool success) override { renders.append(success); }
    void webViewDidUpdateLayoutWith(const QSizeF &size) override { sizes.append(size); }
    void webViewDidRequestWithOpen(const QUrl &url) override
    {
        // Recorded before the base class runs, so a link counts as having reached the host whether
        // or not it goes on to the desktop.
        opened.append(url);
        if (!opensLinks)
            WebViewControllerDelegate::webViewDidRequestWithOpen(url);
    }
};

// Runs a real controller on scripted pages. The controller asks the factory for a page at the
// start and again after a termination, and answer() plays the page's part for the scripts sent to
// it. Tests decide when a load finishes and when time passes.
class WebViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory can run several times in one test. Each page is added to views, so the size
        // of that list tells how many pages were built and its last entry is the current one.
        controller = std::make_unique<WebViewController>(
            [this] {
                auto view = std::make_unique<ScriptedWebView>();
                // The handler goes back to the fixture for each script, so changing failAnswers or
                // pendingPolls in the middle of a test also affects pages that were built before.
                view->setScriptHandler([this](const QString &script) { return answer(script); });
                // The pointer is taken before ownership leaves with the return. It is a QPointer,
                // so it turns null when the page is destroyed and does not dangle.
                views.append(view.get());
                return view;
            },
            QStringLiteral("/nonexistent/renderer/bundle.html"));
        controller->setDelegate(&host);
        // The width of 400 enters the scroll offsets that ModesAlignmentsAndScrolling expects, so
        // changing it here means changing them there.
        controller->view()->resize(400, 100);
    }

    // Answers by the kind of script: setText variants give a size or a failure, questions about
    // drawn content are handled by the test support, and anything else succeeds with an empty
    // value.
    WebScriptResult answer(const QString &script)
    {
        if (script.startsWith(QStringLiteral("window.setText"))) {
            // The script itself succeeds, but its list has just the flag and no size. The
            // controller counts such an answer as a failed rendering.
            if (failAnswers)
                return WebScriptResult::success(QVariantList{true});
            return test::setTextAnswer(QSizeF(contentWidth, 50), pendingPolls);
        }
        // The variable serves as the output of answersDrawnContent and is returned when that
        // function says the script was its own.
        if (WebScriptResult drawn = WebScriptResult::success(QVariant());
            test::answersDrawnContent(script, pendingPolls, QSizeF(180, 90), drawn))
            return drawn;
        return WebScriptResult::success(QVariant());
    }

    ScriptedWebView *page() const { return views.isEmpty() ? nullptr : views.last().data(); }
    // Runs the event loop for 30 ms, since the condition is never met. It lets queued answers
    // arrive, and gives an unwanted reaction time to show before a test checks that nothing
    // changed. The manual clock does not move meanwhile.
    void settle() { test::waitUntil([] { return false; }, std::chrono::milliseconds(30)); }

    // The scripts of the current page that set content (setText variants).
    QStringList contentScripts() const
    {
        QStringList out;
        // The prefix also matches setTextLeftAlignment, setTextCenterAlignment and
        // setTextRightAlignment, so the result does not depend on the alignment asked for.
        for (const QString &s : page()->evaluatedScripts())
            if (s.startsWith(QStringLiteral("window.setText")))
                out << s;
        return out;
    }

    // Delays such as the half second before a page is recreated pass when a test advances this
    // clock. It is declared before the controller and so is destroyed after it.
    ScopedManualClock clock;
    RecordingHost host;
    QList<QPointer<ScriptedWebView>> views;
    std::unique_ptr<WebViewController> controller;
    double contentWidth = 300;
    bool failAnswers = false;
    // From 0 on, setText answers "pending" (a molecule waiting for the
    // chemistry module), and the page is not drawn for this many questions.
    int pendingPolls = -1;
};

} // namespace

TEST(WebViewControllerLog, TheSetContentLineLeavesOutTheContent)
{
    // The number is the length of the whole script, not of the note: 19 characters up to and
    // including the opening quote, 14 of the note and 3 to close the call make 36.
    const QString line = WebViewController::setContentLogLine(QStringLiteral("window.setContent(\"my secret note\");"));
    EXPECT_EQ(line, QStringLiteral("set content: 36 characters"));
}

TEST_F(WebViewControllerTest, ARequestBeforeTheLoadIsHeldAndSentAfterTheSetUp)
{
    ASSERT_NE(page(), nullptr);
    // The empty setText is installed as a user script, apart from the evaluated scripts, which
    // stay empty until the load.
    EXPECT_EQ(page()->userScripts(), QStringList{J::setText(QString(), {}, false).script()});
    EXPECT_EQ(page()->loadedUrls().size(), 1);
    controller->render(QStringLiteral("x^2"), 20, WebRenderingMode::latex, WebAlignment::left, true);
    EXPECT_TRUE(page()->evaluatedScripts().isEmpty()) << "nothing goes to a page that is still loading";
    ASSERT_TRUE(controller->holdedAction().has_value());

    // With the records cleared, the first script seen below is the first one sent after the load.
    page()->clearRecords();
    page()->finishLoading();
    const QStringList setup = controller->setupScripts();
    // The order matters: the default font size and the set-up scripts come first, then the
    // request's own size 20, which would be lost if the default 16 came after it. LaTeX content is
    // wrapped in display brackets on the way.
    QStringList expected{J::setFontSize(16).script()};
    expected += setup;
    expected << J::setFontSize(20).script() << J::setTextLeftAlignment(QStringLiteral("\\[x^2\\]"), {}, true).script();
    // Compares just the beginning of the list, so scripts that follow the content do not disturb
    // the check.
    EXPECT_EQ(page()->evaluatedScripts().mid(0, expected.size()), expected);
    EXPECT_FALSE(controller->holdedAction().has_value());
    EXPECT_TRUE(controller->isLoaded());
    EXPECT_EQ(host.finishedLoads, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !host.renders.isEmpty(); }));
    EXPECT_EQ(host.renders, QList<bool>{true});
    EXPECT_EQ(host.sizes, QList<QSizeF>{QSizeF(300, 50)});
    EXPECT_TRUE(setup.at(2).contains(QStringLiteral("-webkit-user-select:auto}")));
}

// Content beyond the drawing bound is not sent: the error view says why in
// the words of the mode, the host makes room for the line, and an answer to
// earlier content that comes after it leaves the line up. Content within
// the bound is sent again and takes the line away.
TEST_F(WebViewControllerTest, ContentBeyondTheDrawingBoundIsNotSentAndSaysWhy)
{
    page()->finishLoading();
    // Keeps back the answer to x^2, so that it can be delivered after the requests that are too
    // large.
    page()->setHoldsCompletions(true);
    controller->render(QStringLiteral("x^2"), 16, WebRenderingMode::latex, WebAlignment::center, false);
    ASSERT_EQ(contentScripts().size(), 1);
    struct Case {
        WebRenderingMode mode;
        qsizetype length;
        const char *line;
    };
    // One character over the bound is the shortest content that must be refused.
    for (const Case &c : {Case{WebRenderingMode::latex, kMaxDrawnLatexCharacters + 1, "This formula is too large to draw."},
                          Case{WebRenderingMode::markdown, kMaxDrawnMarkdownCharacters + 1,
                               "This text is too large to draw."}}) {
        SCOPED_TRACE(c.line);
        // The lists are emptied for each case, so the one-element comparisons below also show that
        // a refusal is reported once.
        host.sizes.clear();
        host.renders.clear();
        page()->clearRecords();
        controller->render(QString(c.length, QLatin1Char('x')), 16, c.mode, WebAlignment::left, false);
        EXPECT_TRUE(contentScripts().isEmpty());
        EXPECT_TRUE(controller->showsTooLarge());
        EXPECT_TRUE(controller->renderingErrorMessageView()->isVisibleTo(controller->view()));
        EXPECT_EQ(controller->errorLabel()->text(), QString::fromLatin1(c.line));
        // No waiting comes before this check: the refusal is reported within the call to render.
        EXPECT_EQ(host.renders, QList<bool>{false});
        EXPECT_EQ(host.sizes, QList<QSizeF>{WebViewController::kFailedFirstRenderingSize});
    }
    // The first content's answer, late: nothing changes.
    page()->deliverPending();
    settle();
    EXPECT_TRUE(controller->renderingErrorMessageView()->isVisibleTo(controller->view()));
    EXPECT_EQ(host.sizes, QList<QSizeF>{WebViewController::kFailedFirstRenderingSize});

    page()->setHoldsCompletions(false);
    // Exactly as long as the bound allows, which shows that the bound itself is still accepted.
    controller->render(QString(kMaxDrawnMarkdownCharacters, QLatin1Char('x')), 16, WebRenderingMode::markdown,
                       WebAlignment::left, false);
    EXPECT_EQ(contentScripts().size(), 1);
    // The first of the two sizes is the fallback left from the last refusal, the second comes from
    // this answer.
    ASSERT_TRUE(test::waitUntil([&] { return host.sizes.size() == 2; }));
    EXPECT_FALSE(controller->showsTooLarge());
    EXPECT_FALSE(controller->renderingErrorMessageView()->isVisibleTo(controller->view()));
}

// A molecule waiting for the chemistry module: the layout is reported once,
// with the size of the drawing.
TEST_F(WebViewControllerTest, APendingDrawingIsLaidOutWithItsDrawnSize)
{
    page()->finishLoading();
    pendingPolls = 2;
    controller->render(QStringLiteral("<smiles>CCO</smiles>"), 16, WebRenderingMode::markdown, WebAlignment::left, true);
    ASSERT_TRUE(test::waitUntil([&] {
        // Each check of the condition moves the clock by one poll interval, so the controller's
        // next question about the drawing falls due. Without this the wait would run out.
        clock.clock.advance(kDrawnContentPollSeconds);
        return !host.renders.isEmpty();
    }));
    EXPECT_EQ(host.renders, QList<bool>{true});
    EXPECT_EQ(host.sizes, QList<QSizeF>{QSizeF(180, 90)});
}

TEST_F(WebViewControllerTest, ModesAlignmentsAndScrolling)
{
    page()->finishLoading();
    struct Case {
        WebRenderingMode mode;
        WebAlignment alignment;
        QString script;
        QString scroll; // empty: none
    };
    // Markdown goes out as it is, while LaTeX gets brackets. The page reports a width of 300 in a
    // view of 400: the centred offset equals (300 - 400) / 2 = -50, and the right-aligned one
    // equals the content's width, 300. Left alignment sends no scroll.
    const QList<Case> cases{
        {WebRenderingMode::latex, WebAlignment::left, J::setTextLeftAlignment("\\[a\\]", {}, true).script(), {}},
        {WebRenderingMode::markdown, WebAlignment::center, J::setTextCenterAlignment("a", {}, true).script(),
         QStringLiteral("window.scrollTo(-50,0)")},
        {WebRenderingMode::markdown, WebAlignment::right, J::setTextRightAlignment("a", {}, true).script(),
         QStringLiteral("window.scrollTo(300,0)")},
    };
    for (const Case &c : cases) {
        page()->clearRecords();
        controller->render(QStringLiteral("a"), 16, c.mode, c.alignment, false);
        settle();
        const QStringList scripts = page()->evaluatedScripts();
        EXPECT_TRUE(scripts.contains(c.script)) << c.script.toStdString();
        EXPECT_TRUE(scripts.contains(QStringLiteral("document.activeElement.blur();")));
        const bool scrolled = std::any_of(scripts.begin(), scripts.end(),
                                          [](const QString &s) { return s.startsWith(QStringLiteral("window.scrollTo")); });
        // Compares whether any scroll was sent at all, so an unexpected scroll for the
        // left-aligned case fails too.
        EXPECT_EQ(scrolled, !c.scroll.isEmpty()) << c.script.toStdString();
        if (!c.scroll.isEmpty()) {
            EXPECT_TRUE(scripts.contains(c.scroll)) << c.scroll.toStdString();
        }
        // Sent at once, and still held for the next load.
        EXPECT_TRUE(controller->holdedAction().has_value());
    }
}

TEST_F(WebViewControllerTest, AFailedFirstRenderingReportsTheFallbackSizeALaterOneNone)
{
    page()->finishLoading();
    failAnswers = true;
    controller->render(QStringLiteral("a"), 16, WebRenderingMode::markdown, WebAlignment::left, true);
    ASSERT_TRUE(test::waitUntil([&] { return host.renders.size() == 1; }));
    EXPECT_EQ(host.renders, QList<bool>{false});
    EXPECT_EQ(host.sizes, QList<QSizeF>{QSizeF(428, 83)});
    EXPECT_FALSE(controller->renderingErrorMessageView()->isHidden());
    EXPECT_EQ(controller->errorLabel()->text(), QStringLiteral("This content could not be rendered."));

    controller->render(QStringLiteral("b"), 16, WebRenderingMode::markdown, WebAlignment::left, false);
    ASSERT_TRUE(test::waitUntil([&] { return host.renders.size() == 2; }));
    EXPECT_EQ(host.sizes.size(), 1) << "no size for a later failure";
    ASSERT_TRUE(controller->lastRenderedAction().has_value());
    // The request counts as the last rendered one although its rendering failed, so a failure does
    // not bring back "a".
    EXPECT_EQ(controller->lastRenderedAction()->content, QStringLiteral("b"));

    failAnswers = false;
    controller->render(QStringLiteral("c"), 16, WebRenderingMode::markdown, WebAlignment::left, false);
    ASSERT_TRUE(test::waitUntil([&] { return host.renders.size() == 3; }));
    EXPECT_TRUE(host.renders.last());
    EXPECT_TRUE(controller->renderingErrorMessageView()->isHidden()) << "a valid answer hides the error view";
}

TEST_F(WebViewControllerTest, TerminationsReloadAndReplayThenTheFourthGivesUp)
{
    page()->finishLoading();
    controller->render(QStringLiteral("kept"), 18, WebRenderingMode::markdown, WebAlignment::left, false);
    // A second load on the same page uses up the held request. From here on the replay can come
    // from lastRenderedAction alone, which is the path the loop below tests.
    page()->finishLoading(); // the held request is replayed and forgotten here
    ASSERT_FALSE(controller->holdedAction().has_value());
    ASSERT_TRUE(controller->lastRenderedAction().has_value());

    for (int attempt = 1; attempt <= 3; ++attempt) {
        const int built = static_cast<int>(views.size());
        page()->simulateTermination();
        EXPECT_EQ(controller->webContentTerminationRetryCount(), 1) << "each reload succeeds, so the count restarts";
        EXPECT_FALSE(controller->isLoaded());
        EXPECT_TRUE(controller->shouldRestoreContentAfterReload());
        clock.clock.advance(0.4);
        EXPECT_EQ(views.size(), built) << "recreated only after 0.5 s";
        // Together with the 0.4 before it this reaches the 0.5 seconds exactly, and the new page
        // is built at that moment.
        clock.clock.advance(0.1);
        ASSERT_EQ(views.size(), built + 1);
        page()->finishLoading();
        EXPECT_TRUE(contentScripts().contains(J::setTextLeftAlignment(QStringLiteral("kept"), {}, true).script()))
            << "attempt " << attempt;
        EXPECT_FALSE(controller->shouldRestoreContentAfterReload());
    }

    // Four terminations in a row, without a load in between, give up.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        page()->simulateTermination();
        EXPECT_EQ(controller->webContentTerminationRetryCount(), attempt);
        // The next round needs a fresh page to terminate, so the delay is let pass after the first
        // three. No load finishes in between, so the count climbs from 1 to 4.
        if (attempt < 4)
            clock.clock.advance(0.5);
    }
    settle();
    EXPECT_EQ(controller->internalWebView(), nullptr);
    EXPECT_FALSE(controller->renderingErrorMessageView()->isHidden());
    EXPECT_EQ(host.renders.last(), false);
    const int built = static_cast<int>(views.size());
    controller->render(QStringLiteral("later"), 16, WebRenderingMode::markdown, WebAlignment::left, false);
    // Ten times the delay for a new page, so one that was still scheduled would have been built by
    // now.
    clock.clock.advance(5);
    EXPECT_EQ(views.size(), built) << "no page any more; the request is only stored";
    EXPECT_EQ(controller->holdedAction()->content, QStringLiteral("later"));
}

TEST_F(WebViewControllerTest, AReloadReplaysTheHeldRequestBeforeTheLastOneAndClearingForgetsOnlyTheLast)
{
    page()->finishLoading();
    // On a loaded page this fills both holdedAction and lastRenderedAction, so a reload that
    // replayed both would send the content twice.
    controller->render(QStringLiteral("held"), 16, WebRenderingMode::markdown, WebAlignment::left, false);
    page()->simulateTermination();
    clock.clock.advance(0.5);
    page()->finishLoading();
    EXPECT_EQ(contentScripts(), QStringList{J::setTextLeftAlignment(QStringLiteral("held"), {}, true).script()})
        << "sent once, from holdedAction";

    controller->clearContent();
    EXPECT_FALSE(controller->lastRenderedAction().has_value());
    settle();
    // Clearing empties the page with the same script that is installed as its user script.
    EXPECT_TRUE(page()->evaluatedScripts().contains(J::setText(QString(), {}, false).script()));
    page()->simulateTermination();
    EXPECT_FALSE(controller->shouldRestoreContentAfterReload());
    clock.clock.advance(0.5);
    page()->finishLoading();
    EXPECT_TRUE(contentScripts().isEmpty()) << "nothing to restore";
}

TEST_F(WebViewControllerTest, WebLinksGoToTheHostAndTheDesktopOnlyForHttpAndHttps)
{
    page()->finishLoading();
    QList<QUrl> desktop;
    ScopedWorkspaceOpener opener([&desktop](const QUrl &url) {
        desktop.append(url);
        return true;
    });
    struct Case {
        const char *url;
        WebNavigationPolicy policy;
        bool toHost;
    };
    // Web addresses are cancelled in the page and handed to the host. The page's own file with a
    // fragment may navigate, while another file and the remaining schemes are cancelled without
    // the host hearing of them.
    const QList<Case> cases{
        {"https://vantrel.example/docs?q=1", WebNavigationPolicy::cancel, true},
        {"http://vantrel.example/", WebNavigationPolicy::cancel, true},
        {"file:///nonexistent/renderer/bundle.html#top", WebNavigationPolicy::allow, false},
        {"file:///etc/passwd", WebNavigationPolicy::cancel, false},
        {"mailto:someone@example.com", WebNavigationPolicy::cancel, false},
        {"javascript:alert(1)", WebNavigationPolicy::cancel, false},
    };
    for (const Case &c : cases) {
        host.opened.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(page()->simulateNavigation(url), c.policy) << c.url;
        EXPECT_EQ(host.opened.size(), c.toHost ? 1 : 0) << c.url;
    }
    // The host passes both addresses on because opensLinks is still false, and they arrive in the
    // order of the cases.
    EXPECT_EQ(desktop, (QList<QUrl>{QUrl("https://vantrel.example/docs?q=1"), QUrl("http://vantrel.example/")}));

    // A host that opens links itself: the desktop is not asked.
    desktop.clear();
    host.opensLinks = true;
    EXPECT_EQ(page()->simulateNavigation(QUrl("https://vantrel.example/a")), WebNavigationPolicy::cancel);
    EXPECT_TRUE(desktop.isEmpty());
}

TEST_F(WebViewControllerTest, TheInsetLayoutAndTheChemistryHeight)
{
    page()->finishLoading();
    page()->clearRecords();
    // The fraction is cut off, not rounded: 120.9 is sent as 120. The infinite value and the NaN
    // after it send no script, which the comparison of the whole list shows.
    controller->setChemistryMaxHeight(120.9);
    controller->setChemistryMaxHeight(std::numeric_limits<double>::infinity());
    controller->setChemistryMaxHeight(std::numeric_limits<double>::quiet_NaN());
    controller->turnOffMaxHeight();
    EXPECT_EQ(page()->evaluatedScripts(),
              (QStringList{QStringLiteral("window.setChemistryMaxHeight(120);"),
                           QStringLiteral("window.turnOffMaxHeight();")}));
    controller->setIsSelectable(false);
    // Selectability is part of the set-up scripts, at the same index where the first load test
    // finds the value auto.
    EXPECT_TRUE(controller->setupScripts().at(2).contains(QStringLiteral("-webkit-user-select:none}")));
}

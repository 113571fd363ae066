// The render queues and the render operation over scripted pages: order,
// one task per page, readiness after failures, cancellation, a renderer that
// gives up, and the failure reports.
#include <gtest/gtest.h>
#include <limits>

#include "support/RecordingAnalytics.h"
#include "platform/Scheduler.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/DrawBound.h"
#include "rendering/DrawnContent.h"
#include "rendering/RenderQueue.h"
#include "support/WaitUntil.h"
#include "FakeRendererPages.h"

using namespace vtt;
using namespace vtt::test;
using ErrorType = WebViewRenderingError::ErrorType;

namespace {

// Records which tasks reached which completion, by item id.
struct Journal {
    QStringList events; // "render:<id>", "formats:<id>", with ":error" when failed
    std::optional<WebViewRenderingError> lastError;

    RendererTask task(const QString &id, QList<TrovOutputFormatV2> formats = {})
    {
        RendererTask t;
        t.trov = makeTrov(id, QStringLiteral("text ") + id);
        t.dataFormats = std::move(formats);
        t.renderCompletion = completion(QStringLiteral("render:"));
        t.formatsCompletion = completion(QStringLiteral("formats:"));
        return t;
    }
    TrovRenderer::Completion completion(const QString &prefix)
    {
        return [this, prefix](const std::optional<QImage> &, const Trov &trov,
                              const std::optional<WebViewRenderingError> &error) {
            events.append(prefix + trov.id + (error ? QStringLiteral(":error") : QString()));
            if (error)
                lastError = error;
        };
    }
    int count(const QString &event) const { return static_cast<int>(events.count(event)); }
};

QStringList done(std::initializer_list<const char *> ids)
{
    QStringList out;
    for (const char *id : ids)
        out << QStringLiteral("render:") + QLatin1String(id) << QStringLiteral("formats:") + QLatin1String(id);
    return out;
}

class AsyncQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue = std::make_unique<AsyncRenderQueue>([this] { return pages.makeRenderer(); });
    }
    void TearDown() override
    {
        // No operation may be on its way to the main thread when the queue goes.
        queue->queue1().waitUntilAllOperationsAreFinished();
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        queue.reset();
    }
    bool settle(const std::function<bool()> &condition) { return waitUntil(condition); }

    ScopedManualClock time;
    FakeRendererPages pages;
    Journal journal;
    std::unique_ptr<AsyncRenderQueue> queue;
};

} // namespace

TEST_F(AsyncQueue, TasksWaitForThePageAndRunOneAtATimeInOrder)
{
    EXPECT_EQ(queue->queue1().name(), QStringLiteral("render.trov.image.queue1"));
    EXPECT_EQ(queue->queue2().name(), QStringLiteral("render.trov.image.queue2"));
    EXPECT_EQ(queue->queue1().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(queue->queue2().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(queue->renderer2(), nullptr);
    EXPECT_FALSE(AsyncRenderQueue::isAdditionalRenderAvailable);

    queue->takeTask(); // nothing waits: nothing happens
    queue->normalPriorityTasks.append(journal.task(QStringLiteral("n1")));
    queue->addTask(journal.task(QStringLiteral("h1"), {TrovOutputFormatV2(FormatType::mathML)}));
    queue->addTask(journal.task(QStringLiteral("h2")));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(journal.events.isEmpty());
    EXPECT_FALSE(queue->isQueueReady1());

    // The slow page: the readiness checks do not rebuild it.
    time.clock.advance(5);
    EXPECT_EQ(pages.builtCount(), 1);

    // One page, one task at a time, and the second starts only after the
    // first one's formats step; the normal task waits behind every
    // high-priority one, also one added after it.
    ScriptedWebView *page = pages.current();
    page->setHoldsCompletions(true);
    pages.finishLoading();
    EXPECT_FALSE(queue->isQueueReady1()); // taken at once
    queue->addTask(journal.task(QStringLiteral("h3")));
    for (int round = 0; round < 400 && journal.events.size() < 8; ++round) {
        page->deliverPending();
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
        // Never more texts sent than tasks begun and not finished plus one.
        const int finished = static_cast<int>(journal.events.count() / 2);
        EXPECT_LE(pages.texts().size(), finished + 1);
    }
    EXPECT_EQ(journal.events, done({"h1", "h2", "h3", "n1"}));
    EXPECT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    EXPECT_EQ(pages.builtCount(), 1);
    page->setHoldsCompletions(false);
}

// An item beyond the drawing bound queued first never reaches the page: it
// is done while the page still holds every answer, and the small item after
// it is sent to the page at once.
TEST_F(AsyncQueue, AnItemBeyondTheDrawingBoundHoldsNoTaskBack)
{
    pages.finishLoading();
    ScriptedWebView *page = pages.current();
    page->setHoldsCompletions(true);
    RendererTask large = journal.task(QStringLiteral("large"), {TrovOutputFormatV2(FormatType::mathML)});
    large.trov = makeTrov(QStringLiteral("large"), QString(), QString(kMaxDrawnLatexCharacters + 1, QLatin1Char('x')));
    queue->addTask(std::move(large));
    queue->addTask(journal.task(QStringLiteral("small"), {TrovOutputFormatV2(FormatType::mathML)}));
    ASSERT_TRUE(settle([&] { return pages.texts().size() == 1; }));
    EXPECT_EQ(journal.events, (QStringList{QStringLiteral("render:large:error"), QStringLiteral("formats:large:error")}));
    EXPECT_FALSE(pages.texts().first().contains(QStringLiteral("xxxxxxxxxx"))) << "the small item's text";
    for (int round = 0; round < 200 && journal.events.size() < 4; ++round) {
        page->deliverPending();
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    EXPECT_EQ(journal.events.mid(2), done({"small"}));
    page->setHoldsCompletions(false);
}

// A page that does not answer: its task fails at the time-out on the
// scheduler's clock, the page is rebuilt, and the next task runs on the new
// page once it has loaded.
TEST_F(AsyncQueue, ATaskWhosePageDoesNotAnswerFailsAtTheTimeOutAndTheNextOneRuns)
{
    pages.finishLoading();
    ScriptedWebView *page = pages.current();
    page->setHoldsCompletions(true);
    queue->addTask(journal.task(QStringLiteral("stuck")));
    queue->addTask(journal.task(QStringLiteral("next")));
    ASSERT_TRUE(settle([&] { return pages.texts().size() == 1; }));
    time.clock.advance(TrovRenderer::kPageAnswerTimeoutSeconds - 0.5);
    EXPECT_TRUE(journal.events.isEmpty());
    time.clock.advance(0.5);
    ASSERT_TRUE(settle([&] { return journal.events.size() == 2; }));
    EXPECT_EQ(journal.events, (QStringList{QStringLiteral("render:stuck:error"), QStringLiteral("formats:stuck:error")}));
    EXPECT_EQ(journal.lastError, (WebViewRenderingError{TrovRenderer::kNoAnswerMessage, ErrorType::renderError}));
    EXPECT_EQ(pages.builtCount(), 2);
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(pages.texts().size(), 1) << "the next task waits for the rebuilt page";
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(journal.events.mid(2), done({"next"}));
}

TEST_F(AsyncQueue, AfterARenderErrorTheNextTaskWaitsForTheRebuiltPage)
{
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    pages.answerWithoutSize = true;
    queue->addTask(journal.task(QStringLiteral("a")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 2; }));
    EXPECT_EQ(journal.events, (QStringList{QStringLiteral("render:a:error"), QStringLiteral("formats:a:error")}));
    EXPECT_EQ(pages.builtCount(), 2);

    pages.answerWithoutSize = false;
    queue->addTask(journal.task(QStringLiteral("b")));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(journal.events.size(), 2); // waits for the new page
    EXPECT_FALSE(queue->isQueueReady1());
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(journal.events.mid(2), done({"b"}));
}

TEST_F(AsyncQueue, APageLetGoForIdlenessIsBuiltAgainForTheNextTask)
{
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    queue->addTask(journal.task(QStringLiteral("a")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 2; }));
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
    ASSERT_TRUE(queue->renderer1()->isParked());

    queue->addTask(journal.task(QStringLiteral("b")));
    EXPECT_FALSE(queue->renderer1()->isParked());
    EXPECT_EQ(pages.builtCount(), 2);
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(journal.events.size(), 2); // waits for the new page
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(journal.events, done({"a", "b"}));

    // Woken ahead of a task (the capture does that), a page is built once.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
    ASSERT_TRUE(queue->renderer1()->isParked());
    queue->wakeRenderers();
    queue->wakeRenderers();
    EXPECT_EQ(pages.builtCount(), 3);
}

// A page that becomes ready with nothing to draw (woken as a capture starts)
// is asked to warm up, once; one that a task waits for draws the task first
// and is never asked.
TEST_F(AsyncQueue, APageReadyWithNothingToDrawWarmsUpOnceAndATaskWaitingSkipsIt)
{
    const QString warmUp = QStringLiteral("window.warmUp();");
    const auto warmUps = [&] { return pages.current()->evaluatedScripts().count(warmUp); };
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    EXPECT_EQ(warmUps(), 1);
    queue->addTask(journal.task(QStringLiteral("a")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 2 && queue->isQueueReady1(); }));
    EXPECT_EQ(warmUps(), 1);

    // Let go, then a task arrives before the new page has loaded.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
    ASSERT_TRUE(queue->renderer1()->isParked());
    queue->addTask(journal.task(QStringLiteral("b")));
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4 && queue->isQueueReady1(); }));
    EXPECT_EQ(warmUps(), 0);

    // Let go, then woken ahead of the task: the page warms up, then draws.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
    ASSERT_TRUE(queue->renderer1()->isParked());
    queue->wakeRenderers();
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    EXPECT_EQ(warmUps(), 1);
    queue->addTask(journal.task(QStringLiteral("c")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 6; }));
    EXPECT_EQ(journal.events.mid(4), done({"c"}));
    EXPECT_EQ(pages.builtCount(), 3);
}

TEST_F(AsyncQueue, AFailureThatKeepsThePageReadyDoesNotLetASecondTaskOntoIt)
{
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    pages.formatsError = WebScriptError{QStringLiteral("boom")};
    // The renderer reports the failure and then ready again before the
    // first task's formats step ends; the second task must still wait.
    int textsAtFirstFormats = -1;
    RendererTask first = journal.task(QStringLiteral("a"), {TrovOutputFormatV2(FormatType::mathML)});
    const auto formats = first.formatsCompletion;
    first.formatsCompletion = [&, formats](const std::optional<QImage> &image, const Trov &trov,
                                           const std::optional<WebViewRenderingError> &error) {
        textsAtFirstFormats = static_cast<int>(pages.texts().size());
        formats(image, trov, error);
    };
    queue->addTask(first);
    queue->addTask(journal.task(QStringLiteral("b")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(textsAtFirstFormats, 1);
    EXPECT_EQ(journal.events, (QStringList{QStringLiteral("render:a"), QStringLiteral("formats:a:error"),
                                           QStringLiteral("render:b"), QStringLiteral("formats:b")}));
    EXPECT_EQ(pages.builtCount(), 1);
}

// A molecule whose drawing never comes (the page answers "pending" to every
// question) holds the lane only until the drawing's wait ends: the task fails
// with a rendering error and the next one renders on the same page.
TEST_F(AsyncQueue, ADrawingThatNeverFinishesFreesTheLaneOnceItsWaitEndsForTheNextTask)
{
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    pages.pendingPolls = std::numeric_limits<int>::max();
    queue->addTask(journal.task(QStringLiteral("m"), {TrovOutputFormatV2(FormatType::mathML)}));
    ASSERT_TRUE(settle([&] { return pages.texts().size() == 1; }));
    double waited = 0;
    while (journal.events.size() < 2 && waited < kRenderedDrawingWaitSeconds + 5) {
        time.clock.advance(0.5);
        waited += 0.5;
        waitUntil([&] { return journal.events.size() == 2; }, std::chrono::milliseconds(20));
    }
    ASSERT_EQ(journal.events, (QStringList{QStringLiteral("render:m:error"), QStringLiteral("formats:m:error")}));
    EXPECT_GE(waited, kRenderedDrawingWaitSeconds);
    EXPECT_LE(waited, kRenderedDrawingWaitSeconds + 1);
    ASSERT_TRUE(journal.lastError.has_value());
    EXPECT_EQ(journal.lastError->type, ErrorType::renderError);

    pages.pendingPolls = -1;
    queue->addTask(journal.task(QStringLiteral("n")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(journal.events.mid(2), done({"n"}));
    EXPECT_EQ(pages.builtCount(), 1);
}

TEST_F(AsyncQueue, CancellingDropsWaitingTasksAndFreesTheLane)
{
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    ScriptedWebView *page = pages.current();
    page->setHoldsCompletions(true);
    queue->addTask(journal.task(QStringLiteral("a")));
    queue->addTask(journal.task(QStringLiteral("b")));
    ASSERT_TRUE(settle([&] { return page->pendingCount() > 0; }));
    queue->cancelAll();
    EXPECT_TRUE(queue->highPriorityTasks.isEmpty());
    // The task on the page ends without its completions; the lane opens.
    for (int round = 0; round < 200 && !queue->isQueueReady1(); ++round) {
        page->deliverPending();
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(queue->isQueueReady1());
    EXPECT_TRUE(journal.events.isEmpty());

    page->setHoldsCompletions(false);
    queue->addTask(journal.task(QStringLiteral("c")));
    ASSERT_TRUE(settle([&] { return journal.events.size() == 2; }));
    EXPECT_EQ(journal.events, done({"c"}));
}

TEST_F(AsyncQueue, ARendererThatGaveUpFailsWaitingAndLaterTasksAtOnce)
{
    test::ScopedRecordingAnalytics analytics;
    pages.finishLoading();
    ASSERT_TRUE(settle([&] { return queue->isQueueReady1(); }));
    pages.current()->simulateTermination();
    queue->addTask(journal.task(QStringLiteral("a")));
    for (int attempt = 2; attempt <= 4; ++attempt) {
        time.clock.advance(0.5);
        pages.current()->simulateTermination();
    }
    EXPECT_EQ(journal.events, (QStringList{QStringLiteral("render:a:error"), QStringLiteral("formats:a:error")}));
    ASSERT_TRUE(journal.lastError.has_value());
    EXPECT_EQ(journal.lastError->message,
              QStringLiteral("Snapshot webview content process terminated repeatedly (4 attempts)"));
    queue->addTask(journal.task(QStringLiteral("b")));
    EXPECT_EQ(journal.count(QStringLiteral("formats:b:error")), 1);
    EXPECT_TRUE(analytics.messages().contains(
        QStringLiteral("Cannot render webview. Error: Snapshot webview content process terminated repeatedly (4 attempts)")));
}

TEST(AsyncRenderQueueReports, EachFailureTypeHasItsAnalyticsText)
{
    const struct {
        ErrorType type;
        std::optional<QString> message;
        const char *text;
    } cases[] = {
        {ErrorType::renderError, QStringLiteral("m"), "Cannot render webview. Error: m"},
        {ErrorType::takeScreenshotError, QStringLiteral("m"), "Cannot take screenshot from webview. Error: m"},
        {ErrorType::getDataFormatsError, QStringLiteral("m"), "Cannot get data formats from webview. Error: m"},
        {ErrorType::unexpectedError, std::nullopt, "Unexpected webview error. Error: "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AsyncRenderQueue::failureMessage({c.message, c.type}), QString::fromUtf8(c.text));
}

// The queue goes away with its owner (the signed-in flow), whatever its
// render operation is doing: before its body ran, with its hand-over to the
// main thread pending, or with the page working on the text. None of these
// may hang the main thread or call a completion afterwards.
TEST(AsyncRenderQueueTeardown, DestroyingTheQueueMidTaskNeitherHangsNorCallsCompletions)
{
    enum class Moment { justAdded, bodyReturned, onThePage };
    for (Moment moment : {Moment::justAdded, Moment::bodyReturned, Moment::onThePage}) {
        for (int round = 0; round < 20; ++round) {
            ScopedManualClock time;
            FakeRendererPages pages;
            Journal journal;
            auto queue = std::make_unique<AsyncRenderQueue>([&] { return pages.makeRenderer(); });
            pages.finishLoading();
            ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady1(); }));
            QPointer<ScriptedWebView> page = pages.current();
            page->setHoldsCompletions(true);
            queue->addTask(journal.task(QStringLiteral("a")));
            queue->addTask(journal.task(QStringLiteral("b")));
            if (moment == Moment::bodyReturned) {
                // Blocks the main thread until the body is done: the body must
                // not need the main thread to finish.
                queue->queue1().waitUntilAllOperationsAreFinished();
            } else if (moment == Moment::onThePage) {
                ASSERT_TRUE(waitUntil([&] { return page->pendingCount() > 0; }));
            }
            queue.reset();
            if (page)
                page->deliverPending();
            waitUntil([] { return false; }, std::chrono::milliseconds(2));
            EXPECT_TRUE(journal.events.isEmpty()) << int(moment) << " " << journal.events.join(u',').toStdString();
        }
    }
}

// The single-renderer queue: it builds its page at once, starts nothing before
// the page is ready, takes high-priority tasks first, and after a failed task
// waits for the rebuilt page.
TEST(SingleRenderQueue, HighPriorityFirstAndAFailedTaskWaitsForTheRebuiltPage)
{
    ScopedManualClock time;
    FakeRendererPages pages;
    Journal journal;
    auto queue = std::make_unique<RenderQueue>([&] { return pages.makeRenderer(); });
    EXPECT_EQ(queue->operations().name(), QStringLiteral("render.trov.image.queue"));
    EXPECT_EQ(queue->operations().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(queue->renderer()->delegate(), queue.get());
    EXPECT_EQ(pages.builtCount(), 1);
    EXPECT_FALSE(queue->isQueueReady());

    queue->takeTask(); // nothing waits: nothing happens
    queue->normalPriorityTasks.append(journal.task(QStringLiteral("n")));
    queue->highPriorityTasks.append(journal.task(QStringLiteral("h")));
    queue->takeTask();
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(journal.events.isEmpty()); // the page is not ready yet
    pages.finishLoading();
    ASSERT_TRUE(waitUntil([&] { return journal.events.size() == 4; }));
    EXPECT_EQ(journal.events, done({"h", "n"}));
    EXPECT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));

    pages.answerWithoutSize = true;
    queue->highPriorityTasks.append(journal.task(QStringLiteral("x")));
    queue->takeTask();
    ASSERT_TRUE(waitUntil([&] { return journal.events.size() == 6; }));
    EXPECT_EQ(journal.events.mid(4), (QStringList{QStringLiteral("render:x:error"), QStringLiteral("formats:x:error")}));
    EXPECT_TRUE(waitUntil([&] { return pages.builtCount() == 2; }));
    EXPECT_FALSE(queue->isQueueReady());
    pages.answerWithoutSize = false;
    queue->normalPriorityTasks.append(journal.task(QStringLiteral("y")));
    queue->takeTask();
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(journal.events.size(), 6);
    pages.finishLoading();
    ASSERT_TRUE(waitUntil([&] { return journal.events.size() == 8; }));
    EXPECT_EQ(journal.events.mid(6), done({"y"}));
    queue->operations().waitUntilAllOperationsAreFinished();
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

// A data-format or snapshot failure leaves the page ready: the renderer says
// so again while the task is still on the page, so the queue takes the next
// task at once, on the same page, without waiting for a report that is past.
TEST(SingleRenderQueue, AFailureThatKeepsThePageReadyLetsTheNextTaskRenderWithoutAReload)
{
    const struct {
        const char *name;
        std::function<void(FakeRendererPages &)> arrange;
        ErrorType type;
    } cases[] = {
        {"getDataFormatsError", [](FakeRendererPages &p) { p.formatsError = WebScriptError{QStringLiteral("boom")}; },
         ErrorType::getDataFormatsError},
        {"takeScreenshotError",
         [](FakeRendererPages &p) { p.current()->setSnapshotResult(WebSnapshotResult::failure({QStringLiteral("no frame")})); },
         ErrorType::takeScreenshotError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedManualClock time;
        FakeRendererPages pages;
        Journal journal;
        auto queue = std::make_unique<RenderQueue>([&] { return pages.makeRenderer(); });
        pages.finishLoading();
        ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));

        c.arrange(pages);
        queue->highPriorityTasks.append(journal.task(QStringLiteral("a"), {TrovOutputFormatV2(FormatType::mathML)}));
        queue->takeTask();
        ASSERT_TRUE(waitUntil([&] { return journal.count(QStringLiteral("formats:a:error")) == 1; }));
        ASSERT_TRUE(journal.lastError.has_value());
        EXPECT_EQ(journal.lastError->type, c.type);

        pages.formatsError.reset();
        pages.current()->setSnapshotResult(WebSnapshotResult::success(FakeRendererPages::filledImage()));
        queue->normalPriorityTasks.append(journal.task(QStringLiteral("b")));
        queue->takeTask();
        EXPECT_TRUE(waitUntil([&] { return journal.count(QStringLiteral("formats:b")) == 1; }));
        EXPECT_EQ(journal.events.mid(journal.events.size() - 2), done({"b"}));
        EXPECT_EQ(pages.builtCount(), 1);
        EXPECT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));
        queue->operations().waitUntilAllOperationsAreFinished();
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

// An operation cancelled while it waits on its queue never runs: no task
// completion is called, yet the lane opens again and the next task renders.
TEST(SingleRenderQueue, ATaskCancelledWhileQueuedFreesTheQueueForTheNext)
{
    ScopedManualClock time;
    FakeRendererPages pages;
    Journal journal;
    auto queue = std::make_unique<RenderQueue>([&] { return pages.makeRenderer(); });
    pages.finishLoading();
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));

    queue->operations().setSuspended(true);
    queue->highPriorityTasks.append(journal.task(QStringLiteral("a")));
    queue->takeTask();
    EXPECT_FALSE(queue->isQueueReady());
    queue->operations().cancelAllOperations();
    queue->operations().setSuspended(false);
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));
    EXPECT_TRUE(pages.texts().isEmpty());
    EXPECT_TRUE(journal.events.isEmpty());

    queue->highPriorityTasks.append(journal.task(QStringLiteral("b")));
    queue->takeTask();
    ASSERT_TRUE(waitUntil([&] { return journal.events.size() == 2; }));
    EXPECT_EQ(journal.events, done({"b"}));
    queue->operations().waitUntilAllOperationsAreFinished();
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

// A cancel that comes after the body ran, before the main thread started the
// render or while the page works on it: the render goes on, its result is
// dropped, and the operation still completes with the renderer's error.
TEST(RenderOperationCancel, ACancelAfterTheBodyDropsTheResultAndReportsTheRenderersError)
{
    enum class Moment { beforeTheMainThread, onThePage };
    for (Moment moment : {Moment::beforeTheMainThread, Moment::onThePage}) {
        ScopedManualClock time;
        FakeRendererPages pages;
        Journal journal;
        std::shared_ptr<TrovRenderer> renderer = pages.makeRenderer();
        renderer->setUp();
        pages.finishLoading();
        ASSERT_TRUE(waitUntil([&] { return renderer->isReady(); }));
        pages.answerWithoutSize = true;
        QPointer<ScriptedWebView> page = pages.current();
        page->setHoldsCompletions(moment == Moment::onThePage);

        auto operation = std::make_shared<RenderOperation>(renderer, journal.task(QStringLiteral("a")));
        int completions = 0;
        std::optional<WebViewRenderingError> reported;
        operation->setCompletion([&](const std::optional<WebViewRenderingError> &error) {
            ++completions;
            reported = error;
        });
        OperationQueue operations(QStringLiteral("test.render"), 1);
        operations.addOperation(operation);
        if (moment == Moment::beforeTheMainThread) {
            // The main thread is held until the body returned.
            operations.waitUntilAllOperationsAreFinished();
            EXPECT_TRUE(operation->isFinished());
        } else {
            ASSERT_TRUE(waitUntil([&] { return page->pendingCount() > 0; }));
        }
        operation->cancel();
        for (int round = 0; round < 200 && completions == 0; ++round) {
            if (page)
                page->deliverPending();
            waitUntil([] { return false; }, std::chrono::milliseconds(5));
        }
        EXPECT_EQ(completions, 1) << int(moment);
        ASSERT_TRUE(reported.has_value()) << int(moment);
        EXPECT_EQ(reported->type, ErrorType::renderError);
        EXPECT_TRUE(journal.events.isEmpty()) << journal.events.join(u',').toStdString();
        EXPECT_EQ(pages.texts().size(), 1);
    }
}

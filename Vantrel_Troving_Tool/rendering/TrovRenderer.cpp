/*
 * Draws an item on an HTML page in a web view, takes a picture of it and reads its data formats
 * back. setUp() builds the page, and the delegate hears when it is ready; a render then runs
 * through prepare(), setContent() and finishRender(), with a time limit on the page's answers. A
 * page can be replaced while an answer is pending, so the render steps compare the page they
 * started on with the current one. Failed, dead or stalled pages are rebuilt through
 * reinitIfNeeded(), and idle ones are shrunk or dropped until they are needed again.
 */
#include "rendering/TrovRenderer.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/Color.h"
#include "foundation/TrovDataFormatsKeeper.h"
#include "foundation/WebViewTypes.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "rendering/DrawnContent.h"
#include "rendering/JSMethodInvocation.h"

namespace vtt {

namespace {

// Used when the page is gone before its snapshot and when it is gone before its formats are read;
// the error type tells the two apart.
const QString kDeallocated = QStringLiteral("Snapshot webview was deallocated");

void logWebView(const QString &message)
{
    AppLogger::log(message, AppLogger::WEBVIEW);
}

// Reports to analytics, not to the local log; callers that want a log line as well call
// logWebView() themselves.
void trackWebViewException(const QString &message)
{
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::exception,
                                                VantrelAnalytics::LogSource::webView,
                                                message);
}

QString describe(const std::optional<WebScriptError> &error)
{
    return scriptErrorDescription(error);
}

QString describe(const QVariant &value)
{
    return scriptValueDescription(value);
}

// Empty for a success. takeSnapshot() relies on that, as it also describes the error of an answer
// that succeeded but holds nothing usable.
template <typename T>
std::optional<WebScriptError> errorOf(const Result<T, WebScriptError> &result)
{
    return result.isFailure() ? std::optional<WebScriptError>(result.error()) : std::nullopt;
}

WebViewRenderingError renderingError(WebViewRenderingError::ErrorType type, QString message)
{
    return WebViewRenderingError{std::move(message), type};
}

// `answered` with the page's answer, or `timedOut` once
// kPageAnswerTimeoutSeconds have passed without one (on the scheduler's
// clock): whichever comes first, and only that one. Main thread.
template <typename Answer>
std::function<void(const Answer &)> answerWithinTimeOut(std::function<void(const Answer &)> answered,
                                                        std::function<void()> timedOut)
{
    // Shared by the timer's closure and the returned function. Both set it with std::exchange and
    // go on only if it was still false, so an answer that comes after the timeout finds true and
    // returns without running a second handler.
    const auto settled = std::make_shared<bool>(false);
    const std::shared_ptr<Timer> timer = Timer::scheduled(
        TrovRenderer::kPageAnswerTimeoutSeconds, false, [settled, timedOut = std::move(timedOut)](Timer &) {
            if (!std::exchange(*settled, true))
                timedOut();
        });
    // The returned function holds the timer so that an answer can stop it. The timer's closure
    // holds just the flag and timedOut, so the two do not keep each other alive.
    return [settled, timer, answered = std::move(answered)](const Answer &answer) {
        if (std::exchange(*settled, true))
            return;
        timer->invalidate();
        answered(answer);
    };
}

void logNoAnswer(const QString &call)
{
    logWebView(QStringLiteral("the page did not answer ") + call + QStringLiteral(" within ")
               + QString::number(TrovRenderer::kPageAnswerTimeoutSeconds) + QStringLiteral(" s"));
}

} // namespace

// Given to a task by finishUndrawn(), before the page is involved, and by takeSnapshot(), after
// the page has measured the content.
const QString TrovRenderer::kTooLargeMessage = QStringLiteral("The content is too large to draw");
const QString TrovRenderer::kNoAnswerMessage = QStringLiteral("The page did not answer in time");

// No page is built here; setUp() makes the first one. An empty factory means an offscreen
// QtWebEngine view, an empty path the html page in the application bundle. If the bundle has none,
// the path stays empty and buildWebView() treats the page as missing.
TrovRenderer::TrovRenderer(WebViewFactory factory, QString pagePath)
    : m_factory(std::move(factory)), m_pagePath(std::move(pagePath))
{
    if (!m_factory)
        m_factory = [] { return makeWebEngineView(WebViewPresentation::offscreen); };
    if (m_pagePath.isEmpty())
        m_pagePath = Bundle::main()
                         .path(QStringLiteral("bundle"), QStringLiteral("html"), QStringLiteral("renderer"))
                         .value_or(QString());
}

TrovRenderer::~TrovRenderer()
{
    // cancelIdleRelease() covers the two idle timers but not this one.
    if (m_reinitTimer)
        m_reinitTimer->invalidate();
    cancelIdleRelease();
}

QString TrovRenderer::pageFileName() const
{
    return QFileInfo(m_pagePath).fileName();
}

// --- building and readiness ------------------------------------------------------

void TrovRenderer::setUp()
{
    // Starts over with a new page and returns before it is ready; readiness comes later through
    // pageDidFinishLoading(). The check is scheduled last and also covers a page that
    // buildWebView() could not load. m_terminationCount is left alone, so deaths before readiness
    // add up across rebuilds.
    m_parked = false;
    cancelIdleRelease();
    dropWebView();
    m_isReady = false; // until the new page has loaded
    m_hasGivenUp = false;
    buildWebView();
    scheduleReadinessCheck();
}

// Detaches the page from this renderer and leaves its deletion to the event loop. Until that
// happens a QPointer to it is not null, which is why the render steps compare a captured page with
// m_webView instead of relying on a null test.
void TrovRenderer::dropWebView()
{
    if (!m_webView)
        return;
    WebView *old = m_webView.release();
    // Comes before stop(), so that a load ended by stop() is not taken for a finished or failed
    // one.
    old->disconnect(this);
    old->setNavigationHandler({});
    old->stop();
    // The old page may be the one whose callback is running now.
    old->deleteLater();
}

void TrovRenderer::buildWebView()
{
    std::unique_ptr<WebView> view = m_factory();
    // Added before load() so that it is in place for the document loaded below, which it starts
    // with an empty text.
    view->addUserScriptAtDocumentEnd(JSMethodInvocation::setText(QString(), {}, false).script());
    view->resize(preparedPageSize(1, mainScreenBackingScale()));
    WebView *raw = view.get();
    // The handlers carry the page they belong to and ignore the signal once m_webView is another
    // one, so late news from an old page cannot change the state of its successor.
    connect(raw, &WebView::loadProgress, this, [this, raw](int) {
        if (raw == m_webView.get())
            m_loadProgressAt = Scheduler::current().now();
    });
    connect(raw, &WebView::loadFinished, this, [this, raw](bool ok) { pageDidFinishLoading(raw, ok); });
    connect(raw, &WebView::contentProcessTerminated, this,
            [this, raw](WebContentTermination, int) { contentProcessDidTerminate(raw); });
    m_webView = std::move(view);
    m_isWarm = false;
    m_loadFailed = false;
    m_pageTerminated = false;
    // Starting the load counts as progress; otherwise isPageStillLoading() would measure the new
    // page by the time of the previous one.
    m_loadProgressAt = Scheduler::current().now();
    if (m_pagePath.isEmpty() || !QFileInfo::exists(m_pagePath)) {
        // The page ships with the application; without it nothing can load,
        // and the readiness check keeps trying.
        logWebView(QStringLiteral("renderer page is missing: ") + m_pagePath);
        // Makes isPageStillLoading() false, so that the check scheduled by setUp() rebuilds
        // instead of waiting for a load that was not started.
        m_loadFailed = true;
        return;
    }
    m_webView->load(QUrl::fromLocalFile(m_pagePath));
}

void TrovRenderer::scheduleReadinessCheck()
{
    // One readiness check at a time: a check left over from an earlier page
    // would judge the new one before it had its time.
    if (m_reinitTimer)
        m_reinitTimer->invalidate();
    const QPointer<TrovRenderer> self(this);
    m_reinitTimer = Timer::scheduled(kReadinessCheckInterval, false, [self](Timer &) {
        if (self)
            self->readinessCheckDidFire();
    });
}

// Measures the time since the last progress, not since the start, so a slow load that keeps moving
// is left alone. Were kMaxLoadingSeconds 60, a page that last moved at 100 would count as loading
// at 159 and as stuck at 160. A failed load or a dead process gives false whatever the time.
bool TrovRenderer::isPageStillLoading() const
{
    return m_webView && !m_loadFailed && !m_pageTerminated && m_webView->isLoading()
           && Scheduler::current().now() - m_loadProgressAt < kMaxLoadingSeconds;
}

// Waits on while the page is moving; otherwise reinitIfNeeded() either announces a ready page or
// builds a new one.
void TrovRenderer::readinessCheckDidFire()
{
    if (!m_isReady && isPageStillLoading()) {
        logWebView(QStringLiteral("renderer page still loading, checking again"));
        scheduleReadinessCheck();
        return;
    }
    reinitIfNeeded();
}

// Brings the renderer back to work, with three outcomes: a ready page is announced to the delegate
// again, a loading one is left to the readiness check, and anything else is replaced by setUp().
// The repeated announcement matters because RenderQueue marks its lane as not ready on
// rendererDidFail() and as ready again on this report.
void TrovRenderer::reinitIfNeeded()
{
    if (m_isReady) {
        if (m_reinitTimer)
            m_reinitTimer->invalidate();
        if (m_delegate)
            m_delegate->rendererDidBecomeReady(*this);
        return;
    }
    if (isPageStillLoading()) {
        // The pending readiness check looks again.
        if (!m_reinitTimer || !m_reinitTimer->isValid())
            scheduleReadinessCheck();
        return;
    }
    logWebView(QStringLiteral("reinit render util"));
    setUp();
}

void TrovRenderer::pageDidFinishLoading(WebView *view, bool ok)
{
    if (view != m_webView.get())
        return;
    if (!ok) {
        logWebView(QStringLiteral("snapshot webview error loading"));
        trackWebViewException(QStringLiteral("Can't navigate webview. Error: ") + QStringLiteral("The page failed to load"));
        // The failure is just marked here. The pending readiness check then stops waiting and
        // builds a new page, so the check interval spaces the attempts.
        m_loadFailed = true;
        return;
    }
    if (m_isReady)
        return; // the page had already finished; one ready report per page
    logWebView(QStringLiteral("snapshot webview finish loading"));
    // A starting size; applyStyle() sets the size a render needs.
    evaluateLogged(JSMethodInvocation::setFontSize(16).script(), QStringLiteral("set font size snapshot webview result "));
    m_webView->evaluateJavaScript(JSMethodInvocation::disableScrolling().script());
    pageDidBecomeReady();
}

void TrovRenderer::pageDidBecomeReady()
{
    // A page woken ahead of a render that never comes goes idle like any.
    scheduleIdleRelease();
    // Set before the delegate is called, since RenderLane::canTakeTask() asks isReady(). The idle
    // timers are armed earlier for a similar reason: a render that follows from the report cancels
    // them in prepare(), whereas arming them after the report could leave them running during that
    // render.
    m_isReady = true;
    if (m_delegate)
        m_delegate->rendererDidBecomeReady(*this);
    // A ready page ends the series, so only deaths with no ready page in between count towards the
    // limit.
    m_terminationCount = 0;
    // Readiness is tested again because the delegate call above may have changed it, and a page
    // that is no longer ready still needs its check.
    if (m_isReady && m_reinitTimer)
        m_reinitTimer->invalidate();
}

void TrovRenderer::contentProcessDidTerminate(WebView *view)
{
    if (view != m_webView.get())
        return;
    const int attempt = ++m_terminationCount;
    // Takes the page out of isPageStillLoading() even if the view still says it is loading;
    // otherwise reinitIfNeeded() could wait for a dead process.
    m_pageTerminated = true;
    logWebView(QStringLiteral("snapshot webview content process terminated (attempt %1/%2)")
                   .arg(attempt)
                   .arg(kMaxTerminationAttempts));
    trackWebViewException(QStringLiteral("Snapshot webview content process terminated"));
    m_isReady = false;
    // Were the maximum 3, the first three deaths in a row would each be followed by a rebuild, and
    // the fourth, as 4 > 3, would end the retries.
    const bool limitReached = attempt > kMaxTerminationAttempts;
    reportContentProcessTermination(attempt, limitReached);
    if (limitReached) {
        abortAfterRepeatedTermination(attempt);
        return;
    }
    // When this runs, a new page may already have been built; reinitIfNeeded() then announces it
    // or lets it load instead of replacing it. m_hasGivenUp is tested because another death within
    // the delay may have reached the limit.
    const QPointer<TrovRenderer> self(this);
    MainQueue::asyncAfter(kTerminationReloadDelay, [self] {
        if (self && !self->m_hasGivenUp)
            self->reinitIfNeeded();
    });
}

void TrovRenderer::reportContentProcessTermination(int attempt, bool limitReached)
{
    // With a maximum of 3, the second death reads "(attempt 2/3)" and the one that ends the
    // retries "(attempt 4/3, limit reached)".
    const QString line = QStringLiteral("Snapshot WebContent process terminated (attempt %1/%2%3)")
                             .arg(attempt)
                             .arg(kMaxTerminationAttempts)
                             .arg(limitReached ? QStringLiteral(", limit reached") : QString());
    reportWebContentTermination(QStringLiteral("trov_renderer_"), QStringLiteral("com.vantrel.trov-renderer"), line,
                                {
                                    {QStringLiteral("attempt"), attempt},
                                    {QStringLiteral("max_attempts"), kMaxTerminationAttempts},
                                    {QStringLiteral("html_file"), pageFileName()},
                                    {QStringLiteral("is_ready"), m_isReady},
                                    {QStringLiteral("retry_limit_reached"), limitReached},
                                },
                                limitReached);
}

// Ends the renderer's own retries: the readiness check is cancelled, and m_hasGivenUp holds back a
// delayed rebuild that is already waiting. A later setUp() clears that flag but not the count, so
// if its page dies before it becomes ready, the limit is reached again at once.
void TrovRenderer::abortAfterRepeatedTermination(int attempt)
{
    logWebView(QStringLiteral("snapshot webview termination retry limit reached, aborting reinit"));
    m_isReady = false;
    m_hasGivenUp = true;
    if (m_reinitTimer)
        m_reinitTimer->invalidate();
    reportFailure(renderingError(WebViewRenderingError::ErrorType::renderError,
                                 QStringLiteral("Snapshot webview content process terminated repeatedly (%1 attempts)")
                                     .arg(attempt)));
}

// --- rendering -------------------------------------------------------------------

void TrovRenderer::evaluateLogged(const QString &script, const QString &logPrefix)
{
    // Needs a page, as m_webView is not tested here. The callback captures just the prefix, so a
    // late answer does not depend on the renderer.
    m_webView->evaluateJavaScript(script, [logPrefix](const WebScriptResult &result) {
        logWebView(logPrefix + scriptResultDescription(result));
    });
}

// Runs twice in a render that goes well: from prepare(), before the content is set, and from
// takeSnapshot(), once the page has given its size. A preset decides the font size and both
// colours. Without one the font is black and the background transparent, or the list colour for
// RenderType::list.
void TrovRenderer::applyStyle(const std::optional<ImageExportPreset> &preset, RenderType type, int defaultSize)
{
    if (!m_webView)
        return;
    const int fontSize = preset ? presetFontSize(*preset, mainScreenBackingScale()) : defaultSize;
    const QColor fontColor = preset ? preset->fontColor : QColor(Qt::black);
    const QColor background = preset ? preset->backgroundColor
                              : type == RenderType::list ? ColorPalette::vantrelListScreenshotBackground()
                                                         : QColor(Qt::transparent);
    const QString fontPrefix = QStringLiteral("set font size snapshot webview result ");
    evaluateLogged(JSMethodInvocation::setFontSize(fontSize).script(), fontPrefix);
    evaluateLogged(JSMethodInvocation::fontColorScript(ColorPalette::hexStringWithAlpha(fontColor)), fontPrefix);
    evaluateLogged(JSMethodInvocation::backgroundColorScript(ColorPalette::hexStringWithAlpha(background)),
                   QStringLiteral("set backgroundColor to snapshot webview result "));
}

// Starts two waits from now: one shrinks the page to a height of 1 at its old width, the other
// drops it through park(). A new call cancels the earlier pair, so the waits count from the latest
// call. prepare() stops them and gives the page its size back.
void TrovRenderer::scheduleIdleRelease()
{
    cancelIdleRelease();
    const QPointer<TrovRenderer> self(this);
    m_idleTimer = Timer::scheduled(kIdleReleaseSeconds, false, [self](Timer &) {
        if (!self || !self->m_webView)
            return;
        self->m_webView->resize(QSize(self->m_webView->size().width(), 1));
    });
    m_discardTimer = Timer::scheduled(kIdleDiscardSeconds, false, [self](Timer &) {
        if (self)
            self->park();
    });
}

void TrovRenderer::park()
{
    // Only a ready page is let go: one that is loading or failing is in the
    // hands of the readiness check.
    if (!m_isReady || m_hasGivenUp || !m_webView)
        return;
    // A task's formats are still being read from this page (a long formula
    // on a busy machine takes over a minute): their end arms the wait again.
    if (m_formatsPage && m_formatsPage.data() == m_webView.get())
        return;
    logWebView(QStringLiteral("snapshot webview idle, page let go"));
    if (m_reinitTimer)
        m_reinitTimer->invalidate();
    dropWebView();
    m_isReady = false;
    // Tells a page dropped for idleness from one that failed: wake() rebuilds the former, while
    // the latter is left to the readiness check. With m_isReady false, a lane takes no task until
    // the new page has reported.
    m_parked = true;
}

// Does nothing unless the page was parked, so RenderQueue::takeTask() can call it before each
// attempt. It returns before the new page is ready; the caller's task has to wait for
// rendererDidBecomeReady().
void TrovRenderer::wake()
{
    if (!m_parked)
        return;
    m_parked = false;
    logWebView(QStringLiteral("snapshot webview woken"));
    setUp();
}

void TrovRenderer::warmUp()
{
    // Once per page: a warm page gains nothing from it.
    if (!m_isReady || !m_webView || m_isWarm)
        return;
    // buildWebView() clears this for a new page; until then further calls send nothing.
    m_isWarm = true;
    m_webView->evaluateJavaScript(QStringLiteral("window.warmUp();"));
}

void TrovRenderer::cancelIdleRelease()
{
    for (const auto &timer : {m_idleTimer, m_discardTimer})
        if (timer)
            timer->invalidate();
}

void TrovRenderer::prepare(const std::optional<ImageExportPreset> &preset, RenderType type, const Trov &trov,
                           double scale)
{
    // The idle waits have to stop before the page is used, or it could be shrunk or dropped under
    // the task; finishRender() starts them again. The resize below also undoes the height of 1 of
    // an idle page. Without a page, size and style are skipped and setContent() reports the
    // failure.
    cancelIdleRelease();
    m_isWarm = true; // the drawing that follows warms the page
    if (m_webView)
        m_webView->resize(preparedPageSize(scale, mainScreenBackingScale()));
    applyStyle(preset, type, defaultFontSize(trov));
}

// Sends the content to the page and leads its answer to the snapshot, directly when the page is
// done or through awaitDrawing() when it says that drawing is still under way. An item without
// text is sent as an empty string. If the renderer is destroyed before the page answers, the
// handler is not called.
void TrovRenderer::setContent(const QPointer<WebView> &capturedWebView, const std::optional<QString> &text,
                              const QList<TrovOutputFormatV2> &dataFormats,
                              const std::optional<ImageExportPreset> &preset, RenderType type, int fontSize,
                              bool hasTable, double scale, SnapshotHandler handler)
{
    // A page built since the capture lacks the size and style that prepare() set for this task.
    // pageReplaced keeps failRender() from taking the readiness of the current page for it.
    if (!capturedWebView || capturedWebView.data() != m_webView.get()) {
        RenderSnapshot failed;
        failed.error = renderingError(WebViewRenderingError::ErrorType::renderError,
                                      QStringLiteral("WebView was recreated during rendering"));
        failed.pageReplaced = true;
        handler(failed);
        return;
    }
    const QPointer<TrovRenderer> self(this);
    m_webView->evaluateJavaScript(
        JSMethodInvocation::setTextLeftAlignment(text.value_or(QString()), dataFormats, false).script(),
        answerWithinTimeOut<WebScriptResult>(
            [self, capturedWebView, preset, type, fontSize, hasTable, scale, handler](const WebScriptResult &answer) {
                if (!self)
                    return;
                if (setTextAnswerIsPending(answer))
                    self->awaitDrawing(capturedWebView, answer, preset, type, fontSize, hasTable, scale, handler);
                else
                    self->takeSnapshot(capturedWebView, answer, preset, type, fontSize, hasTable, scale, handler);
            },
            [self, capturedWebView, handler] {
                if (self)
                    self->pageDidNotAnswer(QStringLiteral("setText"), capturedWebView, handler);
            }));
}

// Handles a timeout of setText or of the snapshot. While the page is still the current one, this
// renderError makes failRender() clear the readiness and rebuild, since a silent page could hold
// up the next task as well.
void TrovRenderer::pageDidNotAnswer(const QString &call, const QPointer<WebView> &captured,
                                    const SnapshotHandler &handler)
{
    logNoAnswer(call);
    RenderSnapshot failed;
    failed.error = renderingError(WebViewRenderingError::ErrorType::renderError, kNoAnswerMessage);
    // A page replaced meanwhile is not the current one's fault.
    failed.pageReplaced = captured.data() != m_webView.get();
    handler(failed);
}

void TrovRenderer::awaitDrawing(const QPointer<WebView> &captured, const WebScriptResult &answer,
                                const std::optional<ImageExportPreset> &preset, RenderType type, int fontSize,
                                bool hasTable, double scale, const SnapshotHandler &handler)
{
    // A replaced page goes on with the first answer (the snapshot reports it).
    if (!captured || captured.data() != m_webView.get()) {
        takeSnapshot(captured, answer, preset, type, fontSize, hasTable, scale, handler);
        return;
    }
    const QPointer<TrovRenderer> self(this);
    awaitDrawnContent(captured, kRenderedDrawingWaitSeconds,
                      [self, captured, answer, preset, type, fontSize, hasTable, scale,
                       handler](const std::optional<WebScriptResult> &drawn) {
                          if (!self)
                              return;
                          // No answer counts as a timeout only while the captured page is the
                          // current one. If it was replaced, the first answer goes on to
                          // takeSnapshot(), which fails the task with pageReplaced set.
                          if (drawn || !captured || captured.data() != self->m_webView.get()) {
                              self->takeSnapshot(captured, drawn.value_or(answer), preset, type, fontSize, hasTable,
                                                 scale, handler);
                              return;
                          }
                          // The drawing did not come in time: the task fails and
                          // frees the lane. The page itself answered and stays
                          // ready; its chemistry module may still be on its way.
                          AppLogger::log(QStringLiteral("drawing not done after ")
                                             + QString::number(kRenderedDrawingWaitSeconds) + QStringLiteral(" s"),
                                         AppLogger::WEBVIEW);
                          RenderSnapshot failed;
                          failed.error = renderingError(WebViewRenderingError::ErrorType::renderError,
                                                        QStringLiteral("The drawing in the content was not done in time"));
                          // Makes failRender() leave the readiness alone although the error is a
                          // renderError.
                          failed.pageKept = true;
                          handler(failed);
                      });
}

void TrovRenderer::takeSnapshot(const QPointer<WebView> &captured, const WebScriptResult &answer,
                                const std::optional<ImageExportPreset> &preset, RenderType type, int fontSize,
                                bool hasTable, double scale, const SnapshotHandler &handler)
{
    // An answer that succeeded but holds no size fails the task just like a script error.
    const std::optional<QSizeF> content = answer.isSuccess() ? setTextAnswerSize(answer.value()) : std::nullopt;
    if (!content) {
        RenderSnapshot failed;
        failed.error = renderingError(WebViewRenderingError::ErrorType::renderError, describe(errorOf(answer)));
        failed.pageReplaced = captured.data() != m_webView.get();
        handler(failed);
        return;
    }
    applyStyle(preset, type, fontSize);
    CrashReporter::setCustomValue(QStringLiteral("event_3"), QStringLiteral("render completed, start screenshot"));
    if (!m_webView || captured.data() != m_webView.get()) {
        RenderSnapshot failed;
        failed.error = renderingError(WebViewRenderingError::ErrorType::takeScreenshotError,
                                      describe(std::optional<WebScriptError>(WebScriptError{kDeallocated})));
        failed.pageReplaced = true;
        handler(failed);
        return;
    }
    const double backingScale = mainScreenBackingScale();
    // Worked out as in prepare(), from the same scale, so this is the width the content was laid
    // out in; snapshotRect() gets the same width below.
    const QSize prepared = preparedPageSize(scale, backingScale);
    const std::optional<QSize> page = pageSize(*content, prepared, backingScale);
    if (!page) {
        // Neither the page nor a picture of it could be painted: the page
        // stays as it is, and ready.
        logWebView(QStringLiteral("content of %1 x %2 is beyond the page's bound, no snapshot")
                       .arg(content->width())
                       .arg(content->height()));
        RenderSnapshot failed;
        failed.error = renderingError(WebViewRenderingError::ErrorType::renderError, kTooLargeMessage);
        // pageKept spares the page a rebuild, and tooLarge lets finishRender() still ask it for
        // the formats, which works because the content is already set.
        failed.pageKept = true;
        failed.tooLarge = true;
        handler(failed);
        return;
    }
    // Fits the page to the measured content before the picture is asked for, as the prepared size
    // need not hold all of it.
    m_webView->resize(*page);
    const QPointer<TrovRenderer> self(this);
    m_webView->takeSnapshot(
        snapshotRect(*content, type, hasTable, prepared.width()),
        answerWithinTimeOut<WebSnapshotResult>(
            [handler](const WebSnapshotResult &shot) {
                const std::optional<WebScriptError> error = errorOf(shot);
                CrashReporter::setCustomValue(QStringLiteral("event_4"),
                                              QStringLiteral("render screenshot completed: ") + describe(error));
                RenderSnapshot outcome;
                // A null image counts as a failure even when the call succeeded. Its
                // takeScreenshotError leaves the page ready in failRender(), unlike the
                // renderError of a snapshot that timed out.
                if (shot.isSuccess() && !shot.value().isNull()) {
                    outcome.image = shot.value();
                    // In device-independent units: an image of 600 x 200 pixels with a device
                    // pixel ratio of 2 gives 300 x 100.
                    outcome.size = shot.value().deviceIndependentSize();
                } else {
                    outcome.error =
                        renderingError(WebViewRenderingError::ErrorType::takeScreenshotError, describe(error));
                }
                handler(outcome);
            },
            [self, captured, handler] {
                if (self)
                    self->pageDidNotAnswer(QStringLiteral("the snapshot"), captured, handler);
            }));
}

void TrovRenderer::reportFailure(const WebViewRenderingError &error)
{
    if (m_delegate)
        m_delegate->rendererDidFail(*this, error);
}

// Ends the drawing half of a task. renderCompletion gets the picture or the error right away,
// while formatsCompletion comes last and closes the task: RenderOperation reports from it that the
// renderer is free, so a path added here has to reach it exactly once.
void TrovRenderer::finishRender(const RenderSnapshot &snapshot, const Trov &trov, const Completion &renderCompletion,
                                double startTime, const Completion &formatsCompletion,
                                const QList<TrovOutputFormatV2> &dataFormats)
{
    logWebView(QStringLiteral("snapshot rendering delay: ") + QString::number(mediaTime() - startTime)
               + QStringLiteral(" s"));
    // Restarts the waits that prepare() stopped. If formats are read next, m_formatsPage holds off
    // park() meanwhile, and formatsDidEnd() starts the waits anew.
    scheduleIdleRelease();
    AppLogger::log(QStringLiteral("render complete image for trov ") + trov.id, AppLogger::RESULT);

    if (snapshot.error) {
        const WebViewRenderingError &error = *snapshot.error;
        Trov shown = trov;
        // Assigned in both directions, so that a flag left in the item by an earlier render does
        // not survive a failure of another kind.
        shown.isTooLargeToDraw = snapshot.tooLarge;
        if (renderCompletion)
            renderCompletion(snapshot.image, shown, error);
        // Content too large to draw still has its formats, and the page holds it.
        if (snapshot.tooLarge && !dataFormats.isEmpty() && m_webView) {
            readFormatsOfUndrawn(snapshot.image, shown, dataFormats, error, formatsCompletion);
            return;
        }
        // A page that was replaced under the task is not at fault: the
        // current page keeps its readiness (or keeps loading).
        failRender(snapshot.image, shown, error, snapshot.pageReplaced || snapshot.pageKept, formatsCompletion);
        return;
    }

    // The caller's item stays as it was. This copy gains the image size here and, if formats are
    // asked for, those formats later.
    Trov copy = trov;
    copy.renderedResultImageSize = snapshot.size;
    // Drawn: whatever an earlier render of the item found, it is not too
    // large now (an edit may have made it small).
    copy.isTooLargeToDraw = false;
    if (renderCompletion)
        renderCompletion(snapshot.image, copy, std::nullopt);
    // With no formats to read, the task ends here without another call to the page.
    if (dataFormats.isEmpty()) {
        if (formatsCompletion)
            formatsCompletion(snapshot.image, copy, std::nullopt);
        return;
    }
    CrashReporter::setCustomValue(QStringLiteral("event_5"), QStringLiteral("get_formats start"));
    // The picture may arrive after its page was dropped. The image is still delivered, and just
    // the formats fail.
    if (!m_webView) {
        const WebViewRenderingError error =
            renderingError(WebViewRenderingError::ErrorType::getDataFormatsError, kDeallocated);
        reportFailure(error);
        reinitIfNeeded();
        if (formatsCompletion)
            formatsCompletion(snapshot.image, copy, error);
        return;
    }
    const QPointer<TrovRenderer> self(this);
    const std::optional<QImage> image = snapshot.image;
    evaluateFormats([self, image, copy, dataFormats, formatsCompletion](const WebScriptResult &answer, bool timedOut) {
        // With the renderer gone there is no page or delegate to look after, but the task still
        // has to be closed so that its lane is freed.
        if (!self) {
            if (formatsCompletion)
                formatsCompletion(image, copy,
                                  renderingError(WebViewRenderingError::ErrorType::getDataFormatsError, kDeallocated));
        } else if (timedOut) {
            // A silent page gets a renderError, which makes finishFormats() rebuild it. A script
            // error goes through formatsDidArrive() as a getDataFormatsError instead and leaves
            // the page ready.
            self->finishFormats(image, copy, renderingError(WebViewRenderingError::ErrorType::renderError,
                                                            kNoAnswerMessage),
                                formatsCompletion);
        } else {
            self->formatsDidArrive(answer, image, copy, dataFormats, formatsCompletion);
        }
    });
}

// Reads the formats of the content now on the page. The flag tells a timeout from a failed script,
// because the callers rebuild the page for the first and keep it for the second. Needs a page,
// which finishRender() tests for on both ways here.
void TrovRenderer::evaluateFormats(std::function<void(const WebScriptResult &, bool timedOut)> answered)
{
    const QPointer<TrovRenderer> self(this);
    // Keeps park() from dropping the page while the answer is pending. Both outcomes clear it
    // through formatsDidEnd(); if one did not, park() would go on refusing this page.
    m_formatsPage = m_webView.get();
    m_webView->evaluateJavaScript(JSMethodInvocation::getFormats().script(),
                                  answerWithinTimeOut<WebScriptResult>(
                                      [self, answered](const WebScriptResult &answer) {
                                          if (self)
                                              self->formatsDidEnd();
                                          answered(answer, false);
                                      },
                                      [self, answered] {
                                          if (self) {
                                              logNoAnswer(QStringLiteral("getFormats"));
                                              self->formatsDidEnd();
                                          }
                                          answered(WebScriptResult::failure(WebScriptError{kNoAnswerMessage}), true);
                                      }));
}

// Fails a task without using the page: m_isReady stays as it was, and the delegate hears nothing.
// RenderQueue therefore still finds a ready renderer ready when the task ends, and goes on to the
// next task despite the error.
void TrovRenderer::finishUndrawn(const Trov &trov, const Completion &renderCompletion,
                                 const Completion &formatsCompletion)
{
    logWebView(QStringLiteral("content of trov ") + trov.id
               + QStringLiteral(" is beyond the drawing bound, not sent to the page"));
    Trov shown = trov;
    shown.isTooLargeToDraw = true;
    // The formats only the page computes are left out with the drawing.
    shown.dataFormats = TrovDataFormatsKeeper();
    const WebViewRenderingError error = renderingError(WebViewRenderingError::ErrorType::renderError, kTooLargeMessage);
    if (renderCompletion)
        renderCompletion(std::nullopt, shown, error);
    if (formatsCompletion)
        formatsCompletion(std::nullopt, shown, error);
}

namespace {

// Reads the formats answer into the item; the error when there are none.
std::optional<WebViewRenderingError> takeFormats(const WebScriptResult &answer,
                                                 const QList<TrovOutputFormatV2> &dataFormats, Trov &copy)
{
    // On an error the item keeps the formats it came with; they are replaced only by an answer
    // that could be read.
    std::optional<WebViewRenderingError> error;
    if (answer.isFailure()) {
        error = renderingError(WebViewRenderingError::ErrorType::getDataFormatsError, describe(errorOf(answer)));
    } else {
        const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(dataFormats, answer.value());
        if (keeper.isSuccess())
            copy.dataFormats = keeper.value();
        else
            error = keeper.error(); // an unreadable answer is an error, not an empty success
    }
    CrashReporter::setCustomValue(QStringLiteral("event_6"),
                                  QStringLiteral("get_formats comleted: ")
                                      + describe(answer.isSuccess() ? answer.value() : QVariant()));
    return error;
}

} // namespace

void TrovRenderer::formatsDidEnd()
{
    m_formatsPage.clear();
    // The idle waits count again from here, the end of the task.
    scheduleIdleRelease();
}

void TrovRenderer::formatsDidArrive(const WebScriptResult &answer, const std::optional<QImage> &image, Trov copy,
                                    const QList<TrovOutputFormatV2> &dataFormats, const Completion &formatsCompletion)
{
    // Has to be finished before the next statement, since takeFormats() writes into copy and copy
    // is then moved away.
    const std::optional<WebViewRenderingError> error = takeFormats(answer, dataFormats, copy);
    finishFormats(image, std::move(copy), error, formatsCompletion);
}

// Used when the page holds the content but no picture of it could be made. The drawing error stays
// the result of the task, and formats that could be read travel with it in withFormats; an error
// in reading them is just logged.
void TrovRenderer::readFormatsOfUndrawn(const std::optional<QImage> &image, const Trov &copy,
                                        const QList<TrovOutputFormatV2> &dataFormats,
                                        const WebViewRenderingError &error, const Completion &formatsCompletion)
{
    CrashReporter::setCustomValue(QStringLiteral("event_5"), QStringLiteral("get_formats start"));
    const QPointer<TrovRenderer> self(this);
    evaluateFormats([self, image, copy, dataFormats, error, formatsCompletion](const WebScriptResult &answer,
                                                                               bool timedOut) {
        Trov withFormats = copy;
        if (!self) {
            if (formatsCompletion)
                formatsCompletion(image, withFormats, error);
            return;
        }
        if (timedOut) {
            // Here the timeout takes the place of the drawing error, and false lets failRender()
            // rebuild the silent page.
            self->failRender(image, withFormats,
                             renderingError(WebViewRenderingError::ErrorType::renderError, kNoAnswerMessage), false,
                             formatsCompletion);
            return;
        }
        // The task fails for its drawing whatever the formats gave.
        if (const auto formatsError = takeFormats(answer, dataFormats, withFormats))
            logWebView(QStringLiteral("formats of undrawn content: ") + formatsError->message.value_or(QString()));
        self->failRender(image, withFormats, error, true, formatsCompletion);
    });
}

// Ends a task whose drawing failed, and the order matters. Readiness is settled first because
// reinitIfNeeded() decides by it, and the delegate hears of the failure before a new ready report,
// or the failure would undo that report. formatsCompletion comes last, so RenderQueue sees the
// recovered state when the lane is freed and it looks for the next task.
void TrovRenderer::failRender(const std::optional<QImage> &image, const Trov &trov,
                              const WebViewRenderingError &error, bool pageStaysReady,
                              const Completion &formatsCompletion)
{
    // An error of another type, such as takeScreenshotError, leaves the readiness as it is
    // whatever pageStaysReady says.
    if (error.type == WebViewRenderingError::ErrorType::renderError && !pageStaysReady)
        m_isReady = false;
    reportFailure(error);
    reinitIfNeeded();
    if (formatsCompletion)
        formatsCompletion(image, trov, error);
    CrashReporter::setCustomValue(QStringLiteral("event_2"), QStringLiteral("render fail"));
}

// Keeps the order of failRender(): failure, recovery, completion. A renderError, as after a
// timeout, costs the page its readiness and leads to a new one; after a getDataFormatsError a
// ready page stays and is announced again. Without an error the delegate is not called.
void TrovRenderer::finishFormats(const std::optional<QImage> &image, Trov copy,
                                 const std::optional<WebViewRenderingError> &error, const Completion &formatsCompletion)
{
    if (error) {
        if (error->type == WebViewRenderingError::ErrorType::renderError)
            m_isReady = false;
        reportFailure(*error);
        reinitIfNeeded();
    }
    if (formatsCompletion)
        formatsCompletion(image, copy, error);
}

} // namespace vtt

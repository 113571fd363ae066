/*
 * Hands waiting render tasks to two lanes, each able to hold one renderer, and reacts to what the
 * renderers report. takeTask() is the hub: adding a task, finishing one, a renderer becoming ready
 * and a renderer failing all lead to it, and each call starts at most one task. Tasks wait in the
 * two priority lists until a lane can take them, or are failed together once no renderer is left
 * that still tries.
 */
#include "rendering/AsyncRenderQueue.h"

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"

namespace vtt {

namespace {

std::shared_ptr<TrovRenderer> makeRenderer(const AsyncRenderQueue::RendererFactory &factory)
{
    return factory ? factory() : std::make_shared<TrovRenderer>();
}

} // namespace

// Only the first lane gets a renderer here; the second starts with none, hence the null checks
// elsewhere. A factory that is given must return a renderer, since it is used at once.
AsyncRenderQueue::AsyncRenderQueue(RendererFactory factory)
    : m_lane1(QStringLiteral("render.trov.image.queue1"), makeRenderer(factory)),
      m_lane2(QStringLiteral("render.trov.image.queue2"), nullptr)
{
    m_lane1.renderer()->setUp();
    m_lane1.renderer()->setDelegate(this);
}

AsyncRenderQueue::~AsyncRenderQueue()
{
    AppLogger::log(QStringLiteral("Deinit render queue"), AppLogger::LIFECYCLE);
    // Delegates are detached before cancelling, so a renderer that reports during the cancel, or
    // outlives the queue, does not call back into it.
    for (RenderLane *lane : {&m_lane1, &m_lane2}) {
        if (lane->renderer())
            lane->renderer()->setDelegate(nullptr);
        lane->cancelAll();
    }
}

void AsyncRenderQueue::addTask(RendererTask task)
{
    highPriorityTasks.append(std::move(task));
    takeTask();
}

void AsyncRenderQueue::takeTask()
{
    if (highPriorityTasks.isEmpty() && normalPriorityTasks.isEmpty())
        return;
    // A page let go for idleness is built again; its readiness takes the task.
    wakeRenderers();
    // The first lane is preferred. If neither can take a task, the tasks stay queued unless a
    // final error is held and no renderer is still trying.
    if (m_lane1.canTakeTask()) {
        takeTaskOnLane(m_lane1, QStringLiteral("queue1"));
    } else if (m_lane2.canTakeTask()) {
        takeTaskOnLane(m_lane2, QStringLiteral("queue2"));
    } else if (m_givenUpError && everyRendererHasGivenUp()) {
        failRendererTasks(highPriorityTasks, *m_givenUpError);
        failRendererTasks(normalPriorityTasks, *m_givenUpError);
    }
}

void AsyncRenderQueue::wakeRenderers()
{
    for (RenderLane *lane : {&m_lane1, &m_lane2})
        if (lane->renderer())
            lane->renderer()->wake();
}

void AsyncRenderQueue::takeTaskOnLane(RenderLane &lane, const QString &laneName)
{
    if (!lane.renderer())
        return;
    std::optional<RendererTask> task = takeNextRendererTask(highPriorityTasks, normalPriorityTasks,
                                                            QStringLiteral("take task ") + laneName + QLatin1Char(' '));
    if (!task)
        return;
    // The callback ignores the error, so a failed task frees the lane just as a successful one
    // does. Capturing the lane by reference relies on the lanes being members of this queue.
    lane.start(std::move(*task), this, [this, &lane, laneName](const RendererTask &finished,
                                                                const std::optional<WebViewRenderingError> &) {
        AppLogger::log(QStringLiteral("take task ") + laneName + QStringLiteral(" did finish, ")
                           + logDescription(finished.trov.updated),
                       AppLogger::RESULT);
        // Readiness is read afresh from the renderer, as it may have changed during the task, and
        // must be set before takeTask() looks for a lane.
        lane.setReady(lane.renderer() && lane.renderer()->isReady());
        takeTask();
    });
}

void AsyncRenderQueue::cancelAll()
{
    // The lists are emptied first, so a takeTask() set off by cancelling a lane finds nothing to
    // start.
    highPriorityTasks.clear();
    normalPriorityTasks.clear();
    m_lane1.cancelAll();
    m_lane2.cancelAll();
}

bool AsyncRenderQueue::everyRendererHasGivenUp() const
{
    for (const RenderLane *lane : {&m_lane1, &m_lane2}) {
        // A lane without a renderer does not count: with the second lane empty, the first one
        // alone decides.
        if (lane->renderer() && !lane->renderer()->hasGivenUp())
            return false;
    }
    return true;
}

void AsyncRenderQueue::rendererDidBecomeReady(TrovRenderer &renderer)
{
    for (RenderLane *lane : {&m_lane1, &m_lane2}) {
        if (lane->renderer() == &renderer) {
            // A working renderer makes the stored error obsolete; tasks wait for a lane again
            // instead of being failed with it.
            m_givenUpError.reset();
            lane->setReady(true);
            takeTask();
            // Nothing to draw yet (a page woken as a capture starts): the page
            // warms its drawing code while the answer is awaited.
            if (lane->canTakeTask())
                renderer.warmUp();
        }
    }
}

QString AsyncRenderQueue::failureMessage(const WebViewRenderingError &error)
{
    QString prefix;
    switch (error.type) {
    case WebViewRenderingError::ErrorType::renderError: prefix = QStringLiteral("Cannot render webview. Error: "); break;
    case WebViewRenderingError::ErrorType::takeScreenshotError:
        prefix = QStringLiteral("Cannot take screenshot from webview. Error: ");
        break;
    case WebViewRenderingError::ErrorType::getDataFormatsError:
        prefix = QStringLiteral("Cannot get data formats from webview. Error: ");
        break;
    case WebViewRenderingError::ErrorType::unexpectedError:
        prefix = QStringLiteral("Unexpected webview error. Error: ");
        break;
    }
    // A takeScreenshotError with message "timeout" gives "Cannot take screenshot from webview.
    // Error: timeout"; without a message the text ends after the prefix.
    return prefix + error.message.value_or(QString());
}

void AsyncRenderQueue::rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &error)
{
    AppLogger::log(QStringLiteral("did fail webview rendering with error: ") + error.message.value_or(QString()),
                   AppLogger::WEBVIEW);
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::exception,
                                                VantrelAnalytics::LogSource::webView,
                                                failureMessage(error));
    // Stored before takeTask() below, which needs it to fail the waiting tasks. An error from a
    // renderer that has not given up leaves them queued.
    if (renderer.hasGivenUp())
        m_givenUpError = error;
    for (RenderLane *lane : {&m_lane1, &m_lane2}) {
        if (lane->renderer() == &renderer) {
            lane->setReady(false);
            takeTask();
        }
    }
}

} // namespace vtt

#include "rendering/RenderQueue.h"

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"

namespace vtt {

RenderQueue::RenderQueue(RendererFactory factory)
    : m_lane(QStringLiteral("render.trov.image.queue"), factory ? factory() : std::make_shared<TrovRenderer>())
{
    m_lane.renderer()->setDelegate(this);
    m_lane.renderer()->setUp();
}

RenderQueue::~RenderQueue()
{
    AppLogger::log(QStringLiteral("Deinit render queue"), AppLogger::LIFECYCLE);
    m_lane.renderer()->setDelegate(nullptr);
    m_lane.cancelAll();
}

void RenderQueue::takeTask()
{
    if (highPriorityTasks.isEmpty() && normalPriorityTasks.isEmpty())
        return;
    // A page let go for idleness is built again; its readiness takes the task.
    m_lane.renderer()->wake();
    if (!m_lane.canTakeTask())
        return;
    std::optional<RendererTask> task =
        takeNextRendererTask(highPriorityTasks, normalPriorityTasks, QStringLiteral("take task "));
    m_lane.start(std::move(*task), this,
                 [this](const RendererTask &finished, const std::optional<WebViewRenderingError> &error) {
                     AppLogger::log(QStringLiteral("take task did finish, ") + logDescription(finished.trov.updated),
                                    AppLogger::RESULT);
                     // After a failure the queue waits for the renderer's
                     // readiness report, unless that report already came
                     // while the task was still on the page.
                     m_lane.setReady(!error || m_lane.renderer()->isReady());
                     takeTask();
                 });
}

void RenderQueue::rendererDidBecomeReady(TrovRenderer &renderer)
{
    if (&renderer != m_lane.renderer())
        return;
    m_lane.setReady(true);
    takeTask();
}

void RenderQueue::rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &)
{
    if (&renderer == m_lane.renderer())
        m_lane.setReady(false);
}

} // namespace vtt

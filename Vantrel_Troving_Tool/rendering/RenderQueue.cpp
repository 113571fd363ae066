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
    if (!m_lane.canTakeTask())
        return;
    std::optional<RendererTask> task =
        takeNextRendererTask(highPriorityTasks, normalPriorityTasks, QStringLiteral("take task "));
    m_lane.start(std::move(*task), this,
                 [this](const RendererTask &finished, const std::optional<WebViewRenderingError> &error) {
                     AppLogger::log(QStringLiteral("take task did finish, ")
                                        + logDescription(finished.trov.updated),
                                    AppLogger::RESULT);
                     // A renderer that reported ready again during a failed
                     // task (a failure other than a render error) is ready now.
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

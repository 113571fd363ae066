#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

#include "rendering/RenderLane.h"
#include "rendering/RenderOperation.h"
#include "rendering/TrovRenderer.h"

namespace vtt {

// The single-renderer render queue: one renderer, created with the queue and
// set up at once, and one serial operation queue "render.trov.image.queue".
// The owner appends a task to either list and calls takeTask(); high-priority
// tasks go first, each list in order, one task on the renderer at a time.
// The queue is ready once the renderer says so; a failed task leaves it
// waiting for the renderer's next readiness report.
//
// The application renders through AsyncRenderQueue; nothing creates this
// queue. Main thread only.
class RenderQueue final : public QObject, public TrovRendererDelegate {
    Q_OBJECT
public:
    using RendererFactory = std::function<std::shared_ptr<TrovRenderer>()>;

    // Without a factory the renderer is an offscreen QtWebEngine renderer.
    explicit RenderQueue(RendererFactory factory = {});
    ~RenderQueue() override;

    QList<RendererTask> normalPriorityTasks;
    QList<RendererTask> highPriorityTasks;

    bool isQueueReady() const { return m_lane.isReady(); }
    TrovRenderer *renderer() const { return m_lane.renderer(); }
    OperationQueue &operations() { return m_lane.operations(); }

    // Starts the next waiting task when the queue is ready.
    void takeTask();

    // TrovRendererDelegate
    void rendererDidBecomeReady(TrovRenderer &renderer) override;
    void rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &error) override;

private:
    RenderLane m_lane;
};

} // namespace vtt

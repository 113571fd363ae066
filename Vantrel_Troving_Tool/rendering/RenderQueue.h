#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

#include "rendering/RenderLane.h"
#include "rendering/RenderOperation.h"
#include "rendering/TrovRenderer.h"

namespace vtt {

// The single-renderer render queue: one renderer and one serial operation
// queue "render.trov.image.queue". The owner appends a task to either list
// and calls takeTask(); high-priority tasks go first, each list in order.
// After a failed task the queue waits until the renderer is ready again.
// Main thread only; the application renders through AsyncRenderQueue.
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

    void takeTask();

    // TrovRendererDelegate
    void rendererDidBecomeReady(TrovRenderer &renderer) override;
    void rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &error) override;

private:
    RenderLane m_lane;
};

} // namespace vtt

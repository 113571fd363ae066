#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "rendering/RenderLane.h"
#include "rendering/RenderOperation.h"
#include "rendering/TrovRenderer.h"

namespace vtt {

// Where render work waits for a renderer. Producers append a task to
// highPriorityTasks (or normalPriorityTasks) and call takeTask(); the queue
// hands the tasks one at a time, high priority first and each list in order,
// to a lane whose renderer is ready. Two lanes, "render.trov.image.queue1"
// and "render.trov.image.queue2"; only the first has a renderer.
//
// A renderer that has given up (its page died repeatedly) fails every
// waiting and later task at once instead of keeping it forever.
// Main thread only. It may be destroyed at any time, also while rendering:
// the task under way and the waiting ones end without their completions.
class AsyncRenderQueue final : public QObject, public TrovRendererDelegate {
    Q_OBJECT
public:
    using RendererFactory = std::function<std::shared_ptr<TrovRenderer>()>;

    static constexpr bool isAdditionalRenderAvailable = false;

    // Without a factory the renderer is an offscreen QtWebEngine renderer.
    explicit AsyncRenderQueue(RendererFactory factory = {});
    ~AsyncRenderQueue() override;

    QList<RendererTask> normalPriorityTasks;
    QList<RendererTask> highPriorityTasks;

    OperationQueue &queue1() { return m_lane1.operations(); }
    OperationQueue &queue2() { return m_lane2.operations(); }
    bool isQueueReady1() const { return m_lane1.isReady(); }
    bool isQueueReady2() const { return m_lane2.isReady(); }
    TrovRenderer *renderer1() const { return m_lane1.renderer(); }
    TrovRenderer *renderer2() const { return m_lane2.renderer(); }

    // Starts the next waiting task on a ready lane, if any.
    void takeTask();
    // Appends the task to the high-priority list and takes the next task.
    void addTask(RendererTask task);
    // Empties both lists and cancels the operations of both lanes.
    void cancelAll();
    // Builds again the pages let go for idleness (TrovRenderer::wake), ahead
    // of a render that is on its way.
    void wakeRenderers();

    // TrovRendererDelegate
    void rendererDidBecomeReady(TrovRenderer &renderer) override;
    void rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &error) override;

    // The analytics text of a failure: the type's prefix and the message.
    static QString failureMessage(const WebViewRenderingError &error);

private:
    void takeTaskOnLane(RenderLane &lane, const QString &laneName);
    bool everyRendererHasGivenUp() const;

    RenderLane m_lane1;
    RenderLane m_lane2;
    std::optional<WebViewRenderingError> m_givenUpError;
};

} // namespace vtt

#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Operation.h"
#include "rendering/RenderOperation.h"

namespace vtt {

// One renderer with the serial operation queue that starts its render
// operations. The lane takes a task only while it was told its renderer is
// ready, the renderer still is, and no
// task of its own is in flight: a renderer's readiness report that arrives
// while a task is still on its page (a failure of another kind than a
// render error, a late load report) does not let a second task onto the
// same page. Main thread only.
class RenderLane {
public:
    using Finished = std::function<void(const RendererTask &task, const std::optional<WebViewRenderingError> &error)>;

    RenderLane(const QString &operationQueueName, std::shared_ptr<TrovRenderer> renderer);

    OperationQueue &operations() { return *m_operations; }
    TrovRenderer *renderer() const { return m_renderer.get(); }
    bool isReady() const { return m_isReady; }
    void setReady(bool ready) { m_isReady = ready; }
    bool hasTaskInFlight() const { return m_inFlight; }
    // A renderer whose page died is not ready even before it says so.
    bool canTakeTask() const { return m_renderer && m_renderer->isReady() && m_isReady && !m_inFlight; }

    // Hands the task to the renderer through a render operation and closes
    // the lane. `finished` runs on the main thread once the renderer is done
    // with the task (or the operation was cancelled), while `owner` exists;
    // the lane is open to tasks again from then on, as far as readiness goes.
    void start(RendererTask task, QPointer<QObject> owner, Finished finished);
    // Cancels the waiting operations and the render in flight, whose task
    // completions are then skipped; the lane is still freed when it ends.
    void cancelAll();

private:
    std::unique_ptr<OperationQueue> m_operations;
    std::shared_ptr<TrovRenderer> m_renderer;
    bool m_isReady = false;
    bool m_inFlight = false;
    std::weak_ptr<RenderOperation> m_current;
};

// Removes the next waiting task: the first high-priority one, else the first
// normal one, whose take is logged as the prefix and the item's date.
std::optional<RendererTask> takeNextRendererTask(QList<RendererTask> &highPriority, QList<RendererTask> &normalPriority,
                                                 const QString &normalTakeLogPrefix);

// Fails every task of the list at once (both completions, no image) and
// empties it.
void failRendererTasks(QList<RendererTask> &tasks, const WebViewRenderingError &error);

} // namespace vtt

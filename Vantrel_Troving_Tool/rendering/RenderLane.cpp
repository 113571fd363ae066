/*
 * Runs renderer tasks through an operation queue and hands each outcome to the owner on the main
 * thread. start() marks the lane as in flight and queues an operation, whose completion clears
 * that mark and calls the finished callback. The free functions work on lists of waiting tasks,
 * taking the next one or failing them all.
 */
#include "rendering/RenderLane.h"

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "platform/MainQueue.h"

namespace vtt {

RenderLane::RenderLane(const QString &operationQueueName, std::shared_ptr<TrovRenderer> renderer)
    : m_operations(std::make_unique<OperationQueue>(operationQueueName, 1)), m_renderer(std::move(renderer))
{
}

void RenderLane::start(RendererTask task, QPointer<QObject> owner, Finished finished)
{
    // Both flags are set before the operation is queued, so an early completion cannot have its
    // change overwritten.
    m_isReady = false;
    m_inFlight = true;
    auto operation = std::make_shared<RenderOperation>(m_renderer, task);
    operation->setQueueDescription(m_operations->name());
    // The lane lives as long as its owner, which the block checks first.
    RenderLane *lane = this;
    operation->setCompletion([owner, lane, task, finished](const std::optional<WebViewRenderingError> &error) {
        auto deliver = [owner, lane, task, finished, error] {
            if (!owner)
                return;
            // Cleared before the callback, which may start the next task; the other order would
            // wipe that task's mark.
            lane->m_inFlight = false;
            finished(task, error);
        };
        // A cancelled operation reports from its queue's thread.
        if (MainQueue::isMainThread())
            deliver();
        else
            MainQueue::async(deliver);
    });
    m_current = operation;
    m_operations->addOperation(operation);
}

void RenderLane::cancelAll()
{
    m_operations->cancelAllOperations();
    if (const auto current = m_current.lock())
        current->cancel();
}

std::optional<RendererTask> takeNextRendererTask(QList<RendererTask> &highPriority, QList<RendererTask> &normalPriority,
                                                 const QString &normalTakeLogPrefix)
{
    // Normal tasks wait until the high priority list is empty.
    if (!highPriority.isEmpty())
        return highPriority.takeFirst();
    if (normalPriority.isEmpty())
        return std::nullopt;
    RendererTask task = normalPriority.takeFirst();
    AppLogger::log(normalTakeLogPrefix + logDescription(task.trov.updated), AppLogger::RESULT);
    return task;
}

void failRendererTasks(QList<RendererTask> &tasks, const WebViewRenderingError &error)
{
    // The caller's list is emptied first, so a completion that adds a task neither disturbs this
    // loop nor has the new task failed.
    const QList<RendererTask> failed = std::exchange(tasks, {});
    for (const RendererTask &task : failed) {
        if (task.renderCompletion)
            task.renderCompletion(std::nullopt, task.trov, error);
        if (task.formatsCompletion)
            task.formatsCompletion(std::nullopt, task.trov, error);
    }
}

} // namespace vtt

#pragma once

#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/AsyncOperation.h"
#include "foundation/Trov.h"
#include "platform/DispatchQueue.h"
#include "platform/Operation.h"

namespace vtt {

namespace persistence {
class ObjectContext;
}

// Merges one item received from the service into the store on the given
// (sync) context: inserted when new, overwritten when the service has a newer
// or final version, marked when the service deleted it. Nothing is saved
// here. The completion hears (updated, created, deleted) once, on the main
// queue; a cancelled operation reports (false, false, false).
class SaveBackgroundOperation : public AsyncOperation {
public:
    using Completion = std::function<void(bool updated, bool created, bool deleted)>;

    SaveBackgroundOperation(const std::shared_ptr<persistence::ObjectContext> &context, Trov trov,
                            Completion completion);
    ~SaveBackgroundOperation() override;

    const Trov &trov() const { return m_trov; }

    void start() override;
    void cancel() override;
    void main() override;

private:
    void save();
    void finish(bool updated, bool created, bool deleted);
    void fireCompletion(bool updated, bool created, bool deleted);
    void logCancellation(const QString &reason) const;

    std::weak_ptr<persistence::ObjectContext> m_context;
    Trov m_trov;
    Completion m_completion;
    std::mutex m_completionFiredLock;
    bool m_completionFired = false;
};

// Runs save operations strictly one after another, in the order they were
// added. The pending list and the readiness flag are touched only inside
// blocks on serialOperationsQueue(), which callers use for adding and for
// cancelling everything.
class SaveBackgroundQueue {
public:
    SaveBackgroundQueue();
    // Wait for the running operation first; it finishes on the main queue.
    ~SaveBackgroundQueue();
    SaveBackgroundQueue(const SaveBackgroundQueue &) = delete;
    SaveBackgroundQueue &operator=(const SaveBackgroundQueue &) = delete;

    // "save.trov.operations.background.queue".
    DispatchQueue &serialOperationsQueue() { return m_serialOperationsQueue; }

    // Both only from a block on serialOperationsQueue().
    void addOperation(std::shared_ptr<Operation> operation);
    // Drops the pending operations, cancels the running one, then runs `then`.
    void cancelAll(const std::function<void()> &then);

    // Set while the local data is being cleared; read before adding.
    std::atomic<bool> isCanceling{false};

    // For tests: pending operations and readiness (read on the serial queue).
    std::size_t pendingCount();
    bool isQueueReady();

private:
    void takeOperation();
    void operationDidFinish();
    OperationQueue &queue();

    std::deque<std::shared_ptr<Operation>> m_normalPriorityOperations;
    bool m_isQueueReady = true;
    bool m_closing = false;
    DispatchQueue m_serialOperationsQueue;
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace vtt

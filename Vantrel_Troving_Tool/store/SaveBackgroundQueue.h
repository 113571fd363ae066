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

// What merging one service item did: an existing record overwritten with
// the service's completed item, a new record inserted, or the service's item
// is deleted (whether or not a record existed).
struct TrovMergeResult {
    bool updated = false;
    bool created = false;
    bool deleted = false;
    bool operator==(const TrovMergeResult &) const = default;
};

// The merge decision for one item received from the service, made on the
// context's queue: a new item is inserted unless the service deleted it; an
// existing record is overwritten only with a completed item, and only when
// the stored copy is still pending or shows other content with an earlier
// modification date, or (the service's dates being whole seconds) another
// text with the same date while no local edit waits; a deleted item marks
// the record deleted on the service; anything else leaves the record alone.
// Nothing is saved. Both save operations below decide through this one
// function.
TrovMergeResult mergeServiceTrov(persistence::ObjectContext &context, const Trov &trov,
                                 const std::optional<QDateTime> &listedUpTo = std::nullopt);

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

// Merges a page of items received from the service in one block on the
// given (sync) context, item after item in the order given, each decided by
// mergeServiceTrov exactly as one SaveBackgroundOperation would. The
// completion hears the result of every item once, on the main queue, in the
// order of the items. Cancelling stops the merge before the next item: the
// items merged until then report what they did (their records stay written
// in the context, as a cancelled single operation's scheduled save does),
// every other item reports (false, false, false) and is not written. The
// synchronisation runs one of these per downloaded page, not one
// SaveBackgroundOperation per item.
class SaveBackgroundBatchOperation : public AsyncOperation {
public:
    using Completion = std::function<void(const std::vector<TrovMergeResult> &results)>;

    // `listedUpTo`: the newest change date stored before the download that
    // brought these (see mergeServiceTrov).
    SaveBackgroundBatchOperation(const std::shared_ptr<persistence::ObjectContext> &context, QList<Trov> trovs,
                                 Completion completion, std::optional<QDateTime> listedUpTo = std::nullopt);
    ~SaveBackgroundBatchOperation() override;

    const QList<Trov> &trovs() const { return m_trovs; }

    void start() override;
    void cancel() override;
    void main() override;

private:
    void save();
    void finish();
    void fireCompletion();
    void logCancellation(const QString &reason) const;

    std::weak_ptr<persistence::ObjectContext> m_context;
    QList<Trov> m_trovs;
    std::optional<QDateTime> m_listedUpTo;
    Completion m_completion;
    // Guards the two below: the merge writes results while a cancel may fire.
    std::mutex m_completionFiredLock;
    bool m_completionFired = false;
    std::vector<TrovMergeResult> m_results;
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

#include "store/SaveBackgroundQueue.h"

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "platform/MainQueue.h"
#include "platform/persistence/ObjectContext.h"
#include "store/ManagedTrov.h"

namespace vtt {

namespace {

void logSaveQueue(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
}

constexpr bool storageLogging()
{
    return AppLogger::isEnabled(AppLogger::TROV_STORAGE);
}

// "<what> with date :<created><separator><id>"; built only when it prints.
void logMerge(const char *what, const Trov &trov, const char *separator)
{
    if (storageLogging())
        logSaveQueue(QLatin1String(what) + QStringLiteral(" with date :") + logDescription(trov.created)
            + QLatin1String(separator) + trov.id);
}

} // namespace

// --- SaveBackgroundOperation ------------------------------------------------------

SaveBackgroundOperation::SaveBackgroundOperation(const std::shared_ptr<persistence::ObjectContext> &context,
                                                 Trov trov, Completion completion)
    : m_context(context), m_trov(std::move(trov)), m_completion(std::move(completion))
{
}

SaveBackgroundOperation::~SaveBackgroundOperation()
{
    logSaveQueue(QStringLiteral("SaveBackgroundOperation deinit ") + m_trov.id);
}

void SaveBackgroundOperation::fireCompletion(bool updated, bool created, bool deleted)
{
    bool alreadyFired = false;
    {
        std::lock_guard lock(m_completionFiredLock);
        alreadyFired = std::exchange(m_completionFired, true);
    }
    if (!alreadyFired && m_completion)
        m_completion(updated, created, deleted);
}

void SaveBackgroundOperation::logCancellation(const QString &reason) const
{
    logSaveQueue(QStringLiteral("SaveBackgroundOperation cancelled (") + reason + QStringLiteral(") for trov ") + m_trov.id);
}

void SaveBackgroundOperation::start()
{
    if (isCancelled()) {
        logCancellation(QStringLiteral("before start"));
        fireCompletion(false, false, false);
        if (state() != State::finished)
            setState(State::finished);
        return;
    }
    AsyncOperation::start();
    logSaveQueue(QStringLiteral("operation did start ") + m_trov.id);
}

void SaveBackgroundOperation::cancel()
{
    AsyncOperation::cancel();
    logCancellation(QStringLiteral("in flight"));
    fireCompletion(false, false, false);
}

void SaveBackgroundOperation::main()
{
    auto context = m_context.lock();
    if (!context) {
        // Nothing to write into: finish all the same, so the queue goes on.
        MainQueue::async([self = std::static_pointer_cast<SaveBackgroundOperation>(shared_from_this())] {
            self->finish(false, false, false);
        });
        return;
    }
    context->perform([self = std::static_pointer_cast<SaveBackgroundOperation>(shared_from_this())] { self->save(); });
}

TrovMergeResult mergeServiceTrov(persistence::ObjectContext &context, const Trov &trov,
                                 const std::optional<QDateTime> &listedUpTo)
{
    TrovMergeResult result;
    const PdfStatus status = trov.status();
    auto record = ManagedTrov::fetchById(context, trov.id);
    if (!record) {
        if (status == PdfStatus::deleted) {
            result.deleted = true;
        } else {
            ManagedTrov::insertFromTrov(trov, nullptr, context);
            logMerge("Trov created", trov, " id - ");
            result.created = true;
        }
    } else if (status == PdfStatus::deleted) {
        record->updateFromTrov(trov);
        // A removal made here whose answer never came back is done once the
        // service lists the item as removed; left set, the flag would keep
        // the item out of every later removal step and never clear.
        record->setDeletedLocally(false);
        logMerge("Trov deleted", trov, " id: ");
        result.deleted = true;
    } else if (status == PdfStatus::completed) {
        const auto local = record->trov();
        // The service's dates are whole seconds: a copy of the stored date
        // whose text differs was changed again within that second, and is
        // the newer one while no edit of ours waits for upload.
        const bool changedInItsSecond = local && !record->updatedLocally() && local->updated == trov.updated
            && !trov.hasSameText(*local);
        // A copy dated no later than the newest change an earlier download
        // stored was listed before (each download lists that second again):
        // it never replaces an edit of ours that waits for upload, whose date
        // is this machine's clock and may lag the service's.
        const bool listedBefore = listedUpTo && trov.updated <= *listedUpTo;
        const bool overwrite = local && !(listedBefore && record->updatedLocally())
            && (local->status() == PdfStatus::pending
                || (!trov.hasSameDisplayedContent(*local) && local->updated < trov.updated) || changedInItsSecond);
        if (overwrite) {
            record->updateFromTrov(trov);
            logMerge("Trov updated", trov, " id: ");
            result.updated = true;
        }
    }
    if (storageLogging())
        logSaveQueue(QStringLiteral("operation did finsih ") + trov.id);
    return result;
}

void SaveBackgroundOperation::save()
{
    auto context = m_context.lock();
    TrovMergeResult result;
    if (context)
        result = mergeServiceTrov(*context, m_trov);
    else
        logSaveQueue(QStringLiteral("operation did finsih ") + m_trov.id);
    MainQueue::async([self = std::static_pointer_cast<SaveBackgroundOperation>(shared_from_this()), result] {
        self->finish(result.updated, result.created, result.deleted);
    });
}

void SaveBackgroundOperation::finish(bool updated, bool created, bool deleted)
{
    fireCompletion(updated, created, deleted);
    // A cancelled operation is finished already and must not announce it twice.
    if (state() != State::finished)
        setState(State::finished);
}

// --- SaveBackgroundBatchOperation ---------------------------------------------------

SaveBackgroundBatchOperation::SaveBackgroundBatchOperation(const std::shared_ptr<persistence::ObjectContext> &context,
                                                           QList<Trov> trovs, Completion completion,
                                                           std::optional<QDateTime> listedUpTo)
    : m_context(context), m_trovs(std::move(trovs)), m_listedUpTo(std::move(listedUpTo)),
      m_completion(std::move(completion)),
      m_results(std::size_t(m_trovs.size()))
{
}

SaveBackgroundBatchOperation::~SaveBackgroundBatchOperation()
{
    if (storageLogging()) {
        for (const Trov &trov : std::as_const(m_trovs))
            logSaveQueue(QStringLiteral("SaveBackgroundOperation deinit ") + trov.id);
    }
}

void SaveBackgroundBatchOperation::fireCompletion()
{
    std::vector<TrovMergeResult> results;
    {
        std::lock_guard lock(m_completionFiredLock);
        if (std::exchange(m_completionFired, true))
            return;
        results = m_results;
    }
    if (m_completion)
        m_completion(results);
}

void SaveBackgroundBatchOperation::logCancellation(const QString &reason) const
{
    if (!storageLogging())
        return;
    for (const Trov &trov : m_trovs)
        logSaveQueue(QStringLiteral("SaveBackgroundOperation cancelled (") + reason + QStringLiteral(") for trov ") + trov.id);
}

void SaveBackgroundBatchOperation::start()
{
    if (isCancelled()) {
        logCancellation(QStringLiteral("before start"));
        fireCompletion();
        if (state() != State::finished)
            setState(State::finished);
        return;
    }
    AsyncOperation::start();
    if (storageLogging()) {
        for (const Trov &trov : std::as_const(m_trovs))
            logSaveQueue(QStringLiteral("operation did start ") + trov.id);
    }
}

void SaveBackgroundBatchOperation::cancel()
{
    AsyncOperation::cancel();
    logCancellation(QStringLiteral("in flight"));
    fireCompletion();
}

void SaveBackgroundBatchOperation::main()
{
    auto self = std::static_pointer_cast<SaveBackgroundBatchOperation>(shared_from_this());
    auto context = m_context.lock();
    if (!context) {
        // Nothing to write into: finish all the same, so the queue goes on.
        MainQueue::async([self] { self->finish(); });
        return;
    }
    context->perform([self] { self->save(); });
}

void SaveBackgroundBatchOperation::save()
{
    if (auto context = m_context.lock()) {
        for (qsizetype i = 0; i < m_trovs.size(); ++i) {
            {
                // A cancel that came meanwhile has reported: merge no further.
                std::lock_guard lock(m_completionFiredLock);
                if (m_completionFired)
                    break;
            }
            const TrovMergeResult result = mergeServiceTrov(*context, m_trovs.at(i), m_listedUpTo);
            std::lock_guard lock(m_completionFiredLock);
            if (!m_completionFired)
                m_results[std::size_t(i)] = result;
        }
    }
    MainQueue::async([self = std::static_pointer_cast<SaveBackgroundBatchOperation>(shared_from_this())] {
        self->finish();
    });
}

void SaveBackgroundBatchOperation::finish()
{
    fireCompletion();
    // A cancelled operation is finished already and must not announce it twice.
    if (state() != State::finished)
        setState(State::finished);
}

// --- SaveBackgroundQueue ------------------------------------------------------------

SaveBackgroundQueue::SaveBackgroundQueue()
    : m_serialOperationsQueue(QStringLiteral("save.trov.operations.background.queue"), DispatchQueue::Kind::Serial)
{
}

SaveBackgroundQueue::~SaveBackgroundQueue()
{
    m_serialOperationsQueue.sync([this] {
        m_closing = true;
        m_normalPriorityOperations.clear();
    });
    m_queue.reset(); // waits for the operation it started
    m_serialOperationsQueue.sync([] {}); // and for the finish blocks that operation queued here
    AppLogger::log(QStringLiteral("Deinit SaveBackgroundQueue queue"), AppLogger::LIFECYCLE);
}

OperationQueue &SaveBackgroundQueue::queue()
{
    if (!m_queue)
        m_queue = std::make_unique<OperationQueue>(QStringLiteral("save.trov.operation.background.queue"), 1);
    return *m_queue;
}

void SaveBackgroundQueue::addOperation(std::shared_ptr<Operation> operation)
{
    m_normalPriorityOperations.push_back(std::move(operation));
    takeOperation();
}

void SaveBackgroundQueue::takeOperation()
{
    if (m_closing || m_normalPriorityOperations.empty() || !m_isQueueReady)
        return;
    m_isQueueReady = false;
    auto operation = std::move(m_normalPriorityOperations.front());
    m_normalPriorityOperations.pop_front();
    logSaveQueue(QStringLiteral("take operation did start"));
    operation->setCompletionBlock([this] { operationDidFinish(); });
    queue().addOperation(std::move(operation));
}

void SaveBackgroundQueue::operationDidFinish()
{
    // The destructor waits for this block and for what it queues.
    m_serialOperationsQueue.asyncBarrier([this] {
        logSaveQueue(QStringLiteral("operation did finish"));
        m_isQueueReady = true;
        takeOperation();
    });
}

void SaveBackgroundQueue::cancelAll(const std::function<void()> &then)
{
    m_normalPriorityOperations.clear();
    if (m_queue)
        m_queue->cancelAllOperations();
    if (then)
        then();
}

std::size_t SaveBackgroundQueue::pendingCount()
{
    std::size_t count = 0;
    m_serialOperationsQueue.sync([&] { count = m_normalPriorityOperations.size(); });
    return count;
}

bool SaveBackgroundQueue::isQueueReady()
{
    bool ready = false;
    m_serialOperationsQueue.sync([&] { ready = m_isQueueReady; });
    return ready;
}

} // namespace vtt

#include "store/SaveBackgroundQueue.h"

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "platform/MainQueue.h"
#include "platform/persistence/ObjectContext.h"
#include "store/ManagedTrov.h"

namespace vtt {

namespace {

void log(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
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
    log(QStringLiteral("SaveBackgroundOperation deinit ") + m_trov.id);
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
    log(QStringLiteral("SaveBackgroundOperation cancelled (") + reason + QStringLiteral(") for trov ") + m_trov.id);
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
    log(QStringLiteral("operation did start ") + m_trov.id);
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

void SaveBackgroundOperation::save()
{
    auto context = m_context.lock();
    bool updated = false, created = false, deleted = false;
    if (context) {
        const PdfStatus status = m_trov.status();
        const QString when = logDescription(m_trov.created);
        auto record = ManagedTrov::fetchById(*context, m_trov.id);
        if (!record) {
            if (status == PdfStatus::deleted) {
                deleted = true;
            } else {
                ManagedTrov::insertFromTrov(m_trov, nullptr, *context);
                log(QStringLiteral("Trov created with date :") + when + QStringLiteral(" id - ") + m_trov.id);
                created = true;
            }
        } else if (status == PdfStatus::deleted) {
            record->updateFromTrov(m_trov);
            log(QStringLiteral("Trov deleted with date :") + when + QStringLiteral(" id: ") + m_trov.id);
            deleted = true;
        } else if (status == PdfStatus::completed) {
            const auto local = record->trov();
            const bool overwrite = local
                && (local->status() == PdfStatus::pending
                    || (!m_trov.hasSameDisplayedContent(*local) && local->updated < m_trov.updated));
            if (overwrite) {
                record->updateFromTrov(m_trov);
                log(QStringLiteral("Trov updated with date :") + when + QStringLiteral(" id: ") + m_trov.id);
                updated = true;
            }
        }
    }
    log(QStringLiteral("operation did finsih ") + m_trov.id);
    MainQueue::async([self = std::static_pointer_cast<SaveBackgroundOperation>(shared_from_this()), updated, created,
                      deleted] { self->finish(updated, created, deleted); });
}

void SaveBackgroundOperation::finish(bool updated, bool created, bool deleted)
{
    fireCompletion(updated, created, deleted);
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
    log(QStringLiteral("take operation did start"));
    operation->setCompletionBlock([this] { operationDidFinish(); });
    queue().addOperation(std::move(operation));
}

void SaveBackgroundQueue::operationDidFinish()
{
    // The destructor waits for this block and for what it queues.
    m_serialOperationsQueue.asyncBarrier([this] {
        log(QStringLiteral("operation did finish"));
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

/*
 * Runs PDF conversions in batches, with separate limits for uploads and conversions, and hands the
 * results of each batch to one save. exportBatch records a batch and queues its items, drainQueue
 * turns queued items into tasks as slots become free, and handleTaskFinished collects the files
 * until the last item is done. scheduleFlush and flushBatch then start the save. A batch is held
 * in m_batches while its items are worked on and in m_savingBatches until its save ends, while
 * tasks are found by item uid. The coordinator must be owned by a shared_ptr, because its
 * callbacks take weak references to it.
 */
#include "pdf/PDFExportCoordinator.h"

#include <mutex>

#include "foundation/AppLogger.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFFileStorage.h"
#include "platform/NotificationCenter.h"

namespace vtt {

namespace {

// Returns a reference to the one slot, created on first use, so that shared and setShared work on
// the same pointer.
std::shared_ptr<PDFExportCoordinator> &sharedSlot()
{
    static std::shared_ptr<PDFExportCoordinator> slot;
    return slot;
}

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// These phases count against the conversion limit and uploading counts against the upload limit.
// Queued and finished tasks take no slot of either kind.
bool holdsConversionSlot(PDFExportTask::Phase phase)
{
    using P = PDFExportTask::Phase;
    return phase == P::pollingPdf || phase == P::findingOrCreatingConversion || phase == P::pollingConversion ||
           phase == P::downloading;
}

// The share of one item that counts as done in its batch's progress. The values are coarse steps,
// so progress jumps at a change of phase and stands still within one.
double phaseWeight(PDFExportTask::Phase phase)
{
    using P = PDFExportTask::Phase;
    switch (phase) {
    case P::queued:
    case P::uploading: return 0;
    case P::pollingPdf:
    case P::findingOrCreatingConversion:
    case P::pollingConversion: return 0.33;
    case P::downloading: return 0.66;
    case P::finished: return 1.0;
    }
    return 0;
}

// The item as the screens keep it: the downloaded file belongs to the
// batch's delivery, which moves it.
PdfItem withoutDownload(PdfItem item)
{
    // The item is a copy, so only the version passed on loses its file; the caller's item still
    // has it for the delivery.
    item.convertedFile.reset();
    return item;
}

} // namespace

std::shared_ptr<PDFExportCoordinator> PDFExportCoordinator::shared()
{
    auto &slot = sharedSlot();
    // Created on the first call, and again after setShared has been given null.
    if (!slot)
        slot = std::make_shared<PDFExportCoordinator>(std::make_shared<PDFApiService>(), &makeFileStorage);
    return slot;
}

void PDFExportCoordinator::setShared(std::shared_ptr<PDFExportCoordinator> coordinator)
{
    // Later calls to shared return the new coordinator. The old one lives on for as long as
    // someone else holds it.
    sharedSlot() = std::move(coordinator);
}

std::shared_ptr<PDFExportDelivering> PDFExportCoordinator::makeFileStorage()
{
    auto storage = std::make_shared<PDFFileStorage>();
    storage->clearTempDirectory();
    return storage;
}

PDFExportCoordinator::PDFExportCoordinator(std::shared_ptr<PDFExportApiServicing> pdfExportService,
                                           DeliveryFactory pdfDeliveryFactory, Settings settings)
    : m_pdfExportService(std::move(pdfExportService)), m_pdfDeliveryFactory(std::move(pdfDeliveryFactory)),
      m_settings(settings)
{
}

PDFExportCoordinator::~PDFExportCoordinator()
{
    // The scheduled blocks hold only weak references and would do nothing now, but a waiting flush
    // also carries a copy of its batch, which cancelling releases early.
    Scheduler &scheduler = Scheduler::current();
    if (m_pendingDrainWorkItem)
        scheduler.cancel(*m_pendingDrainWorkItem);
    for (const Scheduler::Token token : std::as_const(m_pendingFlushes))
        scheduler.cancel(token);
}

void PDFExportCoordinator::log(const QString &message) const
{
    if (m_settings.verboseLogging)
        AppLogger::log(QStringLiteral("PDFExportCoordinator: ") + message, AppLogger::PDF);
}

void PDFExportCoordinator::post(const QString &name, const PdfItem &item, std::optional<PDFExportStage> stage)
{
    QVariantMap userInfo{{QStringLiteral("pdfUid"), QVariant::fromValue(item.uid)}};
    // The service's id and the stage are left out when there is none, so a receiver must test for
    // the key.
    if (item.pdfID)
        userInfo.insert(QStringLiteral("pdfID"), *item.pdfID);
    if (stage)
        userInfo.insert(QStringLiteral("stage"), QVariant::fromValue(*stage));
    // The sender is this object's address as a number. It serves to tell coordinators apart and
    // keeps nothing alive.
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue(reinterpret_cast<quintptr>(this)), userInfo);
}

// Takes the items that are new, registers them as one batch and starts as many as the limits
// allow. A dropped item gets no calls to the item handlers; its absence shows only in the outcome
// of the batch.
void PDFExportCoordinator::exportBatch(const QList<PdfItem> &items, ConversionFormat format,
                                       PDFExportDeliveryConfig config, StageHandler stageHandler,
                                       ProgressHandler progressHandler, BatchProgressHandler batchProgressHandler,
                                       ItemCompletion completion)
{
    QList<PdfItem> accepted;
    QSet<QUuid> acceptedUids;
    // An item is dropped if its uid already has a task or came earlier in the list. With B already
    // running, the list A, A, B gives one accepted item and a deduped count of 2.
    for (const PdfItem &item : items)
        if (!m_tasks.contains(item.uid) && !acceptedUids.contains(item.uid)) {
            accepted.append(item);
            acceptedUids.insert(item.uid);
        }
    const qsizetype deduped = items.size() - accepted.size();
    // An empty list ends here too. The caller still gets an outcome, so it does not wait for a
    // batch that was never made.
    if (accepted.isEmpty()) {
        log(QStringLiteral("exportBatch: all %1 item(s) deduped — onBatchSaved(nil)").arg(deduped));
        if (config.onBatchSaved)
            config.onBatchSaved(PDFDeliveryOutcome::nothingToSave());
        return;
    }
    const QUuid batchID = QUuid::createUuid();
    // Each batch has its own delivery, which keeps the files of batches that run side by side
    // apart.
    std::shared_ptr<PDFExportDelivering> delivery = m_pdfDeliveryFactory();
    delivery->pdfItems().clear();
    delivery->clearTempDirectory();
    log(QStringLiteral("exportBatch: batch ") + idText(batchID) + QStringLiteral(" format=") +
        ConversionFormats::apiKey(format) + QStringLiteral(" accepted=%1 deduped=%2").arg(accepted.size()).arg(deduped));

    BatchContext context;
    context.format = format;
    context.config = std::move(config);
    context.delivery = std::move(delivery);
    // This set shrinks as items finish while the total below stays fixed; progress is worked out
    // from the difference.
    context.remainingTaskUids = acceptedUids;
    context.totalTaskCount = static_cast<int>(accepted.size());
    context.batchProgressHandler = batchProgressHandler;
    // Registered before the queue is drained, because the task callbacks find the batch by its id.
    m_batches.insert(batchID, context);

    for (const PdfItem &item : accepted) {
        // The start is announced when an item enters the queue, which can be well before its task
        // begins.
        post(didStartExportPdfOperationNotificationName, item);
        m_queue.append(PendingExport{item, format, batchID, completion, stageHandler, progressHandler});
    }
    if (batchProgressHandler)
        batchProgressHandler(0);
    drainQueue();
}

int PDFExportCoordinator::countTasks(bool conversionSlot) const
{
    int count = 0;
    for (const auto &task : m_tasks) {
        const auto phase = task->phase();
        if (conversionSlot ? holdsConversionSlot(phase) : phase == PDFExportTask::Phase::uploading)
            ++count;
    }
    return count;
}

// Starts queued exports strictly in order until a limit or the stagger interval stops it. It is
// called again after each phase change and each finished task, so a full slot needs no timer.
void PDFExportCoordinator::drainQueue()
{
    // A delayed drain is already set and will look at the whole queue, so starting anything now
    // would break the stagger.
    if (m_pendingDrainWorkItem)
        return;
    while (!m_queue.isEmpty()) {
        const PendingExport &first = m_queue.first();
        // An item that is already uploaded goes straight to conversion and needs a conversion
        // slot; any other item needs an upload slot first.
        const bool conversionSlot = first.pdfItem.state == PdfItemState::uploaded;
        const int limit = conversionSlot ? m_settings.maxConcurrentConversions : m_settings.maxConcurrentUploads;
        if (countTasks(conversionSlot) >= limit)
            return; // the first export waits, and everything behind it
        const double now = Scheduler::current().now();
        const double next = m_lastTaskStartTime + m_settings.startStaggerInterval;
        // With an interval of 0.5, a last start at 10.0 and a clock at 10.2, the next start is due
        // at 10.5 and the drain is put off by 0.3. An interval of 0 turns the stagger off.
        if (m_settings.startStaggerInterval > 0 && next > now) {
            scheduleDrain(next - now);
            return;
        }
        // The entry is copied out and removed before the task starts, so a nested call to
        // drainQueue cannot start it twice. The reference to the first entry is no longer valid
        // after this line.
        const PendingExport pending = m_queue.takeFirst();
        promoteToTask(pending);
    }
}

void PDFExportCoordinator::scheduleDrain(double delay)
{
    if (m_pendingDrainWorkItem)
        return;
    std::weak_ptr<PDFExportCoordinator> weak = weak_from_this();
    m_pendingDrainWorkItem = Scheduler::current().schedule(delay, [weak] {
        if (auto self = weak.lock()) {
            // The token has to be cleared first, or drainQueue would take this drain for one still
            // waiting and return at once.
            self->m_pendingDrainWorkItem.reset();
            self->drainQueue();
        }
    });
}

// Wraps the caller's handlers, creates the task and starts it. The wrappers hold the coordinator
// weakly, so the task and the coordinator do not keep each other alive.
void PDFExportCoordinator::promoteToTask(const PendingExport &pending)
{
    log(QStringLiteral("promoteToTask: ") + pending.pdfItem.fileName + QStringLiteral(" batch=") +
        idText(pending.batchID));
    std::weak_ptr<PDFExportCoordinator> weak = weak_from_this();
    const QUuid uid = pending.pdfItem.uid;
    auto stageHandler = [weak, external = pending.externalStageHandler](const PdfItem &item, PDFExportStage stage) {
        if (external)
            external(withoutDownload(item), stage);
        if (auto self = weak.lock())
            self->post(didUpdateStageExportPdfOperationNotificationName, item, stage);
    };
    // A phase change can free an upload slot, as when a task goes on to polling, so the queue is
    // looked at again after the progress has been reported.
    auto onPhaseTransition = [weak](PDFExportTask &task) {
        auto self = weak.lock();
        if (!self)
            return;
        const auto batch = self->m_taskBatchID.constFind(task.pdfItem().uid);
        if (batch != self->m_taskBatchID.cend())
            self->updateBatchProgress(*batch);
        self->drainQueue();
    };
    // The caller hears of the result before the batch is updated, so the completion of the last
    // item comes before the final progress of 100 and the save. It is called even when the
    // coordinator is gone.
    auto completion = [weak, uid, external = pending.externalCompletion](const PdfItem &item,
                                                                         const std::optional<ApiError> &error) {
        if (external)
            external(withoutDownload(item), error);
        if (auto self = weak.lock())
            self->handleTaskFinished(uid, item, error);
    };
    auto task = std::make_shared<PDFExportTask>(pending.format, pending.pdfItem, m_pdfExportService,
                                                m_settings.pdfPolling, m_settings.conversionPolling,
                                                m_settings.verboseLogging, completion, stageHandler,
                                                pending.externalProgressHandler, onPhaseTransition);
    // Both entries and the start time are set before start, because callbacks from the task look
    // the item up and a nested drain reads the time.
    m_tasks.insert(uid, task);
    m_taskBatchID.insert(uid, pending.batchID);
    m_lastTaskStartTime = Scheduler::current().now();
    task->start();
}

void PDFExportCoordinator::handleTaskFinished(const QUuid &uid, const PdfItem &item,
                                              const std::optional<ApiError> &error)
{
    log(QStringLiteral("handleTaskFinished: ") + item.fileName + QStringLiteral(" state=") +
        pdfItemStateName(item.state) + QStringLiteral(" error=") +
        (error ? localizedDescription(*error) : QStringLiteral("nil")));
    // The task goes first, which frees its slot and keeps the item from counting twice in the
    // progress, once as finished and once by its phase.
    m_tasks.remove(uid);
    const std::optional<QUuid> batchID =
        m_taskBatchID.contains(uid) ? std::optional<QUuid>(m_taskBatchID.take(uid)) : std::nullopt;
    if (batchID && m_batches.contains(*batchID)) {
        BatchContext &context = m_batches[*batchID];
        // A failed item adds no file but still leaves the remaining set below, so one failure does
        // not hold up the rest of the batch.
        if (!error && item.convertedFile) {
            context.delivery->pdfItems().append(item);
            context.delivery->storeConvertedItem(item, context.format);
        }
        context.remainingTaskUids.remove(uid);
        if (!context.remainingTaskUids.isEmpty()) {
            updateBatchProgress(*batchID);
        } else {
            // The batch is taken out of the map before its handlers run, so a handler that calls
            // back in finds it already closed. The reference obtained above must not be used after
            // this.
            const BatchContext done = m_batches.take(*batchID);
            if (done.batchProgressHandler)
                done.batchProgressHandler(100);
            scheduleFlush(done, *batchID);
        }
    } else if (item.convertedFile) {
        PDFFileStorage::discardFile(*item.convertedFile); // its batch is gone
    }
    post(didFinishExportPdfOperationNotificationName, item);
    drainQueue();
}

// Reports finished items plus the partial shares of running ones. Queued items have no task yet
// and add nothing.
void PDFExportCoordinator::updateBatchProgress(const QUuid &batchID)
{
    const auto found = m_batches.constFind(batchID);
    if (found == m_batches.cend() || !found->batchProgressHandler || found->totalTaskCount <= 0)
        return;
    double sum = 0;
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it)
        if (m_taskBatchID.value(it.key()) == batchID)
            sum += phaseWeight(it.value()->phase());
    const double total = found->totalTaskCount;
    // With 4 items, one finished, one downloading (0.66), one polling (0.33) and one queued, this
    // gives (4 - 3 + 0.99) / 4 * 100 = 49.75.
    const double percent = (total - found->remainingTaskUids.size() + sum) / total * 100;
    found->batchProgressHandler(percent);
}

void PDFExportCoordinator::scheduleFlush(const BatchContext &context, const QUuid &batchID)
{
    // Only items with a converted file were added, so an empty list means that no item of the
    // batch succeeded and no save is started.
    if (context.delivery->pdfItems().isEmpty()) {
        log(QStringLiteral("scheduleFlush: batch ") + idText(batchID) + QStringLiteral(" empty — onBatchSaved(nil)"));
        // Nothing of the batch is kept: its temporary folder goes too.
        context.delivery->clearTempDirectory();
        if (context.config.onBatchSaved)
            context.config.onBatchSaved(PDFDeliveryOutcome::nothingToSave());
        return;
    }
    // Recorded before the flush starts or is scheduled, so cancelAll can reach the batch during
    // the wait as well as during the save.
    m_savingBatches.insert(batchID, context);
    if (m_settings.flushDelay <= 0) {
        log(QStringLiteral("scheduleFlush: batch ") + idText(batchID) + QStringLiteral(" synchronous (flushDelay=0)"));
        flushBatch(context, batchID);
        return;
    }
    log(QStringLiteral("scheduleFlush: batch ") + idText(batchID) + QStringLiteral(" deferred by ") +
        QString::number(m_settings.flushDelay) + QStringLiteral("s"));
    std::weak_ptr<PDFExportCoordinator> weak = weak_from_this();
    // The block carries its own copy of the context, since the batch has already left m_batches.
    m_pendingFlushes.insert(batchID, Scheduler::current().schedule(m_settings.flushDelay, [weak, batchID, context] {
        auto self = weak.lock();
        if (!self)
            return;
        self->log(QStringLiteral("scheduleFlush: batch ") + idText(batchID) +
                  QStringLiteral(" deferred work item fired"));
        // Once this entry is gone, cancelAll treats the save as running and leaves the outcome to
        // the delivery.
        self->m_pendingFlushes.remove(batchID);
        self->flushBatch(context, batchID);
    }));
}

void PDFExportCoordinator::flushBatch(const BatchContext &context, const QUuid &batchID)
{
    log(QStringLiteral("flushBatch: invoking saveToDisk for format=") + ConversionFormats::apiKey(context.format));
    if (context.config.onWillOpenSavePanel)
        context.config.onWillOpenSavePanel();
    std::weak_ptr<PDFExportCoordinator> weak = weak_from_this();
    auto delivery = context.delivery; // kept alive until the save has ended
    // The flag is shared because copies of the completion must all see that an outcome has been
    // given.
    auto reported = std::make_shared<bool>(false);
    // The caller's callbacks are copied in and run even if the coordinator has gone; only its own
    // bookkeeping is skipped then. The close of the save panel is reported before the outcome.
    auto completion = [weak, delivery, batchID, reported, config = context.config](const PDFDeliveryOutcome &outcome) {
        if (std::exchange(*reported, true))
            return; // one outcome per batch
        if (auto self = weak.lock()) {
            self->log(QStringLiteral("flushBatch: saveToDisk completion url=") +
                      (outcome.kind == PDFDeliveryOutcome::Kind::saved ? outcome.folder : QStringLiteral("nil")));
            self->m_savingBatches.remove(batchID);
        }
        if (config.onDidCloseSavePanel)
            config.onDidCloseSavePanel();
        if (config.onBatchSaved)
            config.onBatchSaved(outcome);
    };
    PDFExportDelivering::SaveProgress progress;
    if (context.config.onSaveProgress)
        progress = context.config.onSaveProgress;
    delivery->saveToDisk(context.config.destination, context.format, completion, progress);
}

// Stops queued, running and saving work. Each collection is emptied before its callbacks run, so a
// callback that calls back in does not meet entries that are being cancelled.
void PDFExportCoordinator::cancelAll()
{
    log(QStringLiteral("cancelAll: queued=%1 tasks=%2 batches=%3 pendingFlushes=%4")
            .arg(m_queue.size())
            .arg(m_tasks.size())
            .arg(m_batches.size())
            .arg(m_pendingFlushes.size()));
    // A callback below may release the last outside reference; this one keeps the object alive
    // until the method returns.
    auto keepAlive = shared_from_this();
    const QList<PendingExport> dropped = std::exchange(m_queue, {});
    for (const PendingExport &pending : dropped)
        post(didFinishExportPdfOperationNotificationName, pending.pdfItem);

    // The batches and the uid map are cleared before the tasks are cancelled. A task that ends
    // from here on finds no batch, so a file it brings is discarded and no save is started.
    const QHash<QUuid, BatchContext> batches = std::exchange(m_batches, {});
    m_taskBatchID.clear();
    for (const BatchContext &context : batches) {
        context.delivery->pdfItems().clear();
        context.delivery->clearTempDirectory();
        if (context.config.onBatchSaved)
            context.config.onBatchSaved(PDFDeliveryOutcome::cancelled());
    }
    // A save that waits or runs (an open panel, an archive being written)
    // writes nothing now; its delivery reports "cancelled" when it ends,
    // and a save still waiting for its flush reports it here.
    Scheduler &scheduler = Scheduler::current();
    const QHash<QUuid, BatchContext> saving = std::exchange(m_savingBatches, {});
    for (auto it = saving.cbegin(); it != saving.cend(); ++it) {
        it->delivery->pdfItems().clear();
        it->delivery->clearTempDirectory();
        // A waiting flush means saveToDisk was never called, so no completion would come from the
        // delivery and the outcome has to be given here.
        if (const auto token = m_pendingFlushes.constFind(it.key()); token != m_pendingFlushes.cend()) {
            scheduler.cancel(*token);
            if (it->config.onBatchSaved)
                it->config.onBatchSaved(PDFDeliveryOutcome::cancelled());
        }
    }

    // This is a copy of the list, because a cancelled task may report back and be removed from
    // m_tasks during the loop.
    const auto tasks = m_tasks.values();
    for (const auto &task : tasks)
        if (!task->hasFinished())
            task->cancel();

    for (const Scheduler::Token token : std::as_const(m_pendingFlushes))
        scheduler.cancel(token);
    m_pendingFlushes.clear();
    if (m_pendingDrainWorkItem)
        scheduler.cancel(*m_pendingDrainWorkItem);
    // Without this reset drainQueue would go on waiting for the cancelled drain, and later batches
    // would never start.
    m_pendingDrainWorkItem.reset();
}

} // namespace vtt

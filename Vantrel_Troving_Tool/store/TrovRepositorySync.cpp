// TrovRepository: the synchronisation's local side (TrovRemoteDataSourceDelegate).
#include "store/TrovRepository.h"

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "store/SaveBackgroundQueue.h"

namespace vtt {

namespace {

void logSyncSide(const QString &message)
{
    AppLogger::log(message, AppLogger::SYNCHRONIZATION);
}

// The four result lists of one download's save.
struct SaveResults {
    QList<Trov> all, inserted, updated, deleted;
};

// A downloaded item to report, and where its result is in the merged batch.
struct SaveEntry {
    Trov trov;
    qsizetype batchIndex; // -1: counted as processed without a merge
};

// Appends every item to the lists its result names, and to the all list.
void recordSaveResults(SaveResults &results, const std::vector<SaveEntry> &entries,
                       const std::vector<TrovMergeResult> &merged)
{
    for (const SaveEntry &entry : entries) {
        const TrovMergeResult result = entry.batchIndex >= 0 && std::size_t(entry.batchIndex) < merged.size()
            ? merged[std::size_t(entry.batchIndex)]
            : TrovMergeResult{};
        if (result.created)
            results.inserted.append(entry.trov);
        if (result.updated)
            results.updated.append(entry.trov);
        if (result.deleted)
            results.deleted.append(entry.trov);
        results.all.append(entry.trov);
    }
}

// On the main queue once the download's items are recorded.
void finishSavingFetchedTrovs(const SaveResults &results, bool initialLoad, qsizetype handedIn,
                              const TrovRemoteDataSourceDelegate::SaveCompletion &completion)
{
    // Only new items change the count: a page of items listed again
    // unchanged (each download lists the newest second again) neither
    // rewrites it nor tells the windows.
    if (!initialLoad && !results.inserted.isEmpty()) {
        ApplicationController::setNewUnpresentedTrovsCount(
            results.inserted.size() + UserDefaults::standard().integer(DefaultsKey::newUnpresentedTrovsKey));
    }
    completion(results.all, results.inserted, results.updated, results.deleted, results.all.size() == handedIn);
}

} // namespace

// --- the synchronisation's local side ----------------------------------------------------------------

void TrovRepository::syncDidStart()
{
    TrovSyncProgress::syncDidStart();
}

void TrovRepository::trovDeletionDidFinish(const Trov &trov, const std::optional<TrovApiError> &error,
                                           std::function<void()> completion)
{
    if (error) {
        handleTrovSyncError(*error, trov, TrovSyncFailureKind::remove, std::move(completion));
        return;
    }
    TrovLocalDataSource *local = m_localDataSource.get();
    if (!performOnPrimary([local, trov, completion] { local->deleteTrov(trov, [completion](const Trov &) { completion(); }); }))
        completion();
}

void TrovRepository::handleTrovSyncError(const TrovApiError &error, const Trov &trov, TrovSyncFailureKind kind,
                                         std::function<void()> completion)
{
    m_failureHandler->handleTrovSyncError(error, trov, kind, std::move(completion));
}

void TrovRepository::trovCreationDidFinish(TrovTimeline timeline, const Trov &cloudTrov, const Trov &localTrov,
                                           std::function<void()> completion)
{
    timeline.trovRenderCompletedTime = mediaTime();
    VantrelAnalytics::shared()->trackCreateTrov(timeline, cloudTrov);
    TrovLocalDataSource *local = m_localDataSource.get();
    auto done = [completion](const std::optional<Trov> &replaced) {
        if (replaced)
            logSyncSide(QStringLiteral("Succesfully updated trov localy ") + replaced->id);
        completion();
    };
    if (!performOnPrimary([local, localTrov, cloudTrov, done] { local->replaceWithCloudTrov(localTrov, cloudTrov, nullptr, done); }))
        completion();
}

void TrovRepository::ocrFeedbackUploadDidFinish(const OCRFeedback &feedback, const std::optional<TrovApiError> &error,
                                                std::function<void()> completion)
{
    if (error) {
        handleOCRFeedbackSyncError(*error, feedback, std::move(completion));
        return;
    }
    TrovLocalDataSource *local = m_localDataSource.get();
    if (!performOnPrimary([local, feedback, completion] {
            local->setOCRFeedbackSynchronized(feedback, true, nullptr, [completion](const OCRFeedback &) { completion(); });
        }))
        completion();
}

void TrovRepository::handleOCRFeedbackSyncError(const TrovApiError &error, const OCRFeedback &feedback,
                                                std::function<void()> completion)
{
    m_failureHandler->handleOCRFeedbackSyncError(error, feedback, std::move(completion));
}

void TrovRepository::saveFetchedTrovs(QList<Trov> trovs, bool initialLoad, std::optional<qint64> remainingTrovs,
                                      std::optional<QDateTime> listedUpTo, SaveCompletion completion)
{
    MainQueue::async([remainingTrovs] { updateRemainingTrovs(remainingTrovs); });
    if (trovs.isEmpty()) {
        MainQueue::async([completion] { completion({}, {}, {}, {}, true); });
        return;
    }

    // The items to report, in the order handed in; those to merge go into
    // one batch on the save queue, the others (the local data is being
    // cleared) count as processed with nothing written.
    auto entries = std::make_shared<std::vector<SaveEntry>>();
    entries->reserve(std::size_t(trovs.size()));
    QList<Trov> batch;
    SaveBackgroundQueue &saveQueue = m_localDataSource->saveInBackgroundQueue();
    for (const Trov &trov : trovs) {
        if (trov.status() == PdfStatus::pending && !initialLoad) {
            logSyncSide(QStringLiteral("found pending trov"));
            continue;
        }
        if (saveQueue.isCanceling) {
            entries->push_back({trov, -1});
            continue;
        }
        entries->push_back({trov, batch.size()});
        batch.append(trov);
    }

    // The lists are filled from the batch's one report (on the main queue,
    // or on the cancelling thread when a cancel reported first) in one
    // barrier block on the repository's own queue, then handed on on the
    // main queue.
    const qsizetype handedIn = trovs.size();
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    auto record = [weakSelf, entries, initialLoad, handedIn, completion](const std::vector<TrovMergeResult> &merged) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->serialQueue().asyncBarrier([entries, merged, initialLoad, handedIn, completion] {
            auto results = std::make_shared<SaveResults>();
            recordSaveResults(*results, *entries, merged);
            MainQueue::async([results, initialLoad, handedIn, completion] {
                finishSavingFetchedTrovs(*results, initialLoad, handedIn, completion);
            });
        });
    };
    if (batch.isEmpty()) {
        record({});
        return;
    }
    auto operation =
        std::make_shared<SaveBackgroundBatchOperation>(m_localDataSource->syncContext(), batch, record, listedUpTo);
    saveQueue.serialOperationsQueue().syncBarrier([&saveQueue, operation] { saveQueue.addOperation(operation); });
}

void TrovRepository::syncDidFinishPage(const std::optional<TrovApiError> &error, const QList<Trov> &processed)
{
    TrovSyncProgress::syncDidFinishPage(error, processed, errorHandler.lock().get());
}

void TrovRepository::syncDidFinish(const std::optional<TrovApiError> &error)
{
    TrovSyncProgress::syncDidFinish(error, errorHandler.lock().get());
}

void TrovRepository::updateRemainingTrovs(std::optional<qint64> count)
{
    const auto session = UserSession::current();
    if (!session)
        return;
    UserSession::Info info = session->userInfo().value_or(UserSession::Info{});
    info.remainingTrovs = count;
    session->updateUserInfo(info);
}

} // namespace vtt

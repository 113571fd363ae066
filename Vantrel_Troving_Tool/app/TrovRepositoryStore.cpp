/*
 * Adapts the item repository to the store interface that the signed-in flow works with. Most calls
 * go straight through with their callbacks moved along; the rest narrow the repository's callback
 * to what the interface promises, turn its typed errors into the general error value, or reach the
 * remote data source behind it. The store keeps no state besides the repository pointer, so
 * results and their timing are the repository's own.
 */
#include "app/TrovRepositoryStore.h"

#include "foundation/RecognitionErrorValue.h"
#include "store/TrovRepository.h"

namespace vtt {

std::shared_ptr<TrovRepositoryStore> TrovRepositoryStore::shared()
{
    // Made on the first call and kept for the process; C++ guarantees that a local static is
    // initialized once even if several threads arrive together.
    static const auto store = std::make_shared<TrovRepositoryStore>(TrovRepository::shared());
    return store;
}

TrovRepositoryStore::TrovRepositoryStore(std::shared_ptr<TrovRepository> repository)
    : m_repository(std::move(repository))
{
}

TrovRepositoryStore::~TrovRepositoryStore() = default;

// Only a weak reference is handed over, so the caller must keep the handler alive for as long as
// errors are to reach it.
void TrovRepositoryStore::setErrorHandler(std::weak_ptr<ErrorHandling> handler)
{
    m_repository->errorHandler = std::move(handler);
}

void TrovRepositoryStore::setSyncingUIDelegate(std::weak_ptr<TrovUISyncingDelegate> delegate)
{
    m_repository->syncingUIDelegate = std::move(delegate);
}

void TrovRepositoryStore::createTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                                     std::function<void(bool stored)> completion)
{
    // The repository takes a nullable pointer, so an empty optional becomes null. The pointer
    // borrows the caller's drawing; nothing here copies it or extends its life. Of the callback's
    // four arguments only the stored flag is passed on, and an empty completion is allowed.
    m_repository->createTrov(trov, drawing ? &*drawing : nullptr,
                             [completion = std::move(completion)](const Trov &, bool stored, bool, bool) {
                                 if (completion)
                                     completion(stored);
                             });
}

void TrovRepositoryStore::updateTrov(const Trov &trov)
{
    m_repository->updateTrov(trov);
}

void TrovRepositoryStore::addOCRFeedback(const Trov &trov)
{
    m_repository->addOCRFeedback(trov);
}

void TrovRepositoryStore::loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion)
{
    m_repository->loadOriginImage(trov, std::move(completion));
}

void TrovRepositoryStore::historyPosition(const Trov &trov,
                                          std::function<void(const std::optional<HistoryPosition> &)> completion)
{
    // The interface allows for a missing position, but this store passes a value whenever it
    // answers. Unlike in createTrov(), completion is called without a test and must not be empty.
    m_repository->historyPosition(trov, [completion = std::move(completion)](const Trov &,
                                                                             const HistoryPosition &position) {
        completion(position);
    });
}

void TrovRepositoryStore::placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion)
{
    m_repository->placeAmongStored(trov, std::move(completion));
}

std::optional<QString> TrovRepositoryStore::savePendingChanges()
{
    return m_repository->savePendingChanges();
}

void TrovRepositoryStore::adjacentTrov(const Trov &trov, Direction direction, bool toEnd,
                                       std::function<void(const Trov &, const HistoryPosition &)> completion)
{
    m_repository->adjacentTrov(trov, direction, toEnd, std::move(completion));
}

void TrovRepositoryStore::removeTrov(const Trov &trov)
{
    m_repository->removeTrov(trov);
}

void TrovRepositoryStore::loadNextPage(std::function<void()> completion)
{
    m_repository->loadNextPage(std::move(completion));
}

void TrovRepositoryStore::deleteAllTrovs(std::function<void(const std::optional<Error> &)> completion)
{
    m_repository->deleteAllTrovs([completion = std::move(completion)](const std::optional<TrovApiError> &error) {
        // An empty optional means success and is passed on as one. Otherwise the visit converts
        // whichever typed error the variant holds to RecognitionError, so that a single toError()
        // call serves them all.
        if (completion) {
            if (!error) {
                completion(std::nullopt);
                return;
            }
            // The value the error handler reads back into the typed error.
            completion(toError(std::visit([](const auto &typed) -> RecognitionError { return typed; }, *error)));
        }
    });
}

void TrovRepositoryStore::requestSyncSoon()
{
    m_repository->requestSyncSoon();
}

// Acts on the remote data source, not on the repository itself; resumeSync() starts the same
// source again.
void TrovRepositoryStore::pauseSync()
{
    m_repository->remoteDataSource().pauseUpdates();
}

void TrovRepositoryStore::resumeSync()
{
    m_repository->remoteDataSource().startUpdates();
}

void TrovRepositoryStore::countUnsentTrovs(std::function<void(qint64)> completion)
{
    m_repository->countNotUploadedTrovs(std::move(completion));
}

void TrovRepositoryStore::removeAllLocalData(std::function<void()> completion)
{
    m_repository->removeAllLocalData(std::move(completion));
}

void TrovRepositoryStore::removeAllLocalDataKeeping(const QString &email,
                                                   std::function<void(const KeptChangesOutcome &)> completion)
{
    m_repository->removeAllLocalDataKeeping(email, std::move(completion));
}

void TrovRepositoryStore::clearUnfinishedSignOut(const QString &email, bool keepsChanges,
                                                 std::function<void(const KeptChangesOutcome &)> completion)
{
    // Both branches pass StoredSession::keep, which the two plain removal methods above leave to
    // the repository's default. Keep the argument in step in both when changing either.
    if (keepsChanges) {
        m_repository->removeAllLocalDataKeeping(email, std::move(completion), TrovRepository::StoredSession::keep);
        return;
    }
    // This removal reports no outcome, so a default-constructed one stands in and the caller gets
    // the same callback form on both paths.
    m_repository->removeAllLocalData(
        [completion = std::move(completion)] {
            if (completion)
                completion(KeptChangesOutcome{});
        },
        TrovRepository::StoredSession::keep);
}

void TrovRepositoryStore::restoreKeptChanges(const QString &email, std::function<void()> completion)
{
    // The outcome of the restore is dropped: the interface tells the caller only that it has
    // finished.
    m_repository->restoreKeptChanges(email, [completion = std::move(completion)](const KeptChangesOutcome &) {
        if (completion)
            completion();
    });
}

std::optional<QString> TrovRepositoryStore::discardKeptChanges(const QString &email, ConfirmedLoss loss)
{
    return m_repository->discardKeptChanges(email, loss);
}

} // namespace vtt

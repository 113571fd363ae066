/*
 * Joins the local store, the image files, the synchronisation driver and the search behind one
 * object. A change by the user is written on the store's primary context first; the write's
 * callback reports a failure, answers the caller and then starts synchronisation again. Callbacks
 * hold the repository weakly, so a late one finds it gone instead of keeping it alive. Search hits
 * live in a list of their own beside the store, and an item's isSearched flag decides which of the
 * two a call works on. The shared instance is guarded by a mutex, while the search state has no
 * lock of its own.
 */
#include "store/TrovRepository.h"

#include <QSet>
#include <algorithm>
#include <mutex>

#include "analytics/VantrelAnalytics.h"
#include "contracts/ErrorHandling.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "platform/persistence/PersistenceError.h"
#include "store/CoreDataStack.h"
#include "store/SaveBackgroundQueue.h"
#include "store/TrovSyncPassRunner.h"

namespace vtt {

namespace {

// By the contract of fetchRepeatedly the wait doubles with each attempt: 0.2 s, 0.4 s, 0.8 s and
// so on up to 102.4 s before the tenth. A pending item can thus hold synchronisation back for
// about 204.6 s, plus the time of the requests.
constexpr double kPendingConfirmationDelay = 0.2;
constexpr int kPendingConfirmationAttempts = 10;
constexpr double kSyncSoonDelay = 0.5;
// The delete-all's local cut-off: this long after the newest change the
// synchronisation downloaded.
constexpr double kDeleteAllCutOffAfterNewest = 1.0;

// A local static is built at its first use, so the mutex exists even when another static's
// initialiser asks for the repository.
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TrovRepository> &sharedSlot()
{
    static std::shared_ptr<TrovRepository> repository;
    return repository;
}

bool defaultHasSession()
{
    return UserSession::current() != nullptr;
}

// A history position from an index in a list of `count` entries.
HistoryPosition positionAt(qsizetype index, qsizetype count)
{
    // With five entries, index 1 gives 1 forward and 3 backward; the two numbers add up to count -
    // 1. Forward therefore leads towards the start of the list and backward towards its end.
    return {{Direction::forward, index}, {Direction::backward, count - index - 1}};
}

// Compares whole items with ==. An item that is not in the list gets index 0, the same answer as
// for the first entry, so the result cannot be used to test whether the item is there.
qsizetype indexOf(const QList<Trov> &trovs, const Trov &trov)
{
    const auto found = std::find(trovs.begin(), trovs.end(), trov);
    return found == trovs.end() ? 0 : qsizetype(found - trovs.begin());
}

// The error the person is told of when a change of theirs was not written.
Error localWriteError(const CoreDataStack::SaveOutcome &outcome, bool newItem)
{
    const Error cause = outcome.error.value_or(Error{});
    QString text = (newItem ? QStringLiteral("The new item could not be saved: ")
                            : QStringLiteral("Your change could not be saved: "))
        + localWriteReason(cause) + QLatin1Char('.');
    // The pending state is tested first, so the text never says of one write both that the change
    // is kept and that kept changes are lost.
    if (outcome.state == CoreDataStack::SaveOutcome::State::pending)
        text += QStringLiteral(" It is kept while the application runs and saved as soon as the disk takes it.");
    else if (outcome.keptChangesLost)
        text += QStringLiteral(" The changes kept until the disk takes them are lost too.");
    // lostPendingChangesError uses the same domain and code, so a handler that must tell failures
    // apart has to read the underlying domain and code stored here.
    return Error{QStringLiteral("com.vantrel.localstorage"), 2, text,
                 {{QStringLiteral("underlying_domain"), cause.domain}, {QStringLiteral("underlying_code"), cause.code}}};
}

// The error the person is told of when what a full disk had kept unwritten
// failed for another reason at its next save and was rolled back.
Error lostPendingChangesError(const Error &cause)
{
    // Unlike localWriteError this is not about the change just made but about earlier ones, of
    // which the person was told that they were kept.
    return Error{QStringLiteral("com.vantrel.localstorage"), 2,
                 QStringLiteral("The changes kept until the disk takes them could not be saved: ")
                     + localWriteReason(cause) + QStringLiteral(". They are lost."),
                 {{QStringLiteral("underlying_domain"), cause.domain}, {QStringLiteral("underlying_code"), cause.code}}};
}

} // namespace

// Gives a clause without capital or full stop, because the error texts put it in the middle of a
// sentence and add the stop themselves. A new reason has to fit after "could not be saved: ".
QString localWriteReason(const Error &error)
{
    using persistence::PersistenceErrorCode;
    // The code is read as a PersistenceErrorCode only within its own domain; the same number from
    // another domain would mean something else and gets the general reason.
    if (error.domain == persistence::kPersistenceErrorDomain) {
        switch (PersistenceErrorCode(error.code)) {
        case PersistenceErrorCode::DiskFull: return QStringLiteral("the disk is full");
        case PersistenceErrorCode::IOError: return QStringLiteral("the disk could not be written");
        case PersistenceErrorCode::ReadOnly: return QStringLiteral("the local store cannot be written");
        case PersistenceErrorCode::StoreNotAttached: return QStringLiteral("the local store is not open");
        default: break;
        }
    }
    return QStringLiteral("the local store refused it");
}

// --- the one instance --------------------------------------------------------------

std::shared_ptr<TrovRepository> TrovRepository::shared()
{
    // The lock is held while create() runs, so two threads that ask at once get the same
    // repository. The mutex is not recursive: nothing that create() reaches on this thread may
    // call shared() or setShared(), or the thread blocks itself.
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = create();
    return slot;
}

void TrovRepository::setShared(std::shared_ptr<TrovRepository> repository)
{
    // An empty pointer clears the slot, and the next shared() builds a new repository. If the slot
    // held the last reference, the old repository is destroyed here while the lock is still held,
    // so its destructor must not ask for the shared one.
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(repository);
}

std::shared_ptr<TrovRepository> TrovRepository::create()
{
    return create(Components{});
}

std::shared_ptr<TrovRepository> TrovRepository::create(Components components)
{
    // The delegates are set after construction because they are weak pointers to the repository,
    // which exist only once a shared_ptr owns it; inside the constructor weak_from_this() would
    // still be empty.
    auto repository = std::make_shared<TrovRepository>(PrivateTag{}, std::move(components));
    repository->m_remoteDataSource->setDelegate(repository);
    repository->m_trovsObserver->setDelegate(repository);
    // Observation starts on the primary context. The block holds the observer weakly, so a
    // repository released before the block runs is not kept alive by it; without a primary context
    // observation does not start.
    const std::weak_ptr<TrovsObserver> observer = repository->m_trovsObserver;
    repository->performOnPrimary([observer] {
        if (const auto strong = observer.lock())
            strong->startObserving();
    });
    return repository;
}

TrovRepository::TrovRepository(PrivateTag, Components components)
    : m_components(std::move(components)),
      m_serialQueue(std::make_unique<DispatchQueue>(QStringLiteral("com.troving-tool.repository.queue")))
{
    // Must be filled in before the pass runner is built below, which is handed this function.
    if (!m_components.hasSession)
        m_components.hasSession = defaultHasSession;
    CoreDataStack &stack = m_components.stack ? *m_components.stack : CoreDataStack::shared();
    // The order of construction matters: the observer needs the local data source's primary
    // context, and the pass runner is given references to the local and the image data source, so
    // both must exist before it.
    m_localDataSource = std::make_unique<TrovLocalDataSource>(stack);
    m_imageDataSource = std::make_unique<ImageDataSource>(m_components.imageSession);
    m_trovsObserver = TrovsObserver::create(m_localDataSource->primaryContext());
    auto remoteApiService = m_components.remoteApiService ? m_components.remoteApiService
                                                           : std::make_shared<TrovRemoteApiService>();
    m_remoteDataSource = std::make_unique<TrovRemoteDataSource>(
        std::move(remoteApiService),
        std::make_unique<TrovSyncPassRunner>(*m_localDataSource, *m_imageDataSource, m_components.hasSession));

    TrovLocalDataSource *local = m_localDataSource.get();
    // The pass that waits for `done` goes on only when it is called. performOnPrimary drops its
    // block when there is no primary context, so in that case `done` is called at once, and it
    // comes once either way.
    auto removeTrov = [this, local](const Trov &trov, std::function<void()> done) {
        if (!performOnPrimary([local, trov, done] {
                local->deleteTrov(trov, [done](const Trov &) { done(); });
            }))
            done();
    };
    auto removeFeedback = [this, local](const OCRFeedback &feedback, std::function<void()> done) {
        if (!performOnPrimary([local, feedback, done] {
                local->deleteOCRFeedback(feedback, [done](const OCRFeedback &) { done(); });
            }))
            done();
    };
    // The failure handler gets the two removals as functions and so needs no knowledge of contexts
    // or of the local data source.
    m_failureHandler = std::make_unique<TrovSyncFailureHandler>(removeTrov, removeFeedback);
}

// The driver owns the pass runner, which refers to the local and the image data source. Resetting
// it here keeps the order of destruction right whatever the order in which the members are
// declared.
TrovRepository::~TrovRepository()
{
    // The driver goes first: no pass may outlive the store it works on.
    m_remoteDataSource.reset();
}

// --- helpers -------------------------------------------------------------------------

void TrovRepository::startUpdates()
{
    m_remoteDataSource->startUpdates();
}

void TrovRepository::pauseUpdates()
{
    m_remoteDataSource->pauseUpdates();
}

bool TrovRepository::hasPrimaryContext() const
{
    return m_localDataSource->primaryContext() != nullptr;
}

// False means that there is no primary context and the block was dropped, together with the
// completion it holds; a caller that owes an answer must check the result and give it itself. True
// says only that the block was handed to the context.
bool TrovRepository::performOnPrimary(std::function<void()> block) const
{
    const auto &context = m_localDataSource->primaryContext();
    if (!context)
        return false;
    context->perform(std::move(block));
    return true;
}

// --- the user's items ------------------------------------------------------------------

void TrovRepository::createTrov(const Trov &trov, const DrawnStackV3 *strokes, CreateCompletion completion)
{
    // Ends a running pass, so that none works on the store while the new item is being written.
    // Updates start again in the write's callback or, for a pending item, when confirmPendingTrov
    // has its answer.
    pauseUpdates();
    m_imageDataSource->saveImages(trov);
    // The strokes are copied: the store writes them later, on its own queue.
    std::shared_ptr<DrawnStackV3> drawing = strokes ? std::make_shared<DrawnStackV3>(*strokes) : nullptr;
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, drawing, weakSelf, completion = std::move(completion)]() mutable {
        // The callback captures the drawing as well: the store gets only a raw pointer, and this
        // shared copy keeps the strokes alive until the write has been answered.
        local->createTrov(trov, drawing.get(), [trov, drawing, weakSelf, completion = std::move(completion)](
                                                   const CoreDataStack::SaveOutcome &outcome) {
            const auto self = weakSelf.lock();
            if (self)
                self->reportLocalWrite(outcome, true);
            // Called even when the repository is gone, since the outcome and the item are all it
            // needs. It comes after the error report and before updates start again.
            if (completion)
                completion(trov, outcome.isSaved(), false, false);
            if (!self)
                return;
            // A pending item is first looked up at the service; with updates started at once, a
            // pass could meet the item before its completed copy has replaced it.
            if (trov.status() == PdfStatus::pending)
                self->confirmPendingTrov(trov);
            else
                self->startUpdates();
        });
    });
}

void TrovRepository::confirmPendingTrov(const Trov &trov)
{
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    // With `store` false the reads are not cancelled by pauseUpdates, so a pause in the meantime
    // does not take away the answer that starts updates again.
    m_remoteDataSource->fetchRepeatedly(
        trov, 1, kPendingConfirmationDelay, kPendingConfirmationDelay, kPendingConfirmationAttempts, false,
        [weakSelf, trov](const Trov &fetched, const std::optional<TrovApiError> &) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // The status decides, not the error: when the attempts run out the completion still
            // brings the item it started with, which is not completed, and the stored item is left
            // as it is.
            if (fetched.status() == PdfStatus::completed) {
                TrovLocalDataSource *local = self->m_localDataSource.get();
                self->performOnPrimary([local, trov, fetched] { local->replaceWithCloudTrov(trov, fetched, nullptr, {}); });
            }
            // Runs for completed and uncompleted items alike, as createTrov left synchronisation
            // paused. The replacement has been handed to the context before this.
            self->startUpdates();
        });
}

void TrovRepository::updateTrov(const Trov &trov, ItemCompletion completion)
{
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    // The callback receives the copy the store holds after the write. When the write was discarded
    // that is the state before the edit, and it is this copy that goes to the completion.
    performOnPrimary([local, trov, weakSelf, completion = std::move(completion)] {
        local->updateTrov(trov, [weakSelf, completion](const Trov &kept, const CoreDataStack::SaveOutcome &outcome) {
            const auto self = weakSelf.lock();
            if (self) {
                self->reportLocalWrite(outcome, false);
                if (outcome.state == CoreDataStack::SaveOutcome::State::discarded) {
                    // The windows that show the edit go back to what is stored.
                    self->replaceSearchedTrov(kept);
                    postTrovsDidChangeNotification({}, {kept}, {}, false);
                }
            }
            if (completion)
                completion(kept);
            if (self)
                self->startUpdates();
        });
    });
    // The search list takes the edit without waiting for the store; a discarded write puts the
    // kept copy back through the same function.
    replaceSearchedTrov(trov);
}

// Does nothing for an item that is not a search hit or is no longer in the list. Entries are
// matched by id alone and replaced in place, so the order of the hits stays.
void TrovRepository::replaceSearchedTrov(const Trov &trov)
{
    if (!trov.isSearched)
        return;
    const auto found = std::find_if(m_searchedTrovs.begin(), m_searchedTrovs.end(),
                                    [&trov](const Trov &entry) { return entry.id == trov.id; });
    if (found != m_searchedTrovs.end())
        *found = trov;
}

void TrovRepository::reportLocalWrite(const CoreDataStack::SaveOutcome &outcome, bool newItem) const
{
    // Whatever is not saved is reported, a change kept for a full disk included; localWriteError
    // words the two cases differently. The log line is written even when no error handler is set.
    if (outcome.isSaved())
        return;
    const Error error = localWriteError(outcome, newItem);
    AppLogger::log(error.description, AppLogger::TROV_STORAGE);
    if (const auto handler = errorHandler.lock())
        handler->handleError(error, false, RecognitionOperationTag::regular);
}

// Reached in two ways: from the synchronisation driver when a pass's save fails, and from
// savePendingChanges below.
void TrovRepository::pendingChangesWereLost(const Error &cause)
{
    const Error error = lostPendingChangesError(cause);
    AppLogger::log(error.description, AppLogger::TROV_STORAGE);
    if (const auto handler = errorHandler.lock())
        handler->handleError(error, false, RecognitionOperationTag::regular);
}

void TrovRepository::addOCRFeedback(const Trov &trov)
{
    // Without feedback there is nothing to write, but synchronisation is still started. The check
    // also covers the dereference in the block below, which works on a copy of this same item.
    if (!trov.ocrFeedback) {
        startUpdates();
        return;
    }
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, weakSelf] {
        local->addOCRFeedback(trov, *trov.ocrFeedback, [weakSelf](const Trov &, const CoreDataStack::SaveOutcome &outcome) {
            if (const auto self = weakSelf.lock()) {
                self->reportLocalWrite(outcome, false);
                self->startUpdates();
            }
        });
    });
}

void TrovRepository::removeTrov(const Trov &trov)
{
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, weakSelf] {
        local->removeTrov(trov, [weakSelf, trov](const Trov &, const CoreDataStack::SaveOutcome &outcome) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            self->reportLocalWrite(outcome, false);
            // A removal rolled back leaves the item where it was.
            if (outcome.state == CoreDataStack::SaveOutcome::State::discarded)
                return;
            // Images go only after the store has taken the removal. Deleted earlier, they would be
            // missing from an item that a rolled-back removal leaves in place. A removal that
            // waits for the disk counts as taken here.
            self->m_imageDataSource->deleteImages(trov);
            if (!trov.isSearched)
                return;
            // The observer's change callback does not touch the search list, so a removed hit has
            // to be taken out here, and a notification of its own tells the search views.
            self->m_searchedTrovs.removeIf([&trov](const Trov &entry) { return entry.id == trov.id; });
            NotificationCenter::defaultCenter().post(
                didDeleteSearchedTrovNotificationName, {},
                QVariantMap{{QStringLiteral("query"), trov.searchQuery.value_or(QString())},
                            {QStringLiteral("trov"), QVariant::fromValue(trov)}});
        });
    });
}

void TrovRepository::loadNextPage(std::function<void()> completion)
{
    // Only one page is loaded at a time: a call that comes during a load hands its completion to
    // the observer instead of enlarging the page again.
    if (m_trovsObserver->isUpdatingPageSize) {
        m_trovsObserver->notifyPageLoaded(std::move(completion));
        return;
    }
    // Set before the block is queued, so that a second call made before the block runs is already
    // caught by the test above. This function does not clear the flag; that is left to the
    // observer.
    m_trovsObserver->isUpdatingPageSize = true;
    const std::weak_ptr<TrovsObserver> observer = m_trovsObserver;
    if (!performOnPrimary([observer, completion]() mutable {
            if (const auto strong = observer.lock())
                strong->loadNextPage(std::move(completion));
        }))
        m_trovsObserver->notifyPageLoaded({});
}

void TrovRepository::requestSyncSoon()
{
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    // Calls are not merged: three within the half second lead to three calls of startUpdates.
    MainQueue::asyncAfter(kSyncSoonDelay, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->startUpdates();
    });
}

void TrovRepository::removeAllLocalData(std::function<void()> completion, StoredSession session)
{
    // A pass running on could store downloaded items again while the store is being emptied.
    // Nothing here starts updates afterwards; that is up to the caller.
    pauseUpdates();
    // What the store refused to take back is the account's no more: its
    // kept copy stays for its next sign-in, unless a question the person
    // confirmed lost it (discardKeptChanges, which the caller asks first).
    m_keptChangesToRestore.reset();
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    m_localDataSource->removeAllTrovs([weakSelf, session, completion = std::move(completion)] {
        if (const auto self = weakSelf.lock()) {
            const std::weak_ptr<TrovsObserver> observer = self->m_trovsObserver;
            // Observation is started anew because the items the observer had been following are
            // gone.
            self->performOnPrimary([observer] {
                if (const auto strong = observer.lock())
                    strong->startObserving();
            });
            self->m_imageDataSource->removeAllImages();
        }
        // The defaults are reset only once the items have been removed. This and the completion
        // need no repository, so they run even when it was released in the meantime.
        if (session == StoredSession::keep)
            ApplicationController::resetUserDefaultsKeepingSession();
        else
            ApplicationController::resetUserDefaults();
        if (completion)
            completion();
    });
}

void TrovRepository::deleteAllTrovs(DeleteAllCompletion completion)
{
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    // The service deletes first. Local items are touched only after it has reported success, so a
    // failed request leaves the local store unchanged.
    m_remoteDataSource->remoteApiService().deleteAllTrovs(
        [weakSelf, completion = std::move(completion)](std::optional<TrovApiError> error) {
            finishDeleteAll(error, weakSelf, completion);
        });
}

void TrovRepository::finishDeleteAll(const std::optional<TrovApiError> &error,
                                     const std::weak_ptr<TrovRepository> &repository,
                                     const DeleteAllCompletion &completion)
{
    const auto self = repository.lock();
    if (!self)
        return;
    // A failure is handed to the caller alone: no error handler is called, and updates are neither
    // paused nor started.
    if (error) {
        if (completion)
            completion(error);
        return;
    }
    // Everything last changed up to one second after the newest change the
    // synchronisation downloaded goes; later local changes stay for the next
    // pass. Without a stored date, only what is older than the reference date.
    const UserDefaults &defaults = UserDefaults::standard();
    // The stored value counts seconds from the reference date. A stored 700.25 becomes (700.25 +
    // 1.0) x 1000 = 701250 ms after it; what is left below a millisecond is cut off by the
    // conversion.
    const QDateTime date = defaults.contains(DefaultsKey::lastSyncUpdateDateKey)
                               ? syncReferenceDate().addMSecs(
                                     qint64((defaults.real(DefaultsKey::lastSyncUpdateDateKey) + kDeleteAllCutOffAfterNewest) * 1000.0))
                               : syncReferenceDate();
    TrovLocalDataSource *local = self->m_localDataSource.get();
    const std::weak_ptr<TrovRepository> weakSelf = self;
    self->performOnPrimary([local, date, weakSelf, completion] {
        local->removeTrovsUpdatedBefore(date, [weakSelf, completion](const QList<Trov> &removed) {
            const auto strong = weakSelf.lock();
            if (!strong)
                return;
            // The store answers with the items it really removed, so items changed after the
            // cut-off keep their images.
            for (const Trov &trov : removed)
                strong->m_imageDataSource->deleteImages(trov);
            strong->startUpdates();
            if (completion)
                completion(std::nullopt);
        });
    });
}

void TrovRepository::countNotUploadedTrovs(std::function<void(qint64)> completion)
{
    TrovLocalDataSource *local = m_localDataSource.get();
    // Without a primary context the answer is 0, given through the main queue so that the
    // completion does not run inside this call.
    if (!performOnPrimary([local, completion] { local->countNotUploaded(completion); })) {
        MainQueue::async([completion] {
            if (completion)
                completion(0);
        });
    }
}

void TrovRepository::trovStillExists(const Trov &trov, std::function<void(bool exists)> completion)
{
    TrovLocalDataSource *local = m_localDataSource.get();
    // When the store cannot be asked, the item counts as existing, so that a caller does not treat
    // it as deleted for lack of an answer.
    if (!performOnPrimary([local, trov, completion] { local->stillExists(trov, completion); })) {
        MainQueue::async([completion] {
            if (completion)
                completion(true);
        });
    }
}

// --- search --------------------------------------------------------------------------------

void TrovRepository::searchTrovs(const QString &query, qint64 page, SearchCompletion completion)
{
    // Recorded before the request is sent, because handleSearchResults compares each answer with
    // it.
    m_currentSearchQuery = query;
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovRemoteDataSource *remote = m_remoteDataSource.get();
    remote->remoteApiService().searchTrovs(
        query, page,
        [weakSelf, remote, query, completion](std::optional<SearchTrovsResult> result,
                                              std::optional<TrovApiError> error) {
            // The lock comes before `remote` is used: the repository owns the driver, so holding
            // the one keeps the other alive for the call.
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // A cancelled search ends here without a call of the completion, so a caller must not
            // count on one answer for each search.
            remote->dropCancelledSearchResult(
                result, error,
                [weakSelf, query, completion](std::optional<SearchTrovsResult> result,
                                              std::optional<TrovApiError> error) {
                    if (const auto self = weakSelf.lock())
                        self->handleSearchResults(result, error, query, completion);
                });
        });
}

void TrovRepository::handleSearchResults(const std::optional<SearchTrovsResult> &result,
                                         const std::optional<TrovApiError> &error, const QString &query,
                                         const SearchCompletion &completion)
{
    // Drops answers that come too late. If "ab" is searched and then "abc", the answer to "ab" no
    // longer matches and is ignored without a call of the completion, as is any answer after
    // clearSearch. The page is not compared.
    if (!m_currentSearchQuery || *m_currentSearchQuery != query)
        return;
    if (!result) {
        if (completion)
            completion(query, std::nullopt, {}, error);
        return;
    }
    m_lastSearch = result;
    // Sorts a copy: the result kept in m_lastSearch and given to the completion stays in the
    // service's order. The sort is stable, so scores 0.4, 0.9, 0.9 give the second, the third and
    // then the first hit.
    QList<PreloadedTrov> hits = result->hits;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const PreloadedTrov &a, const PreloadedTrov &b) { return a.score > b.score; });
    QList<Trov> built;
    for (const PreloadedTrov &hit : hits) {
        auto trov = Trov::initFromDictionary(hit.parsed);
        if (!trov)
            continue; // a hit that makes no item is left out
        // This flag later sends removal, navigation and position requests for the item to the
        // search list, so it must be set before the hit leaves this function.
        trov->isSearched = true;
        trov->searchQuery = query;
        trov->preloaded = hit;
        built.append(*trov);
    }
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, built, weakSelf, query, result, completion] {
        local->mergeSearchResults(built, [weakSelf, query, result, completion](const QList<Trov> &merged) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // The merged list replaces the former one as a whole, and the completion gets the same
            // list that navigation will walk through.
            self->m_searchedTrovs = merged;
            if (completion)
                completion(query, result, self->m_searchedTrovs, std::nullopt);
        });
    });
}

void TrovRepository::clearSearch()
{
    m_remoteDataSource->remoteApiService().cancelSearch();
    m_searchedTrovs.clear();
    m_lastSearch.reset();
    // With no current query, handleSearchResults ignores an answer that was already on its way
    // when the search was cancelled.
    m_currentSearchQuery.reset();
}

// --- history navigation ------------------------------------------------------------------------

void TrovRepository::adjacentTrov(const Trov &trov, Direction direction, bool toEnd, PositionCompletion completion)
{
    if (trov.isSearched) {
        adjacentSearchedTrov(trov, direction, toEnd, std::move(completion));
        return;
    }
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, direction, toEnd, completion] {
        local->adjacentTrov(direction, toEnd, trov,
                            [completion](const std::optional<Trov> &found, const std::optional<HistoryPosition> &position) {
                                // No neighbour means no call at all: the completion is never told
                                // that the end of the history was reached. The search variant
                                // below behaves the same way.
                                if (found && position && completion)
                                    completion(*found, *position);
                            });
    });
}

void TrovRepository::adjacentSearchedTrov(const Trov &trov, Direction direction, bool toEnd,
                                          PositionCompletion completion)
{
    if (m_searchedTrovs.isEmpty())
        return;
    // The id or the local id may match, which also finds an item whose id has changed while its
    // local id stayed. Two missing local ids do not count as a match.
    const auto match = std::find_if(m_searchedTrovs.begin(), m_searchedTrovs.end(), [&trov](const Trov &entry) {
        return entry.id == trov.id || (entry.localId && trov.localId && *entry.localId == *trov.localId);
    });
    if (match == m_searchedTrovs.end())
        return;
    const qsizetype index = match - m_searchedTrovs.begin();
    const qsizetype last = m_searchedTrovs.size() - 1;
    // Backward raises the index and forward lowers it. From index 1 of four hits, backward gives
    // 2, forward 0 and backward to the end 3. From index 0, forward gives -1 and is refused below.
    // With toEnd, an item already at that end is returned itself.
    qsizetype target = 0;
    if (direction == Direction::backward)
        target = toEnd ? last : index + 1;
    else
        target = toEnd ? 0 : index - 1;
    if (target < 0 || target > last)
        return; // no neighbour on that side
    // A copy, not a reference: the completion may change the search list while it still uses the
    // item.
    const Trov neighbour = m_searchedTrovs.at(target);
    const HistoryPosition position = positionAt(indexOf(m_searchedTrovs, neighbour), m_searchedTrovs.size());
    if (completion)
        completion(neighbour, position);
}

void TrovRepository::adjacentSearchedTrov(const Trov &trov, Direction direction, bool toEnd,
                                          std::weak_ptr<TrovHistoryShowing> flow)
{
    // The flow is held weakly, so a window closed in the meantime is not kept open by the request.
    adjacentSearchedTrov(trov, direction, toEnd, [flow](const Trov &neighbour, const HistoryPosition &position) {
        if (const auto strong = flow.lock())
            strong->showTrov(neighbour, position);
    });
}

void TrovRepository::historyPosition(const Trov &trov, PositionCompletion completion)
{
    // The position of a search hit is taken from memory and answered before this function returns;
    // that of a stored item comes later from the primary context, and not at all when the store
    // has no position for it.
    if (trov.isSearched) {
        const qsizetype index = indexOf(m_searchedTrovs, trov);
        if (completion)
            completion(trov, positionAt(index, m_searchedTrovs.size()));
        return;
    }
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, completion] {
        local->historyPosition(trov, [completion](const Trov &item, const std::optional<HistoryPosition> &position) {
            if (position && completion)
                completion(item, *position);
        });
    });
}

void TrovRepository::placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion)
{
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([local, trov, completion = std::move(completion)]() mutable {
        local->placeAmongStored(trov, std::move(completion));
    });
}

// A text comes back only when changes still wait for the disk. An empty result covers three cases:
// no primary context, everything written, or changes rolled back, so it does not prove that the
// changes were saved.
std::optional<QString> TrovRepository::savePendingChanges()
{
    const auto &context = m_localDataSource->primaryContext();
    if (!context)
        return std::nullopt;
    CoreDataStack::SaveOutcome outcome;
    TrovLocalDataSource *local = m_localDataSource.get();
    // Waits for the block to end, which is why `outcome` can be captured by reference and read
    // right after.
    context->performAndWait([local, &outcome] { outcome = local->savePendingChanges(); });
    if (outcome.isSaved())
        return std::nullopt;
    const Error cause = outcome.error.value_or(Error{});
    // Rolled back by another failure: nothing is left to write, and what the
    // person was told is kept is not.
    if (outcome.state != CoreDataStack::SaveOutcome::State::pending) {
        AppLogger::log(QStringLiteral("Changes the store refused were rolled back: ") + cause.description,
                       AppLogger::TROV_STORAGE);
        // The person is told only if changes announced earlier as kept are among those lost; any
        // other rollback is just logged.
        if (outcome.keptChangesLost)
            pendingChangesWereLost(cause);
        return std::nullopt;
    }
    AppLogger::log(QStringLiteral("Changes the disk refused are not written yet: ") + cause.description,
                   AppLogger::TROV_STORAGE);
    return localWriteReason(cause);
}

// --- images --------------------------------------------------------------------------------------

void TrovRepository::loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion)
{
    // The loader's success flag is not passed on: the completion is called with whatever item
    // comes back, and the caller has to look at its image.
    m_imageDataSource->loadImage(trov, ImageDataSource::DownloadImageType::origin,
                                 [completion = std::move(completion)](const Trov &loaded, bool) {
                                     if (completion)
                                         completion(loaded);
                                 });
}

void TrovRepository::copyOriginImage(const Trov &trov, Pasteboard::Generation copy)
{
    m_imageDataSource->loadImage(trov, ImageDataSource::DownloadImageType::origin,
                                 [copy](const Trov &loaded, bool done) { copyOriginImageToClipboard(loaded, done, copy); });
}

// The unnamed flag is ignored; whether the item has an image decides. Without one the pasteboard
// is left as it was.
void copyOriginImageToClipboard(const Trov &trov, bool, Pasteboard::Generation copy)
{
    if (!trov.originImage.isNull())
        Pasteboard::general().writeImage(trov.originImage, copy);
}

// --- the observer's deliveries ---------------------------------------------------------------------

void TrovRepository::trovsObserverDidChange(const QList<Trov> &inserted, const QList<Trov> &updated,
                                            const QList<Trov> &deleted, bool isRequiredGalleryUpdate)
{
    // An updated item loses only its list image and thumbnail, while a deleted one goes through
    // the default set of deleteImages. Both happen before the notification, so that a view
    // redrawing in answer to it does not pick up the old pictures.
    for (const Trov &trov : updated)
        m_imageDataSource->deleteImages(
            trov, {ImageDataSource::DownloadImageType::list, ImageDataSource::DownloadImageType::listThumbnail});
    for (const Trov &trov : deleted)
        m_imageDataSource->deleteImages(trov);
    postTrovsDidChangeNotification(inserted, updated, deleted, isRequiredGalleryUpdate);
}

// An empty page is passed on as well, with the gallery flag false, so listeners hear that the load
// ended but need not rebuild the gallery.
void TrovRepository::trovsObserverDidAppendPage(const QList<Trov> &page)
{
    // A page only lengthens the list: no item changed, no image is stale.
    postTrovsDidChangeNotification({}, {}, {}, !page.isEmpty(), page);
}

} // namespace vtt

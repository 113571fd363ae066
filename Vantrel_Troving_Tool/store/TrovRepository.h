#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/GalleryListType.h"
#include "foundation/SearchHits.h"
#include "foundation/Trov.h"
#include "platform/Pasteboard.h"
#include "platform/DispatchQueue.h"
#include "store/ImageDataSource.h"
#include "store/KeptChanges.h"
#include "store/TrovLocalDataSource.h"
#include "store/TrovRemoteApiService.h"
#include "store/TrovRemoteDataSource.h"
#include "store/TrovSyncFailureHandling.h"
#include "store/TrovUISyncingDelegate.h"
#include "store/TrovsObserver.h"

namespace vtt {

class CoreDataStack;
class ErrorHandling;
class HttpSession;
struct DrawnStackV3;

// Whoever shows an item of the history at its position (the signed-in flow).
class TrovHistoryShowing {
public:
    virtual ~TrovHistoryShowing() = default;
    virtual void showTrov(const Trov &trov, const HistoryPosition &position) = 0;
};

// The item store's facade: it owns the local store, the synchronisation
// driver with its service client, the image cache and the history observer,
// and it is the one way the rest of the application stores, changes,
// removes, pages, navigates and searches items. It answers the observer's
// change batches and does the local side of every synchronisation step.
// Every operation is entered on the main thread; completions run there.
class TrovRepository final : public TrovsObserverDelegate,
                             public TrovRemoteDataSourceDelegate,
                             public TrovImageLoading,
                             public TrovOriginImageCopying,
                             public std::enable_shared_from_this<TrovRepository> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // (the item, whether the store wrote it, false, false); a write the store
    // could not make has been told to the error handler.
    using CreateCompletion = std::function<void(const Trov &trov, bool stored, bool, bool)>;
    using ItemCompletion = std::function<void(const Trov &trov)>;
    using SearchCompletion = std::function<void(const QString &query, const std::optional<SearchTrovsResult> &result,
                                                const QList<Trov> &trovs, const std::optional<TrovApiError> &error)>;
    using PositionCompletion = std::function<void(const Trov &trov, const HistoryPosition &position)>;
    using DeleteAllCompletion = std::function<void(const std::optional<TrovApiError> &error)>;

    static inline const QString didDeleteSearchedTrovNotificationName =
        QStringLiteral("didDeleteSearchedTrovNotificationName");

    // What a repository is built from; every absent part is the process's own.
    struct Components {
        // The local store (by default CoreDataStack::shared()). Kept alive
        // by the repository when given.
        std::shared_ptr<CoreDataStack> stack;
        // The service's item endpoints (by default over the service
        // client's authenticated session).
        std::shared_ptr<TrovRemoteApiServicing> remoteApiService;
        // The session image downloads go through (by default the service
        // client's anonymous one).
        HttpSession *imageSession = nullptr;
        // Whether a signed-in session exists (by default UserSession::current()).
        std::function<bool()> hasSession;
    };

    // The process's repository, created on first use (the composition root
    // may install one made with create() before that).
    static std::shared_ptr<TrovRepository> shared();
    static void setShared(std::shared_ptr<TrovRepository> repository);
    static std::shared_ptr<TrovRepository> create();
    static std::shared_ptr<TrovRepository> create(Components components);

    TrovRepository(PrivateTag, Components components);
    ~TrovRepository() override;
    TrovRepository(const TrovRepository &) = delete;
    TrovRepository &operator=(const TrovRepository &) = delete;

    // --- fields -------------------------------------------------------------
    std::weak_ptr<TrovUISyncingDelegate> syncingUIDelegate;
    std::weak_ptr<ErrorHandling> errorHandler;
    GalleryListType gallerylistType = GalleryListType::both;

    DispatchQueue &serialQueue() { return *m_serialQueue; }
    TrovLocalDataSource &localDataSource() const { return *m_localDataSource; }
    TrovRemoteDataSource &remoteDataSource() const { return *m_remoteDataSource; }
    ImageDataSource &imageDataSource() const { return *m_imageDataSource; }
    TrovsObserver &trovsObserver() const { return *m_trovsObserver; }
    const QList<Trov> &searchedTrovs() const { return m_searchedTrovs; }
    const std::optional<SearchTrovsResult> &lastSearch() const { return m_lastSearch; }
    const std::optional<QString> &currentSearchQuery() const { return m_currentSearchQuery; }

    // --- the user's items ---------------------------------------------------
    // Pauses synchronisation, caches the item's images, stores it, and when
    // the service still reports it pending fetches it until it is done;
    // then synchronisation starts again.
    void createTrov(const Trov &trov, const DrawnStackV3 *strokes = nullptr, CreateCompletion completion = {});
    // The completion gets the item as the store keeps it: the one passed in,
    // or the stored one when the change could not be kept (the windows are
    // told of it as of a change of the stored item).
    void updateTrov(const Trov &trov, ItemCompletion completion = {});
    void addOCRFeedback(const Trov &trov);
    // Marks the item removed (the next pass deletes it on the service).
    void removeTrov(const Trov &trov);
    void loadNextPage(std::function<void()> completion = {});
    // Starts updates half a second later.
    void requestSyncSoon();
    // What a clearing does with the stored session: a sign-out clears it;
    // the clearing of what an earlier account's cut-short sign-out left
    // keeps it (it is the account signed in since).
    enum class StoredSession { clear, keep };
    // Sign-out: pauses synchronisation, clears the store, the images and the
    // account's user defaults, then completes.
    void removeAllLocalData(std::function<void()> completion = {}, StoredSession session = StoredSession::clear);
    // The service ended the session (or an earlier account's sign-out was
    // cut short): the account's unsynced changes (what countNotUploadedTrovs
    // counts) are first written aside for `email`, then everything is
    // cleared as above. Told how many items were kept, or why they could
    // not be.
    void removeAllLocalDataKeeping(const QString &email, std::function<void(const KeptChangesOutcome &)> completion,
                                   StoredSession session = StoredSession::clear);
    // After the account's sign-in, before its first pass: what a forced
    // sign-out kept for `email` goes back into the store with its flags and
    // the look-up records of its creations; the kept copy goes only once
    // they are saved. Told how many items came back (0 with nothing kept).
    // A restore the store refuses (a full disk) is told once, keeps the
    // kept copy and is tried again before each pass until it goes through
    // or the store is cleared; a kept file that does not read is moved
    // aside and told of, with where it is now.
    void restoreKeptChanges(const QString &email, std::function<void(const KeptChangesOutcome &)> completion);
    // The person confirmed a question that named the loss (`loss`) of the
    // account's changes: the copy a forced sign-out kept aside for `email`
    // goes too, so that no later sign-in puts them back (the sign-out's:
    // whatever it holds; the quit's: only while its records wait unwritten
    // in the store). Waits for the store (main thread). None, or why the
    // copy could not be removed, as a person reads it.
    std::optional<QString> discardKeptChanges(const QString &email, ConfirmedLoss loss);
    // Deletes every item of the account on the service, then the local items
    // the service had as of the last synchronisation.
    void deleteAllTrovs(DeleteAllCompletion completion);
    static void finishDeleteAll(const std::optional<TrovApiError> &error, const std::weak_ptr<TrovRepository> &repository,
                                const DeleteAllCompletion &completion);
    // The number of items whose local changes the service does not have yet
    // (created, changed or removed here, or with feedback not yet sent).
    void countNotUploadedTrovs(std::function<void(qint64 count)> completion);
    // Whether the item is still one of the store's (not removed, still
    // stored unless it is a search hit the store never held); true when
    // there is no store to ask, so nothing is thrown away on a guess.
    void trovStillExists(const Trov &trov, std::function<void(bool exists)> completion);

    // --- search -------------------------------------------------------------
    void searchTrovs(const QString &query, qint64 page, SearchCompletion completion);
    void clearSearch();

    // --- history navigation -------------------------------------------------
    void adjacentTrov(const Trov &trov, Direction direction, bool toEnd, PositionCompletion completion);
    void adjacentSearchedTrov(const Trov &trov, Direction direction, bool toEnd, PositionCompletion completion);
    // The same, showing the neighbour through `flow`.
    void adjacentSearchedTrov(const Trov &trov, Direction direction, bool toEnd,
                              std::weak_ptr<TrovHistoryShowing> flow);
    void historyPosition(const Trov &trov, PositionCompletion completion);
    // Where the item stands among the stored items, stored or not.
    void placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion);
    // Writes what a refused save left pending, and waits for it (at quit).
    // None when the store holds nothing unwritten any more; else why the
    // disk still refuses it, as a person reads it ("the disk is full").
    std::optional<QString> savePendingChanges();

    // --- images ---------------------------------------------------------------
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override;
    // The origin image through the image cache, then copyOriginImageToClipboard.
    void copyOriginImage(const Trov &trov, Pasteboard::Generation copy) override;

    // --- TrovsObserverDelegate ------------------------------------------------
    void trovsObserverDidChange(const QList<Trov> &inserted, const QList<Trov> &updated, const QList<Trov> &deleted,
                                bool isRequiredGalleryUpdate) override;
    void trovsObserverDidAppendPage(const QList<Trov> &page) override;

    // --- TrovRemoteDataSourceDelegate -----------------------------------------
    void syncDidStart() override;
    void trovDeletionDidFinish(const Trov &trov, const std::optional<TrovApiError> &error,
                               std::function<void()> completion) override;
    void handleTrovSyncError(const TrovApiError &error, const Trov &trov, TrovSyncFailureKind kind,
                             std::function<void()> completion) override;
    void trovCreationDidFinish(TrovTimeline timeline, const Trov &cloudTrov, const Trov &localTrov,
                               std::function<void()> completion) override;
    void ocrFeedbackUploadDidFinish(const OCRFeedback &feedback, const std::optional<TrovApiError> &error,
                                    std::function<void()> completion) override;
    void handleOCRFeedbackSyncError(const TrovApiError &error, const OCRFeedback &feedback,
                                    std::function<void()> completion) override;
    void saveFetchedTrovs(QList<Trov> trovs, bool initialLoad, std::optional<qint64> remainingTrovs,
                          std::optional<QDateTime> listedUpTo, SaveCompletion completion) override;
    void syncDidFinishPage(const std::optional<TrovApiError> &error, const QList<Trov> &processed) override;
    void syncDidFinish(const std::optional<TrovApiError> &error) override;
    // What a full disk had kept unwritten failed at its next save for
    // another reason and was rolled back: the person is told.
    void pendingChangesWereLost(const Error &cause) override;
    // Before each pass: the kept changes the store refused at the sign-in.
    void syncPassWillStart(std::function<void()> proceed) override;

    // The account's remaining-items count as the latest download gave it.
    static void updateRemainingTrovs(std::optional<qint64> count);

private:
    void startUpdates();
    void pauseUpdates();
    bool hasPrimaryContext() const;
    // Runs the block on the primary context's queue (nothing without one).
    bool performOnPrimary(std::function<void()> block) const;
    void handleSearchResults(const std::optional<SearchTrovsResult> &result, const std::optional<TrovApiError> &error,
                             const QString &query, const SearchCompletion &completion);
    void confirmPendingTrov(const Trov &trov);
    // One try at putting the account's kept changes back; `atSignIn` for
    // the sign-in's own, which tells of kept files that do not read.
    void putKeptChangesBack(const QString &email, bool atSignIn,
                            std::function<void(const KeptChangesOutcome &)> completion);
    // Says something about the kept changes, as a refused write is said.
    void tellAboutKeptChanges(const QString &text) const;
    // The search result of that id becomes this item.
    void replaceSearchedTrov(const Trov &trov);
    // Tells the error handler of a user's write the store did not make.
    void reportLocalWrite(const CoreDataStack::SaveOutcome &outcome, bool newItem) const;

    Components m_components;
    std::unique_ptr<DispatchQueue> m_serialQueue;
    std::unique_ptr<TrovLocalDataSource> m_localDataSource;
    std::unique_ptr<ImageDataSource> m_imageDataSource;
    std::unique_ptr<TrovSyncFailureHandler> m_failureHandler;
    std::shared_ptr<TrovsObserver> m_trovsObserver;
    std::unique_ptr<TrovRemoteDataSource> m_remoteDataSource;
    QList<Trov> m_searchedTrovs;
    std::optional<SearchTrovsResult> m_lastSearch;
    std::optional<QString> m_currentSearchQuery;
    // The account whose kept changes the store refused to take back at its
    // sign-in: tried again before each pass until they go in or the store
    // is cleared. Main thread.
    std::optional<QString> m_keptChangesToRestore;
    // The refusal was told once at this sign-in.
    bool m_toldKeptChangesRefused = false;
};

// Why the store refused a write, as a person reads it ("the disk is full").
QString localWriteReason(const Error &error);

// The completion the recognition facade gives the image cache when the user
// copies an item's original image: puts the image on the pasteboard when the
// item now holds it and no copy later than `copy` (taken when the user's
// copy started) has started meanwhile.
void copyOriginImageToClipboard(const Trov &trov, bool done, Pasteboard::Generation copy);

} // namespace vtt

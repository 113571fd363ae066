#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "export/TrovExportCoordinator.h"
#include "foundation/DrawnStackV3.h"
#include "foundation/Trov.h"
#include "pdf/PDFExportCancelling.h"
#include "store/KeptChanges.h"
#include "store/TrovLocalDataSource.h"
#include "store/TrovUISyncingDelegate.h"

namespace vtt {

class ErrorHandling;

// The item store as the signed-in flow uses it: storing recognised items,
// their place in the history, synchronisation, and the account's local data
// at sign-out. Completions run on the main queue. Main thread only.
class SignedInTrovStore {
public:
    virtual ~SignedInTrovStore() = default;

    // Failures of synchronisation and of the store go there.
    virtual void setErrorHandler(std::weak_ptr<ErrorHandling> handler) = 0;
    // The flow that follows synchronisation (the store calls nothing on it).
    virtual void setSyncingUIDelegate(std::weak_ptr<TrovUISyncingDelegate> delegate) = 0;
    // Into the local store now, uploaded by the next synchronisation. The
    // completion tells whether the store wrote it (a write it could not make
    // went to the error handler).
    virtual void createTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                            std::function<void(bool stored)> completion) = 0;
    // Stores the changed item locally; the next synchronisation sends it.
    virtual void updateTrov(const Trov &trov) = 0;
    // Stores the verdict the item carries beside it, for the next upload.
    virtual void addOCRFeedback(const Trov &trov) = 0;
    // The item with its original image (from memory, the image cache or a
    // download), or without one when none could be had; on the main queue.
    virtual void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) = 0;
    // The stored item's place; none when it is no longer stored (or the
    // store is not set up).
    virtual void historyPosition(const Trov &trov,
                                 std::function<void(const std::optional<HistoryPosition> &)> completion) = 0;
    // Where the item stands among the stored items by its creation date,
    // whether it is stored or not.
    virtual void placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion) = 0;
    // Writes, before it returns, what the disk refused to take so far (at
    // quit). None once nothing is left unwritten; else why the disk still
    // refuses it, as a person reads it ("the disk is full").
    virtual std::optional<QString> savePendingChanges() = 0;
    // The neighbour of the item in the history (among the search results it
    // came from, when it came from a search): one step or to the end, older
    // (backward) or newer (forward), with its place; the completion does not
    // run when there is none.
    virtual void adjacentTrov(const Trov &trov, Direction direction, bool toEnd,
                              std::function<void(const Trov &, const HistoryPosition &)> completion) = 0;
    // Marks the item removed here; the next synchronisation deletes it on
    // the service.
    virtual void removeTrov(const Trov &trov) = 0;
    // One more page of the history; the completion runs once it is loaded.
    virtual void loadNextPage(std::function<void()> completion) = 0;
    // Deletes every item of the account on the service, then the local items
    // the service had as of the last synchronisation; the completion gets
    // nothing on success, else the failure.
    virtual void deleteAllTrovs(std::function<void(const std::optional<Error> &)> completion) = 0;
    // A synchronisation 0.5 s from now.
    virtual void requestSyncSoon() = 0;
    // Ends the running pass for good, drops the timer and the item requests.
    virtual void pauseSync() = 0;
    // Active again, with a pass at once.
    virtual void resumeSync() = 0;
    // How many items (created, changed or removed here) the service has not
    // heard of yet.
    virtual void countUnsentTrovs(std::function<void(qint64)> completion) = 0;
    // Stops synchronisation, empties the local store, deletes the image cache
    // and removes the account's stored user defaults.
    virtual void removeAllLocalData(std::function<void()> completion) = 0;
    // A sign-out the service forced: the same, once the account's unsynced
    // changes are kept aside for `email`; told how that went.
    virtual void removeAllLocalDataKeeping(const QString &email,
                                           std::function<void(const KeptChangesOutcome &)> completion)
    {
        (void)email;
        removeAllLocalData([completion = std::move(completion)] { completion(KeptChangesOutcome{}); });
    }
    // Before the store is used: what the sign-out of `email` left when the
    // process ended before it had emptied the store. Its unsynced changes
    // are kept aside for it when `keepsChanges` (the service's sign-out),
    // then the store, the image cache and its defaults are cleared; the
    // current session stays. Told how the keeping went.
    virtual void clearUnfinishedSignOut(const QString &email, bool keepsChanges,
                                        std::function<void(const KeptChangesOutcome &)> completion) = 0;
    // After a sign-in, before the first synchronisation: what a forced
    // sign-out kept for `email` goes back into the store.
    virtual void restoreKeptChanges(const QString &email, std::function<void()> completion)
    {
        (void)email;
        completion();
    }
    // A question that named the loss was confirmed: the copy kept aside for
    // `email` goes with what it lost (TrovRepository::discardKeptChanges).
    // None, or why the copy could not be removed.
    virtual std::optional<QString> discardKeptChanges(const QString &email, ConfirmedLoss loss)
    {
        (void)email;
        (void)loss;
        return std::nullopt;
    }
};

} // namespace vtt

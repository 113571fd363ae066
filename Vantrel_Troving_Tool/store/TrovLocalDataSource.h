#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ContainerTabsCarrier.h"
#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "store/CoreDataStack.h"
#include "store/SaveBackgroundQueue.h"

namespace vtt {

class DispatchQueue;
struct DrawnStackV3;
class ManagedTrov;

// The gateway between items and the local store. Every operation except
// removeAllTrovs and saveSyncContext works on the primary context and must be
// called on that context's queue (callers wrap it in the context's perform).
// Completions run on the main queue, or on the queue an operation is given
// (a null queue is the main queue). A failed fetch counts as no result; the
// user's own writes (create, update, feedback, removal) tell their caller
// what became of the change (CoreDataStack::SaveOutcome).
class TrovLocalDataSource {
public:
    using SaveOutcome = CoreDataStack::SaveOutcome;
    using ItemCompletion = std::function<void(const Trov &)>;
    // The item as the store keeps it (the one passed in, or after a change
    // was rolled back the stored one) and what the save did.
    using WriteCompletion = std::function<void(const Trov &kept, const SaveOutcome &outcome)>;
    using ItemsCompletion = std::function<void(const QList<Trov> &)>;
    using FeedbackCompletion = std::function<void(const OCRFeedback &)>;

    explicit TrovLocalDataSource(CoreDataStack &stack = CoreDataStack::shared());

    CoreDataStack &coreDataStack() const { return m_coreDataStack; }
    const std::shared_ptr<persistence::ObjectContext> &primaryContext() const { return m_primaryContext; }
    const std::shared_ptr<persistence::ObjectContext> &syncContext() const { return m_syncContext; }
    SaveBackgroundQueue &saveInBackgroundQueue() { return *m_saveInBackgroundQueue; }

    // Stores a new item unless its id is stored already.
    void createTrov(const Trov &trov, const DrawnStackV3 *strokes, std::function<void(const SaveOutcome &)> completion);
    void updateTrov(const Trov &trov, WriteCompletion completion);
    void addOCRFeedback(const Trov &trov, const OCRFeedback &feedback, WriteCompletion completion);
    // Marks the item removed here; the record stays until deleteTrov.
    void removeTrov(const Trov &trov, WriteCompletion completion);
    // Writes what an earlier save left pending (the disk refused it); saved
    // when there was nothing to write.
    SaveOutcome savePendingChanges();
    // Saves the primary context's changes as a user's write is saved.
    SaveOutcome savePrimaryContext();
    void deleteTrov(const Trov &trov, ItemCompletion completion);
    void deleteOCRFeedback(const OCRFeedback &feedback, FeedbackCompletion completion);
    void setOCRFeedbackSynchronized(const OCRFeedback &feedback, bool isSynchronized, DispatchQueue *queue,
                                    FeedbackCompletion completion);
    // The service accepted a local item and answered with its own.
    void replaceWithCloudTrov(const Trov &localTrov, const Trov &cloudTrov, DispatchQueue *queue,
                              std::function<void(const std::optional<Trov> &)> completion);
    void removeTrovsUpdatedBefore(const QDateTime &date, ItemsCompletion completion);
    void mergeSearchResults(const QList<Trov> &hits, ItemsCompletion completion);

    void adjacentTrov(Direction direction, bool toEnd, const Trov &reference,
                      std::function<void(const std::optional<Trov> &, const std::optional<HistoryPosition> &)>
                          completion);
    void historyPosition(const Trov &trov,
                         std::function<void(const Trov &, const std::optional<HistoryPosition> &)> completion);
    // Where the item stands among the stored items in the history's order
    // (creation date, then id), whether it is stored or not: the place of a
    // new item the store could not keep. Completes on the main queue.
    void placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion);
    void countTrovs(std::function<void(qint64)> completion);
    // Whether the item is still one of the store's: its record (by id, or
    // by local id once an upload gave it the service's id) is not removed
    // here or on the service; without a record, only a search hit the
    // store never held still exists. Completes on the main queue.
    void stillExists(const Trov &trov, std::function<void(bool exists)> completion);
    // Items whose local change the service does not have yet: created,
    // changed or removed here, or holding feedback not yet sent.
    void countNotUploaded(std::function<void(qint64)> completion);

    void allRemovedLocally(DispatchQueue *queue, ItemsCompletion completion);
    void allCreatedLocally(DispatchQueue *queue, ItemsCompletion completion);
    void allUpdatedLocally(DispatchQueue *queue, ItemsCompletion completion);
    void allNotSynchronizedOCRFeedbacks(DispatchQueue *queue, std::function<void(const QList<OCRFeedback> &)> completion);

    // Saves the sync context and returns afterwards (from any thread).
    SaveOutcome saveSyncContext();
    // Sign-out: stops the save queue, then throws the store away; the
    // completion runs on the main queue at least 2 s later.
    void removeAllTrovs(std::function<void()> completion);

private:
    std::shared_ptr<ManagedTrov> lookUp(const Trov &trov) const;
    std::shared_ptr<ManagedTrov> lookUpOrInsert(const Trov &trov) const;
    // The item the store holds for `trov` once `outcome` is known: after a
    // rollback the stored one (when there is one), else `trov` itself.
    Trov keptTrov(const Trov &trov, const SaveOutcome &outcome) const;
    // The not-deleted items after (forward) and before (backward) the item.
    HistoryPosition countPlace(const Trov &trov) const;
    // Records whose data holds another id than the record (an item split by
    // an edit during its upload, written by an earlier version) get the
    // record's identity in their data; saved when any was repaired.
    std::vector<std::shared_ptr<ManagedTrov>> repairedIdentities(std::vector<std::shared_ptr<ManagedTrov>> records);
    QList<Trov> makeTrovs(const std::vector<std::shared_ptr<ManagedTrov>> &records, const QString &label) const;
    // The records as items (malformed ones reported under the label), handed to the queue.
    void deliverTrovs(const std::vector<std::shared_ptr<ManagedTrov>> &records, const QString &label,
                      DispatchQueue *queue, ItemsCompletion completion) const;
    static void reportMalformedRecords(const QStringList &ids, const QString &entityName, const QString &label);
    static void deliver(DispatchQueue *queue, std::function<void()> block);

    CoreDataStack &m_coreDataStack;
    std::shared_ptr<persistence::ObjectContext> m_primaryContext;
    std::shared_ptr<persistence::ObjectContext> m_syncContext;
    std::unique_ptr<SaveBackgroundQueue> m_saveInBackgroundQueue;
};

} // namespace vtt

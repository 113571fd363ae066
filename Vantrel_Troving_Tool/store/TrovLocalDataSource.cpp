/*
 * Keeps items and their OCR feedback in the local store and works out what synchronisation and
 * history navigation need from it. An operation typically looks a record up by id, changes it,
 * saves through the Core Data stack while the caller waits, and then posts plain values to the
 * main queue or a given queue. The user's changes are only flagged on the records; the
 * synchronisation reads those flags, sends the items, and then settles them through
 * replaceWithCloudTrov or the two delete calls. Sign-out takes a separate path, which has to stop
 * the background save queue before the store is reset.
 */
#include "store/TrovLocalDataSource.h"

#include <QSet>

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "foundation/DrawnStackV3.h"
#include "platform/CrashReporter.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "store/ManagedTrov.h"

namespace vtt {

using persistence::FetchRequest;
using persistence::Predicate;

namespace {

void logLocalStore(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
}

// Both marks leave the record in the store, so a lookup by id still finds it. Code that shows or
// merges items has to test the marks itself after lookUp.
bool isDeletedRecord(const ManagedTrov &record)
{
    return record.deletedLocally() || record.deletedOnCloud();
}

} // namespace

// The stack is held by reference and must outlive this object. The two contexts are fetched once
// here and kept, so later calls work on the same pair.
TrovLocalDataSource::TrovLocalDataSource(CoreDataStack &stack)
    : m_coreDataStack(stack),
      m_primaryContext(stack.primaryContext()),
      m_syncContext(stack.syncContext()),
      m_saveInBackgroundQueue(std::make_unique<SaveBackgroundQueue>())
{
}

// A null queue falls back to the main queue. The block is queued rather than called here, and it
// should carry values, not managed records, because it runs away from the primary context's queue.
void TrovLocalDataSource::deliver(DispatchQueue *queue, std::function<void()> block)
{
    if (queue)
        queue->async(std::move(block));
    else
        MainQueue::async(std::move(block));
}

std::shared_ptr<ManagedTrov> TrovLocalDataSource::lookUp(const Trov &trov) const
{
    return ManagedTrov::fetchById(*m_primaryContext, trov.id);
}

// Lets a change apply to an item the store has never held, such as a search hit: the record is
// inserted first, without strokes, and the caller then sets its flags on it. Callers still check
// the result for null.
std::shared_ptr<ManagedTrov> TrovLocalDataSource::lookUpOrInsert(const Trov &trov) const
{
    if (auto record = lookUp(trov))
        return record;
    return ManagedTrov::insertFromTrov(trov, nullptr, *m_primaryContext);
}

// performAndWait returns only after the block has run, which is why the lambda may write to the
// local outcome by reference.
CoreDataStack::SaveOutcome TrovLocalDataSource::savePrimaryContext()
{
    SaveOutcome outcome;
    m_primaryContext->performAndWait(
        [this, &outcome] { outcome = m_coreDataStack.saveContext(*m_primaryContext, CoreDataStack::SaveableContext::primary); });
    return outcome;
}

// Unlike savePrimaryContext, this hands the choice of what to write to the stack, but it still
// runs on the primary context and waits for the result.
CoreDataStack::SaveOutcome TrovLocalDataSource::savePendingChanges()
{
    SaveOutcome outcome;
    m_primaryContext->performAndWait([this, &outcome] { outcome = m_coreDataStack.savePendingChanges(); });
    return outcome;
}

// Only a discarded save makes the caller's copy differ from the store. If the rolled-back change
// was the insertion itself, or the stored data can't be read, there is nothing better to give back
// and the caller's item is returned.
Trov TrovLocalDataSource::keptTrov(const Trov &trov, const SaveOutcome &outcome) const
{
    if (outcome.state != SaveOutcome::State::discarded)
        return trov;
    const auto record = lookUp(trov);
    const auto stored = record ? record->trov() : std::nullopt;
    if (!stored)
        return trov;
    Trov kept = *stored;
    // These three fields describe how the item was found in a search, not what was saved, so they
    // come from the caller's copy. mergeSearchResults carries over the same three.
    kept.isSearched = trov.isSearched;
    kept.searchQuery = trov.searchQuery;
    kept.preloaded = trov.preloaded;
    return kept;
}

// --- the user's changes -------------------------------------------------------------

void TrovLocalDataSource::createTrov(const Trov &trov, const DrawnStackV3 *strokes,
                                     std::function<void(const SaveOutcome &)> completion)
{
    // If the id is stored already, nothing is written and the completion receives this
    // default-constructed outcome. The existing record is not overwritten.
    SaveOutcome outcome;
    if (!lookUp(trov)) {
        ManagedTrov::insertFromTrov(trov, strokes, *m_primaryContext);
        logLocalStore(QStringLiteral("Trov created with date :") + logDescription(trov.created) + QStringLiteral(" id - ")
            + trov.id);
        outcome = savePrimaryContext();
    }
    MainQueue::async([completion = std::move(completion), outcome] {
        if (completion)
            completion(outcome);
    });
}

void TrovLocalDataSource::updateTrov(const Trov &trov, WriteCompletion completion)
{
    auto record = lookUpOrInsert(trov);
    if (record) {
        // This flag is what puts the item among the changes still to be sent. replaceWithCloudTrov
        // clears it once the service has answered, unless the text or LaTeX was edited in the
        // meantime.
        record->setUpdatedLocally(true);
        record->setAddedFeedback(false);
        record->setUpdatedDate(trov.updated);
        record->setCreatedDate(trov.created);
        record->setData(trov.data);
        record->setRenderedListImageSize(trov.renderedResultImageSize);
        // Feedback carried by the item only fills a gap: a record that already has feedback keeps
        // its own, whatever the item brings.
        if (trov.ocrFeedback && !record->ocrFeedback())
            ManagedOCRFeedback::createForTrov(*trov.ocrFeedback, record, *m_primaryContext);
    }
    const SaveOutcome outcome = savePrimaryContext();
    logLocalStore(QStringLiteral("Trov updated at date ") + logDescription(trov.created));
    // keptTrov runs while the capture is built, so its lookup happens on the calling queue and not
    // later on the main queue. It also has to follow the save, since it needs to see the store
    // after a possible rollback.
    MainQueue::async([completion = std::move(completion), kept = keptTrov(trov, outcome), outcome] {
        if (completion)
            completion(kept, outcome);
    });
}

void TrovLocalDataSource::addOCRFeedback(const Trov &trov, const OCRFeedback &feedback, WriteCompletion completion)
{
    if (auto record = lookUpOrInsert(trov))
        ManagedOCRFeedback::createForTrov(feedback, record, *m_primaryContext);
    const SaveOutcome outcome = savePrimaryContext();
    logLocalStore(QStringLiteral("OCR Feedback was added to trov ") + trov.id);
    MainQueue::async([completion = std::move(completion), kept = keptTrov(trov, outcome), outcome] {
        if (completion)
            completion(kept, outcome);
    });
}

void TrovLocalDataSource::removeTrov(const Trov &trov, WriteCompletion completion)
{
    // An item without a record is inserted just to hold the mark; otherwise the removal would
    // leave no trace for allRemovedLocally to send.
    if (auto record = lookUpOrInsert(trov))
        record->setDeletedLocally(true);
    const SaveOutcome outcome = savePrimaryContext();
    logLocalStore(QStringLiteral("Trov removed at date ") + logDescription(trov.created));
    MainQueue::async([completion = std::move(completion), kept = keptTrov(trov, outcome), outcome] {
        if (completion)
            completion(kept, outcome);
    });
}

// --- the synchronisation's writes ----------------------------------------------------

void TrovLocalDataSource::deleteTrov(const Trov &trov, ItemCompletion completion)
{
    // Here the record really goes, in contrast to removeTrov. A record that is already gone is no
    // error: the save is skipped and the completion still gets the item.
    if (auto record = lookUp(trov)) {
        m_primaryContext->deleteObject(record);
        savePrimaryContext();
    }
    MainQueue::async([completion = std::move(completion), trov] {
        if (completion)
            completion(trov);
    });
}

void TrovLocalDataSource::deleteOCRFeedback(const OCRFeedback &feedback, FeedbackCompletion completion)
{
    if (auto record = ManagedOCRFeedback::fetchByTrovID(*m_primaryContext, feedback.trovID)) {
        m_primaryContext->deleteObject(record);
        savePrimaryContext();
    }
    MainQueue::async([completion = std::move(completion), feedback] {
        if (completion)
            completion(feedback);
    });
}

void TrovLocalDataSource::setOCRFeedbackSynchronized(const OCRFeedback &feedback, bool isSynchronized,
                                                     DispatchQueue *queue, FeedbackCompletion completion)
{
    // The feedback is found by the id of its item, not by an id of its own. The completion runs
    // whether or not a record was found, so a caller can't read success from it.
    if (auto record = ManagedOCRFeedback::fetchByTrovID(*m_primaryContext, feedback.trovID)) {
        record->setIsSynchronized(isSynchronized);
        savePrimaryContext();
    }
    deliver(queue, [completion = std::move(completion), feedback] {
        if (completion)
            completion(feedback);
    });
}

// Ends in one of three ways: no local record gives nullopt; a second record under the service's id
// makes the local one go; otherwise the local record takes over the service's identity in place.
// The order of the steps matters, because the check for an edit reads data that later lines
// overwrite.
void TrovLocalDataSource::replaceWithCloudTrov(const Trov &localTrov, const Trov &cloudTrov, DispatchQueue *queue,
                                               std::function<void(const std::optional<Trov> &)> completion)
{
    auto record = lookUp(localTrov);
    if (!record) {
        deliver(queue, [completion = std::move(completion)] {
            if (completion)
                completion(std::nullopt);
        });
        return;
    }
    // Equal ids must skip this branch, since the lookup would then find the very record being
    // updated and delete it. For example, local id "a" and cloud id "b" with both stored deletes
    // "a" and keeps "b".
    if (localTrov.id != cloudTrov.id && ManagedTrov::fetchById(*m_primaryContext, cloudTrov.id)) {
        // A download brought the service's item already: it stands for the
        // local one, which goes, so the item is not shown twice.
        m_primaryContext->deleteObject(record);
        logLocalStore(QStringLiteral("Local trov id ") + localTrov.id + QStringLiteral(" removed: cloud trov id ") + cloudTrov.id
            + QStringLiteral(" is stored already"));
        savePrimaryContext();
        deliver(queue, [completion = std::move(completion), cloudTrov] {
            if (completion)
                completion(cloudTrov);
        });
        return;
    }
    // An edit saved while this upload was on its way: the record no longer
    // holds what was sent. It keeps the edit, flagged for the next pass, and
    // takes only the service's identity and dates, in its data too (the item
    // is read from its data: with the local id there, the next change would
    // go to an id the service does not know and the item would be stored twice).
    std::optional<Trov> stored = record->trov();
    // The updated flag alone proves nothing, because an item sent as an update carries it anyway.
    // Only a difference in text or LaTeX from what was sent counts as an edit. If the stored data
    // can't be read, there is no edit to keep and the service's data replaces it.
    const bool editedMeanwhile = record->updatedLocally() && stored
        && (stored->text() != localTrov.text() || stored->latex() != localTrov.latex());
    // After the next line the record is no longer found under its old id. The local id kept here
    // lets stillExists recognise the item for callers that hold a copy from before the upload.
    record->setLocalId(localTrov.localId);
    record->setId(cloudTrov.id);
    record->setDeletedOnCloud(cloudTrov.status() == PdfStatus::deleted);
    record->setUpdatedDate(cloudTrov.updated);
    record->setCreatedDate(cloudTrov.created);
    if (editedMeanwhile) {
        stored->adoptServiceIdentity(cloudTrov.id, cloudTrov.created, cloudTrov.updated);
        record->setData(stored->data);
    } else {
        record->setData(cloudTrov.data);
    }
    record->setCreatedLocalOnly(false);
    // Leaves the flag set only for an edit the service hasn't seen. Say "x" was sent and the
    // record now holds "xy": the record keeps "xy" and goes out again in the next pass.
    record->setUpdatedLocally(editedMeanwhile);
    record->setAddedFeedback(false);
    logLocalStore(QStringLiteral("Local trov id ") + localTrov.id + QStringLiteral(" updated with cloud trov id :")
        + cloudTrov.id);
    savePrimaryContext();
    deliver(queue, [completion = std::move(completion), cloudTrov] {
        if (completion)
            completion(cloudTrov);
    });
}

void TrovLocalDataSource::removeTrovsUpdatedBefore(const QDateTime &date, ItemsCompletion completion)
{
    QList<Trov> removed;
    for (const auto &record : ManagedTrov::fetchUpdatedBefore(*m_primaryContext, date)) {
        // The item is read before its record is deleted. A record whose data can't be read is
        // deleted as well, but doesn't appear in the list given to the completion.
        const auto trov = record->trov();
        m_primaryContext->deleteObject(record);
        if (trov)
            removed.append(*trov);
    }
    savePrimaryContext();
    MainQueue::async([completion = std::move(completion), removed] {
        if (completion)
            completion(removed);
    });
}

// Writes nothing to the store. With hits A, B and C, where A is unknown, B is marked removed and C
// is stored, the result is A as found and C as stored, in the order of the hits.
void TrovLocalDataSource::mergeSearchResults(const QList<Trov> &hits, ItemsCompletion completion)
{
    QList<Trov> merged;
    for (const Trov &hit : hits) {
        const auto record = lookUp(hit);
        if (!record) {
            merged.append(hit);
            continue;
        }
        if (isDeletedRecord(*record))
            continue;
        auto stored = record->trov();
        if (!stored) {
            // The stored form is unreadable: the search's own copy is better than nothing.
            merged.append(hit);
            continue;
        }
        stored->isSearched = hit.isSearched;
        stored->searchQuery = hit.searchQuery;
        stored->preloaded = hit.preloaded;
        merged.append(*stored);
    }
    MainQueue::async([completion = std::move(completion), merged] {
        if (completion)
            completion(merged);
    });
}

// --- history navigation ----------------------------------------------------------------

void TrovLocalDataSource::adjacentTrov(
    Direction direction, bool toEnd, const Trov &reference,
    std::function<void(const std::optional<Trov> &, const std::optional<HistoryPosition> &)> completion)
{
    const bool backward = direction == Direction::backward;
    FetchRequest request = ManagedTrov::sortedFetchRequest(int(direction) == int(toEnd));
    // The predicate picks the side of the reference and leaves out removed items. The sort order
    // then decides which record of that side the limit of one lets through, so the two have to be
    // chosen together.
    request.predicate = Predicate::andPredicate(
        {ManagedTrov::notDeletedPredicate(), ManagedTrov::createdDatePredicate(backward, reference)});
    request.fetchLimit = 1;
    const auto records = ManagedTrov::fetch(*m_primaryContext, request);

    std::optional<Trov> found;
    std::optional<HistoryPosition> position;
    if (!records.empty())
        found = records.front()->trov();
    // The position belongs to the item found, not to the reference. Without a record, or with
    // unreadable data, both results are empty.
    if (found)
        position = countPlace(*found);
    MainQueue::async([completion = std::move(completion), found, position] {
        if (completion)
            completion(found, position);
    });
}

// The boolean has the same meaning as in adjacentTrov's date predicate, where true is the backward
// side. Swapping it in one place only would make the counts disagree with the navigation.
HistoryPosition TrovLocalDataSource::countPlace(const Trov &trov) const
{
    return {{Direction::forward, ManagedTrov::countCreatedBeforeOrAfter(*m_primaryContext, false, trov)},
            {Direction::backward, ManagedTrov::countCreatedBeforeOrAfter(*m_primaryContext, true, trov)}};
}

void TrovLocalDataSource::historyPosition(
    const Trov &trov, std::function<void(const Trov &, const std::optional<HistoryPosition> &)> completion)
{
    const HistoryPosition place = countPlace(trov);
    std::optional<HistoryPosition> position;
    // An item without a record gets no position, although its place could be counted;
    // placeAmongStored is the call that answers for such items.
    if (lookUp(trov))
        position = place;
    MainQueue::async([completion = std::move(completion), trov, position] {
        if (completion)
            completion(trov, position);
    });
}

void TrovLocalDataSource::placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion)
{
    MainQueue::async([completion = std::move(completion), place = countPlace(trov)] {
        if (completion)
            completion(place);
    });
}

void TrovLocalDataSource::countTrovs(std::function<void(qint64)> completion)
{
    const qint64 count = ManagedTrov::countNotDeleted(*m_primaryContext);
    MainQueue::async([completion = std::move(completion), count] {
        if (completion)
            completion(count);
    });
}

void TrovLocalDataSource::stillExists(const Trov &trov, std::function<void(bool exists)> completion)
{
    auto record = lookUp(trov);
    if (!record && trov.localId)
        record = ManagedTrov::fetchByLocalId(*m_primaryContext, *trov.localId);
    // A record, once found, decides alone: a search hit whose record is marked removed doesn't
    // exist, even though isSearched is set.
    const bool exists = record ? !isDeletedRecord(*record) : trov.isSearched;
    MainQueue::async([completion = std::move(completion), exists] {
        if (completion)
            completion(exists);
    });
}

void TrovLocalDataSource::countNotUploaded(std::function<void(qint64)> completion)
{
    // A set, so an item with several pending changes counts once. Created {a}, updated {b},
    // removed {c} and unsent feedback for {b} give 3, not 4. Records without an id share the empty
    // string and together add one.
    QSet<QString> ids;
    for (const auto &records : {ManagedTrov::fetchCreatedLocally(*m_primaryContext),
                                ManagedTrov::fetchUpdatedLocally(*m_primaryContext),
                                ManagedTrov::fetchRemovedLocally(*m_primaryContext)}) {
        for (const auto &record : records)
            ids.insert(record->id().value_or(QString()));
    }
    for (const auto &record : ManagedOCRFeedback::fetchBySynchronized(*m_primaryContext, false))
        ids.insert(record->trovID().value_or(QString()));
    const qint64 count = ids.size();
    MainQueue::async([completion = std::move(completion), count] {
        if (completion)
            completion(count);
    });
}

// --- what the synchronisation still has to send ------------------------------------------

void TrovLocalDataSource::deliverTrovs(const std::vector<std::shared_ptr<ManagedTrov>> &records, const QString &label,
                                       DispatchQueue *queue, ItemsCompletion completion) const
{
    // The records are turned into plain items here, on the calling queue, before the block is
    // queued. Moving makeTrovs inside the block would read managed records on another queue.
    deliver(queue, [completion = std::move(completion), trovs = makeTrovs(records, label)] {
        if (completion)
            completion(trovs);
    });
}

// Runs before the records become items, because an item takes its id from the data and would
// otherwise be sent under the wrong one. The same records come back in the same order, and one
// save covers all repairs.
std::vector<std::shared_ptr<ManagedTrov>> TrovLocalDataSource::repairedIdentities(
    std::vector<std::shared_ptr<ManagedTrov>> records)
{
    bool repaired = false;
    for (const auto &record : records) {
        if (record->repairIdentity()) {
            logLocalStore(QStringLiteral("Trov ") + record->id().value_or(QString())
                + QStringLiteral(" repaired: its data held the local id"));
            repaired = true;
        }
    }
    if (repaired)
        savePrimaryContext();
    return records;
}

void TrovLocalDataSource::allRemovedLocally(DispatchQueue *queue, ItemsCompletion completion)
{
    deliverTrovs(repairedIdentities(ManagedTrov::fetchRemovedLocally(*m_primaryContext)),
                 QStringLiteral("allRemovedLocally"), queue, std::move(completion));
}

void TrovLocalDataSource::allCreatedLocally(DispatchQueue *queue, ItemsCompletion completion)
{
    // These records go out as fetched, without the identity repair that removed and updated ones
    // get.
    deliverTrovs(ManagedTrov::fetchCreatedLocally(*m_primaryContext), QStringLiteral("allCreatedLocally"), queue,
                 std::move(completion));
}

void TrovLocalDataSource::allUpdatedLocally(DispatchQueue *queue, ItemsCompletion completion)
{
    deliverTrovs(repairedIdentities(ManagedTrov::fetchUpdatedLocally(*m_primaryContext)),
                 QStringLiteral("allUpdatedLocally"), queue, std::move(completion));
}

void TrovLocalDataSource::allNotSynchronizedOCRFeedbacks(DispatchQueue *queue,
                                                         std::function<void(const QList<OCRFeedback> &)> completion)
{
    QList<OCRFeedback> feedbacks;
    QStringList malformed;
    for (const auto &record : ManagedOCRFeedback::fetchBySynchronized(*m_primaryContext, false)) {
        // Missing data is parsed as an empty array, so a record without any takes the parser's
        // success or failure path like the others. A failure drops that record alone and the rest
        // are still delivered.
        auto feedback = OCRFeedback::initFromData(record->ocrData().value_or(QByteArray()));
        if (feedback.isSuccess())
            feedbacks.append(feedback.value());
        else
            malformed << record->trovID().value_or(QStringLiteral("<nil>"));
    }
    reportMalformedRecords(malformed, QStringLiteral("OCRFeedback"), QStringLiteral("allNotSynchronizedOCRFeedbacks"));
    deliver(queue, [completion = std::move(completion), feedbacks] {
        if (completion)
            completion(feedbacks);
    });
}

// One unreadable record doesn't hold back the others: of three records with one unreadable, two
// items are returned and one id is reported.
QList<Trov> TrovLocalDataSource::makeTrovs(const std::vector<std::shared_ptr<ManagedTrov>> &records,
                                           const QString &label) const
{
    QList<Trov> trovs;
    QStringList malformed;
    for (const auto &record : records) {
        if (auto trov = record->trov())
            trovs.append(*trov);
        else
            malformed << record->id().value_or(QStringLiteral("<nil>"));
    }
    reportMalformedRecords(malformed, QStringLiteral("Trov"), label);
    return trovs;
}

// Makes one report for the whole batch, with the same message going to the log, analytics and
// crash reporter. An empty list returns at once, so callers can pass theirs unchecked.
void TrovLocalDataSource::reportMalformedRecords(const QStringList &ids, const QString &entityName,
                                                 const QString &label)
{
    if (ids.isEmpty())
        return;
    const QString message = QStringLiteral("Dropped ") + QString::number(ids.size()) + QStringLiteral(" malformed ")
        + entityName + QStringLiteral(" record(s) in ") + label
        + QStringLiteral(" — initializer returned nil. Affected ids: [") + ids.join(QStringLiteral(", "))
        + QStringLiteral("]");
    logLocalStore(message);
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::error, VantrelAnalytics::LogSource::database,
                                      message);
    CrashReporter::recordError(Error{QStringLiteral("com.vantrel.localstorage"), 1, message,
                                     {{QStringLiteral("NSLocalizedDescription"), message}}});
}

// --- the sync context and sign-out ----------------------------------------------------------

CoreDataStack::SaveOutcome TrovLocalDataSource::saveSyncContext()
{
    // Same waiting pattern as savePrimaryContext, on the sync context's own queue, which is what
    // makes the call usable from other threads.
    SaveOutcome outcome;
    m_syncContext->performAndWait(
        [this, &outcome] { outcome = m_coreDataStack.saveContext(*m_syncContext, CoreDataStack::SaveableContext::sync); });
    return outcome;
}

void TrovLocalDataSource::removeAllTrovs(std::function<void()> completion)
{
    SaveBackgroundQueue &saveQueue = *m_saveInBackgroundQueue;
    // Raised before the barrier is queued, so work already waiting in the save queue can see it.
    // The barrier then lets earlier operations finish before cancelAll starts.
    saveQueue.isCanceling = true;
    saveQueue.serialOperationsQueue().asyncBarrier([this, &saveQueue, completion = std::move(completion)]() mutable {
        saveQueue.cancelAll([this, &saveQueue, completion = std::move(completion)]() mutable {
            // The steps are nested because each must wait for the one before: cancel, pause two
            // seconds, reset the contexts, then the store beneath them. The blocks hold this
            // object and its queue by reference, so both must live until the last one has run.
            MainQueue::asyncAfter(2.0, [this, &saveQueue, completion = std::move(completion)]() mutable {
                m_coreDataStack.resetContexts([this, &saveQueue, completion = std::move(completion)] {
                    m_coreDataStack.resetPersistentStore();
                    // Cleared only once the new store is in place; earlier, background saves could
                    // start again while the old one was being taken down.
                    saveQueue.isCanceling = false;
                    logLocalStore(QStringLiteral("All trovs removed"));
                    if (completion)
                        completion();
                });
            });
        });
    });
}

} // namespace vtt

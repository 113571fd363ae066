/*
 * Checks TrovLocalDataSource against a real store stack by driving its asynchronous operations on
 * the primary context's queue and then reading back the managed records and their synchronisation
 * flags. A test usually stores items, bends a record into the state it needs, calls one operation,
 * and compares the completion's answer with what the store holds. Operations go through a helper
 * that waits for the completion, so steps written one after another also take effect in that
 * order. Items are dated by minute offsets, because much of what is checked is ordering by
 * creation date or a cut-off by update date.
 */
#include "StoreTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "store/ManagedTrov.h"
#include "store/TrovLocalDataSource.h"

namespace vtt::test {
namespace {

using persistence::ObjectContext;

// Keeps the order of the list, so comparing its result checks sorting as well as membership.
QStringList idsOf(const QList<Trov> &trovs)
{
    QStringList ids;
    for (const Trov &trov : trovs)
        ids << trov.id;
    return ids;
}

// The helpers reach the context through onQueue and use the result as soon as it returns, so they
// rely on the block having finished by then. They are also called from inside an operation already
// on the primary queue, so a nested onQueue on the same queue has to work.
class TrovLocalDataSourceTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because the data source is built on its stack.
        StoreTest::SetUp();
        source = std::make_unique<TrovLocalDataSource>(*stack);
    }
    ObjectContext &primary() { return *source->primaryContext(); }

    // Runs an operation on the primary queue and waits for its completion.
    template <typename Operation>
    void run(Operation &&operation)
    {
        // The operation receives a small callable that it must invoke from its completion. An
        // operation that never does so fails here after the wait. ASSERT_TRUE leaves just this
        // helper, so the test itself carries on with whatever its result variables held before.
        bool done = false;
        onQueue(primary(), [&] { operation([&done] { done = true; }); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    void store(const Trov &trov)
    {
        // The completion's argument is ignored, so this tells a test that the creation ended, not
        // that a record was written.
        run([&](auto done) { source->createTrov(trov, nullptr, [done](auto &) { done(); }); });
    }
    std::shared_ptr<ManagedTrov> record(const QString &id)
    {
        // Stays null when no record has the id, which is how tests check for absence. Fields of
        // the returned record are read back on the primary queue.
        std::shared_ptr<ManagedTrov> found;
        onQueue(primary(), [&] { found = ManagedTrov::fetchById(primary(), id); });
        return found;
    }
    template <typename Change>
    void change(const QString &id, Change &&change)
    {
        // Sets states directly on the record, such as a deletion made by the service or missing
        // data, and saves them. The record must exist, since the fetch result is dereferenced
        // unchecked. Inside the block the name refers to the parameter, not to this method.
        onQueue(primary(), [&] {
            change(*ManagedTrov::fetchById(primary(), id));
            stack->saveContext(primary(), CoreDataStack::SaveableContext::primary);
        });
    }
    OCRFeedback feedback(const QString &trovID, const QString &comment)
    {
        OCRFeedback value;
        value.trovID = trovID;
        value.comment = comment;
        return value;
    }
    qint64 feedbackCount()
    {
        // A failed count gives -1, so it can't be mistaken for an empty table.
        qint64 count = -1;
        onQueue(primary(), [&] { count = primary().count(ManagedOCRFeedback::fetchRequest()).valueOr(-1); });
        return count;
    }
    // Takes the query as a member pointer, so the lists of created, updated and removed items
    // share one waiting wrapper.
    QList<Trov> list(void (TrovLocalDataSource::*query)(DispatchQueue *, TrovLocalDataSource::ItemsCompletion))
    {
        QList<Trov> result;
        run([&](auto done) {
            (source.get()->*query)(nullptr, [&, done](const QList<Trov> &trovs) {
                // The result is copied before done is called, because done is what lets the
                // waiting test go on and read it.
                result = trovs;
                done();
            });
        });
        return result;
    }

    std::unique_ptr<TrovLocalDataSource> source;
};

// The second creation still completes, but the first text stays: an id already stored is neither
// overwritten nor treated as an edit.
TEST_F(TrovLocalDataSourceTest, CreatingAStoredIdWritesNothing)
{
    store(makeTrov("A", at(0), {{"text", "first"}}));
    store(makeTrov("A", at(0), {{"text", "second"}}));
    onQueue(primary(), [&] { EXPECT_EQ(ManagedTrov::fetchById(primary(), "A")->trov()->text(), "first"); });
}

// None of the three ids is stored beforehand. Each operation has to insert the record and then set
// its own flag on it, so an update doesn't mark feedback as added.
TEST_F(TrovLocalDataSourceTest, ChangesToAnUnstoredItemCreateItsRecordFirst)
{
    run([&](auto done) { source->updateTrov(makeTrov("U", at(0)), [done](const Trov &, auto &) { done(); }); });
    run([&](auto done) {
        source->addOCRFeedback(makeTrov("F", at(1)), feedback("F", "x"), [done](const Trov &, auto &) { done(); });
    });
    run([&](auto done) { source->removeTrov(makeTrov("R", at(2)), [done](const Trov &, auto &) { done(); }); });
    onQueue(primary(), [&] {
        auto updated = ManagedTrov::fetchById(primary(), "U");
        ASSERT_TRUE(updated);
        EXPECT_TRUE(updated->updatedLocally());
        EXPECT_FALSE(updated->addedFeedback());
        auto withFeedback = ManagedTrov::fetchById(primary(), "F");
        ASSERT_TRUE(withFeedback && withFeedback->ocrFeedback());
        EXPECT_TRUE(withFeedback->addedFeedback());
        auto removed = ManagedTrov::fetchById(primary(), "R");
        ASSERT_TRUE(removed);
        EXPECT_TRUE(removed->deletedLocally());
    });
    // F appears in neither list: feedback alone makes an item neither removed nor updated.
    EXPECT_EQ(idsOf(list(&TrovLocalDataSource::allRemovedLocally)), QStringList{"R"});
    EXPECT_EQ(idsOf(list(&TrovLocalDataSource::allUpdatedLocally)), QStringList{"U"});
}

TEST_F(TrovLocalDataSourceTest, FeedbackIsKeptByUpdatesAndReplacedByANewOne)
{
    store(makeTrov("A", at(0)));
    run([&](auto done) { source->addOCRFeedback(makeTrov("A", at(0)), feedback("A", "1"), [done](auto &, auto &) { done(); }); });
    run([&](auto done) { source->addOCRFeedback(makeTrov("A", at(0)), feedback("A", "2"), [done](auto &, auto &) { done(); }); });
    // The second feedback took the place of the first instead of adding a row.
    EXPECT_EQ(feedbackCount(), 1);

    Trov edited = makeTrov("A", at(0), {{"text", "edited"}}, at(4));
    // This feedback must be ignored: an update writes the item's content and leaves the stored
    // feedback, so comment "2" is expected below and not "carried".
    edited.ocrFeedback = feedback("A", "carried");
    edited.renderedResultImageSize = QSizeF(30, 20);
    run([&](auto done) { source->updateTrov(edited, [done](auto &, auto &) { done(); }); });
    EXPECT_EQ(feedbackCount(), 1);
    onQueue(primary(), [&] {
        auto stored = ManagedTrov::fetchById(primary(), "A");
        // The update clears the record's addedFeedback flag, yet the feedback is still listed as
        // unsent further down. What remains to be sent is therefore not decided by that flag.
        EXPECT_FALSE(stored->addedFeedback());
        EXPECT_TRUE(stored->updatedLocally());
        EXPECT_EQ(stored->renderedListImageSize(), QSizeF(30, 20));
        auto trov = stored->trov();
        EXPECT_EQ(trov->text(), "edited");
        EXPECT_EQ(trov->ocrFeedback->comment, "2");
    });

    QList<OCRFeedback> unsent;
    run([&](auto done) {
        source->allNotSynchronizedOCRFeedbacks(nullptr, [&, done](const QList<OCRFeedback> &f) {
            unsent = f;
            done();
        });
    });
    ASSERT_EQ(unsent.size(), 1);
    // Marking the feedback as synchronised takes it off the unsent list. Deleting it is a separate
    // step, after which the count falls to 0.
    run([&](auto done) { source->setOCRFeedbackSynchronized(unsent[0], true, nullptr, [done](auto &) { done(); }); });
    run([&](auto done) {
        source->allNotSynchronizedOCRFeedbacks(nullptr, [&, done](const QList<OCRFeedback> &f) {
            unsent = f;
            done();
        });
    });
    EXPECT_TRUE(unsent.isEmpty());
    run([&](auto done) { source->deleteOCRFeedback(feedback("A", ""), [done](auto &) { done(); }); });
    EXPECT_EQ(feedbackCount(), 0);
}

// Removed items come oldest first (minute 1, then 3), although "later" was removed before "old".
// Created items come newest first (minute 2, then 0). An item that was created locally and then
// removed stays in the created list and is kept out of the removed one. Removal doesn't count as
// an update.
TEST_F(TrovLocalDataSourceTest, SynchronisationListsFollowTheFlags)
{
    store(makeTrov("new-removed", at(0), {{"createdLocalOnly", true}}));
    store(makeTrov("old", at(1)));
    store(makeTrov("new", at(2), {{"createdLocalOnly", true}}));
    store(makeTrov("later", at(3)));
    run([&](auto done) { source->removeTrov(makeTrov("new-removed", at(0)), [done](auto &, auto &) { done(); }); });
    run([&](auto done) { source->removeTrov(makeTrov("later", at(3)), [done](auto &, auto &) { done(); }); });
    run([&](auto done) { source->removeTrov(makeTrov("old", at(1)), [done](auto &, auto &) { done(); }); });

    EXPECT_EQ(idsOf(list(&TrovLocalDataSource::allRemovedLocally)), (QStringList{"old", "later"}));
    EXPECT_EQ(idsOf(list(&TrovLocalDataSource::allCreatedLocally)), (QStringList{"new", "new-removed"}));
    EXPECT_TRUE(list(&TrovLocalDataSource::allUpdatedLocally).isEmpty());
}

TEST_F(TrovLocalDataSourceTest, MalformedRecordsAreLeftOutAndReportedTogether)
{
    LogMessageRecorder messages;
    for (int i = 0; i < 5; ++i)
        store(makeTrov(QString("T%1").arg(i), at(i), {{"createdLocalOnly", true}}));
    // Without its data a record can't be turned into a Trov, so T4, T2 and T0 drop out and T3 and
    // T1 remain, newest first. The three losses make one message, with the ids in that same order.
    for (const char *id : {"T4", "T2", "T0"})
        change(id, [](ManagedTrov &r) { r.setData(std::nullopt); });

    // The report reaches the analytics on the main queue before the list does.
    EXPECT_EQ(idsOf(list(&TrovLocalDataSource::allCreatedLocally)), (QStringList{"T3", "T1"}));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().front(),
              "Dropped 3 malformed Trov record(s) in allCreatedLocally — initializer returned nil. "
              "Affected ids: [T4, T2, T0]");
    // No record here is flagged as updated, so this query meets no malformed one and adds no
    // message.
    list(&TrovLocalDataSource::allUpdatedLocally);
    EXPECT_EQ(messages.messages().size(), 1);
}

TEST_F(TrovLocalDataSourceTest, AdjacentItemsAndPositions)
{
    // Two items share a creation date and stand by their ids, newest first:
    // newest, twinB, twinA, oldest ("gone", deleted on the service, is none of them).
    const struct {
        const char *id;
        int minute;
    } items[] = {{"oldest", 0}, {"twinA", 1}, {"twinB", 1}, {"gone", 2}, {"newest", 3}};
    for (const auto &item : items)
        store(makeTrov(item.id, at(item.minute)));
    // The record stays in the store, so it can still be a starting point, but it is never an
    // answer and isn't counted in a position.
    change("gone", [](ManagedTrov &r) { r.setDeletedOnCloud(true); });

    struct Case {
        Direction direction;
        bool toEnd;
        const char *from;
        std::optional<QString> expected;
        // The expected position of the item found, not of the starting one: how many items are
        // newer (forward) and how many older (backward). From "newest" backward the answer is
        // twinB, with 1 newer item and 2 older. The two add up to 3 wherever an item is found, as
        // four items count.
        qint64 forward, backward;
    };
    const Case cases[] = {
        {Direction::forward, false, "newest", std::nullopt, 0, 0},
        {Direction::backward, false, "newest", "twinB", 1, 2},
        {Direction::backward, false, "twinB", "twinA", 2, 1},
        {Direction::backward, false, "twinA", "oldest", 3, 0},
        {Direction::backward, false, "oldest", std::nullopt, 0, 0},
        {Direction::forward, false, "oldest", "twinA", 2, 1},
        {Direction::forward, false, "twinA", "twinB", 1, 2},
        {Direction::forward, false, "twinB", "newest", 0, 3},
        {Direction::forward, false, "gone", "newest", 0, 3},
        {Direction::backward, false, "gone", "twinB", 1, 2},
        {Direction::backward, true, "newest", "oldest", 3, 0},
        {Direction::backward, true, "twinB", "oldest", 3, 0},
        {Direction::forward, true, "oldest", "newest", 0, 3},
        {Direction::forward, true, "twinA", "newest", 0, 3},
        {Direction::backward, true, "oldest", std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        // Declared anew for each case, so an answer from the case before can't pass for this one.
        std::optional<Trov> found;
        std::optional<HistoryPosition> position;
        run([&](auto done) {
            source->adjacentTrov(c.direction, c.toEnd, *record(c.from)->trov(),
                                 [&, done](const std::optional<Trov> &t, const std::optional<HistoryPosition> &p) {
                                     found = t;
                                     position = p;
                                     done();
                                 });
        });
        const std::string label = std::string(c.from) + (c.direction == Direction::forward ? " forward" : " backward")
            + (c.toEnd ? " to end" : "");
        // At the end of the history the completion still runs, with neither an item nor a
        // position.
        if (!c.expected) {
            EXPECT_FALSE(found) << label;
            EXPECT_FALSE(position) << label;
            continue;
        }
        ASSERT_TRUE(found && position) << label;
        EXPECT_EQ(found->id, *c.expected) << label;
        EXPECT_EQ(*position, (HistoryPosition{{Direction::forward, c.forward}, {Direction::backward, c.backward}}))
            << label;
    }

    // An item the store could not keep, made in the twins' second, stands
    // among them by its id too.
    std::optional<HistoryPosition> place;
    run([&](auto done) {
        source->placeAmongStored(makeTrov("twinAB", at(1)), [&, done](const HistoryPosition &p) {
            place = p;
            done();
        });
    });
    // By id twinAB falls between twinA and twinB. That leaves twinB and newest ahead of it, twinA
    // and oldest behind it, and "gone" uncounted.
    EXPECT_EQ(place, (HistoryPosition{{Direction::forward, 2}, {Direction::backward, 2}}));
}

TEST_F(TrovLocalDataSourceTest, HistoryPositionNeedsARecordAndCountsRemovedOnesAsExisting)
{
    store(makeTrov("A", at(0)));
    store(makeTrov("B", at(1)));
    store(makeTrov("C", at(2)));
    change("B", [](ManagedTrov &r) { r.setDeletedLocally(true); });
    const auto positionOf = [&](const Trov &trov) {
        std::optional<HistoryPosition> position;
        run([&](auto done) {
            source->historyPosition(trov, [&, done](const Trov &, const std::optional<HistoryPosition> &p) {
                position = p;
                done();
            });
        });
        return position;
    };
    // B is marked as removed but still gets a position, with C newer and A older. "never" has the
    // same date but no record, so it gets none.
    EXPECT_EQ(positionOf(makeTrov("B", at(1))),
              (HistoryPosition{{Direction::forward, 1}, {Direction::backward, 1}}));
    EXPECT_EQ(positionOf(makeTrov("never", at(1))), std::nullopt);
    qint64 count = -1;
    run([&](auto done) {
        source->countTrovs([&, done](qint64 n) {
            count = n;
            done();
        });
    });
    // Unlike the position lookup, the count leaves the removed B out.
    EXPECT_EQ(count, 2);
}

// The fourth argument of makeTrov is the update date, and that is what the cut-off looks at. The
// cut-off is inclusive: B, updated exactly at minute 2, goes, while C at minute 3 stays.
TEST_F(TrovLocalDataSourceTest, RemovesItemsUpdatedUpToTheDateNewestFirst)
{
    store(makeTrov("A", at(0), {}, at(1)));
    store(makeTrov("B", at(1), {}, at(2)));
    store(makeTrov("C", at(2), {}, at(3)));
    change("A", [](ManagedTrov &r) { r.setData(std::nullopt); }); // deleted, not listed
    QList<Trov> removed;
    run([&](auto done) {
        source->removeTrovsUpdatedBefore(at(2), [&, done](const QList<Trov> &t) {
            removed = t;
            done();
        });
    });
    EXPECT_EQ(idsOf(removed), QStringList{"B"});
    EXPECT_FALSE(record("A"));
    EXPECT_FALSE(record("B"));
    EXPECT_TRUE(record("C"));
}

// A stored item replaces the hit's content but takes over its search marks, so the list can still
// tell which query found it. A hit whose record is deleted is dropped, and one without a record
// passes through unchanged. The order of the hits is kept.
TEST_F(TrovLocalDataSourceTest, SearchHitsTakeTheStoredFormUnlessItIsDeleted)
{
    store(makeTrov("kept", at(0), {{"text", "stored text"}}));
    store(makeTrov("gone", at(1)));
    change("gone", [](ManagedTrov &r) { r.setDeletedOnCloud(true); });
    QList<Trov> hits;
    for (const char *id : {"kept", "gone", "elsewhere"}) {
        Trov hit = makeTrov(id, at(0), {{"text", "hit text"}});
        hit.isSearched = true;
        hit.searchQuery = "query";
        hits << hit;
    }
    QList<Trov> merged;
    run([&](auto done) {
        source->mergeSearchResults(hits, [&, done](const QList<Trov> &t) {
            merged = t;
            done();
        });
    });
    ASSERT_EQ(idsOf(merged), (QStringList{"kept", "elsewhere"}));
    EXPECT_EQ(merged[0].text(), "stored text");
    EXPECT_TRUE(merged[0].isSearched);
    EXPECT_EQ(merged[0].searchQuery, "query");
    EXPECT_EQ(merged[1].text(), "hit text");
}

TEST_F(TrovLocalDataSourceTest, ReplaceWithCloudTrovTakesTheServiceIdentity)
{
    Trov local = makeTrov("LOCAL", at(0), {{"createdLocalOnly", true}});
    local.localId = "LOCAL";
    store(local);
    // Sets the updated flag too, so the checks below show that both local flags are cleared by the
    // replacement.
    run([&](auto done) { source->updateTrov(local, [done](auto &, auto &) { done(); }); });
    const Trov cloud = makeTrov("CLOUD", at(0), {{"text", "from service"}}, at(1));
    std::optional<Trov> answer;
    run([&](auto done) {
        source->replaceWithCloudTrov(local, cloud, nullptr, [&, done](const std::optional<Trov> &t) {
            answer = t;
            done();
        });
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, "CLOUD");
    EXPECT_FALSE(record("LOCAL"));
    auto replaced = record("CLOUD");
    ASSERT_TRUE(replaced);
    onQueue(primary(), [&] {
        // The old id survives as localId, while the record is now found under the service's id.
        EXPECT_EQ(replaced->localId(), "LOCAL");
        EXPECT_FALSE(replaced->createdLocalOnly());
        EXPECT_FALSE(replaced->updatedLocally());
        EXPECT_EQ(replaced->trov()->text(), "from service");
    });

    // The answer still holds the item from the first call, so it ends up empty just because this
    // completion delivers nothing.
    run([&](auto done) {
        source->replaceWithCloudTrov(local, cloud, nullptr, [&, done](const std::optional<Trov> &t) {
            answer = t;
            done();
        });
    });
    EXPECT_FALSE(answer); // the local record is gone now
}

TEST_F(TrovLocalDataSourceTest, AnEditSavedWhileItsUploadWasOnItsWayIsKeptForTheNextPass)
{
    Trov sent = makeTrov("ITEM", at(0), {{"text", "first"}});
    sent.localId = "ITEM";
    store(sent);
    run([&](auto done) { source->updateTrov(sent, [done](auto &, auto &) { done(); }); });
    // The user saves again before the service's copy of the first edit is taken.
    Trov again = makeTrov("ITEM", at(0), {{"text", "second"}}, at(2));
    again.localId = "ITEM";
    run([&](auto done) { source->updateTrov(again, [done](auto &, auto &) { done(); }); });
    const Trov cloud = makeTrov("ITEM", at(0), {{"text", "first"}}, at(1));
    // The store now holds "second" while "first" was sent, so taking the service's copy would lose
    // the newer edit. The record stays flagged as updated and will be sent again.
    run([&](auto done) { source->replaceWithCloudTrov(sent, cloud, nullptr, [done](auto &) { done(); }); });
    auto kept = record("ITEM");
    ASSERT_TRUE(kept);
    onQueue(primary(), [&] {
        EXPECT_EQ(kept->trov()->text(), "second");
        EXPECT_TRUE(kept->updatedLocally());
    });

    // Once the service holds what the store holds, its copy is taken.
    const Trov second = makeTrov("ITEM", at(0), {{"text", "second"}}, at(3));
    run([&](auto done) { source->replaceWithCloudTrov(again, second, nullptr, [done](auto &) { done(); }); });
    onQueue(primary(), [&] {
        EXPECT_EQ(kept->trov()->text(), "second");
        // The text is "second" either way, so the cleared flag is what shows that the service's
        // copy was accepted this time.
        EXPECT_FALSE(kept->updatedLocally());
    });
}

TEST_F(TrovLocalDataSourceTest, SyncContextChangesReachTheStoreThroughSaveSyncContext)
{
    auto &sync = *source->syncContext();
    onQueue(sync, [&] { ManagedTrov::insertFromTrov(makeTrov("S", at(0)), nullptr, sync); });
    // The insertion exists only in the sync context until it is saved, so the primary context
    // can't find it yet.
    EXPECT_FALSE(record("S"));
    sync.perform([&] { source->saveSyncContext(); }); // from inside the sync queue, as the synchronisation does
    source->saveSyncContext();                        // and from outside, with nothing left to save
    EXPECT_TRUE(record("S"));
}

TEST_F(TrovLocalDataSourceTest, RemoveAllTrovsEmptiesTheStoreAfterTwoSeconds)
{
    // Has to be in place before removeAllTrovs is called, so that the delay is scheduled on the
    // manual clock and not on real time.
    ScopedManualClock clock;
    store(makeTrov("A", at(0)));
    bool done = false;
    source->removeAllTrovs([&] {
        EXPECT_TRUE(MainQueue::isMainThread());
        done = true;
    });
    // Background saving is cancelled as soon as the removal is requested and stays so until the
    // removal is complete.
    EXPECT_TRUE(source->saveInBackgroundQueue().isCanceling);
    // The delayed block may be scheduled a little after the call returns. Advancing the clock
    // before it is pending would not count towards its two seconds.
    ASSERT_TRUE(waitUntil([&] { return clock.clock.pendingCount() == 1; }))
        << clock.clock.pendingCount() << " blocks pending, the first at " << clock.clock.nextDueTime().value_or(-1)
        << " s";
    clock.clock.advance(1.9);
    EXPECT_FALSE(done);
    clock.clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(source->saveInBackgroundQueue().isCanceling);
    EXPECT_FALSE(record("A"));
    // The records are gone but a store is still attached, so the stack remains usable.
    EXPECT_TRUE(stack->persistentStoreCoordinator().hasStore());
}

} // namespace
} // namespace vtt::test

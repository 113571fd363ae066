/*
 * Merges items from the service into the sync context through a serial save queue, first with one
 * operation per item and then with one operation for a whole page. A test hands an operation over
 * behind the queue's barrier, waits for its report of what was updated, created or deleted, and
 * reads the records back on the context's own queue. The merges leave their changes unsaved, so
 * later operations must find earlier unsaved records, and a rollback returns to the saved state. A
 * latch can block the context's queue, which holds a merge in mid-flight while pending counts and
 * cancelling are checked.
 */
#include <condition_variable>
#include <future>

#include <QCoreApplication>

#include "StoreTestSupport.h"
#include "store/ManagedTrov.h"
#include "platform/MainQueue.h"
#include "store/SaveBackgroundQueue.h"
#include "foundation/AsyncOperation.h"

namespace vtt {
// Found by argument-dependent lookup when a comparison of results fails.
static std::ostream &operator<<(std::ostream &out, const TrovMergeResult &r)
{
    // The flags print as digits in the order updated, created, deleted, so a created item reads
    // (0, 1, 0).
    return out << "(" << r.updated << ", " << r.created << ", " << r.deleted << ")";
}
} // namespace vtt

namespace vtt::test {
namespace {

using persistence::ObjectContext;

// Three values in braces fill the flags in this order, so {true, false, false} is an update. An
// empty Report means that nothing was done.
struct Report {
    bool updated = false, created = false, deleted = false;
    bool onMain = true; // where the completion ran; not compared
    bool operator==(const Report &o) const
    {
        return updated == o.updated && created == o.created && deleted == o.deleted;
    }
};

std::ostream &operator<<(std::ostream &out, const Report &r)
{
    return out << "(" << r.updated << ", " << r.created << ", " << r.deleted << ")";
}

// Holds a context's queue until released, so work scheduled there waits.
class QueueLatch {
public:
    explicit QueueLatch(ObjectContext &context)
    {
        // The block takes its own share of the state, so it can still wake and return after the
        // latch object has been destroyed. The work must be queued and not run in place, or the
        // constructor would wait for itself.
        context.perform([state = m_state] {
            std::unique_lock lock(state->mutex);
            // The condition is tested before waiting, so a latch opened before the block gets to
            // run doesn't leave it stuck.
            state->condition.wait(lock, [&] { return state->open; });
        });
    }
    // Opening on destruction keeps a test that stops early at a failed ASSERT from leaving the
    // context's queue blocked.
    ~QueueLatch() { open(); }
    void open()
    {
        // The flag changes under the mutex, so the change can't slip in between the waiting
        // block's test and its sleep and be missed.
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->condition.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class SaveBackgroundQueueTest : public StoreTest {
protected:
    ObjectContext &sync() { return *stack->syncContext(); }

    // The operation writes through these pointers when it reports, so both vectors must outlive
    // it. With a shared order vector, a test can see which item each report belongs to.
    std::shared_ptr<SaveBackgroundOperation> operation(const Trov &trov, std::vector<Report> *reports,
                                                       std::vector<QString> *order = nullptr)
    {
        return std::make_shared<SaveBackgroundOperation>(
            stack->syncContext(), trov, [reports, order, id = trov.id](bool u, bool c, bool d) {
                // The thread is noted at the moment of the report, because it can't be found out
                // afterwards.
                reports->push_back({u, c, d, MainQueue::isMainThread()});
                if (order)
                    order->push_back(id);
            });
    }
    // The operation is added inside a barrier on the queue's serial queue, where the tests also
    // call cancelAll(). The call returns once the operation is in, so a pending count taken right
    // afterwards includes it.
    void add(const std::shared_ptr<Operation> &op)
    {
        queue->serialOperationsQueue().syncBarrier([&] { queue->addOperation(op); });
    }
    // The fetch runs on the context's queue. The record it returns still belongs to that context,
    // so its fields must be read there too.
    std::shared_ptr<ManagedTrov> stored(const QString &id)
    {
        std::shared_ptr<ManagedTrov> record;
        onQueue(sync(), [&] { record = ManagedTrov::fetchById(sync(), id); });
        return record;
    }

    std::unique_ptr<SaveBackgroundQueue> queue = std::make_unique<SaveBackgroundQueue>();
};

TEST_F(SaveBackgroundQueueTest, DecidesByRecordStatusAndDates)
{
    enum class Local { none, completed, pending, malformed, edited }; // edited: a local edit waits for upload
    struct Case {
        const char *name;
        Local local;
        // Both dates are offsets given to at(), so a larger number is a later date.
        int localUpdated;
        const char *localText;
        const char *serviceStatus;
        int serviceUpdated;
        const char *serviceText;
        Report expected;
        bool written; // the record now holds the service's text / flags
    };
    // Dates decide only between two completed contents. A pending record dated 5 is still
    // overwritten by a completed item dated 1, and a deletion dated 1 wins over content dated 5. A
    // pending item changes no stored record. If the text is the same, the record stays as it is
    // and keeps its older date.
    const Case cases[] = {
        {"new deleted", Local::none, 0, "", "deleted", 1, "s", {false, false, true}, false},
        {"new completed", Local::none, 0, "", "completed", 1, "s", {false, true, false}, true},
        {"new pending", Local::none, 0, "", "pending", 1, "s", {false, true, false}, true},
        {"newer content", Local::completed, 0, "l", "completed", 1, "s", {true, false, false}, true},
        {"over pending, older", Local::pending, 5, "l", "completed", 1, "l", {true, false, false}, true},
        {"same content newer", Local::completed, 0, "same", "completed", 1, "same", {false, false, false}, false},
        {"older content", Local::completed, 5, "l", "completed", 1, "s", {false, false, false}, false},
        // The service's dates are whole seconds: another text of the same
        // date was changed again within that second.
        {"equal dates", Local::completed, 1, "l", "completed", 1, "s", {true, false, false}, true},
        {"equal dates, a local edit waits", Local::edited, 1, "l", "completed", 1, "s", {false, false, false}, false},
        {"deleted", Local::completed, 5, "l", "deleted", 1, "s", {false, false, true}, true},
        {"pending over stored", Local::completed, 0, "l", "pending", 1, "s", {false, false, false}, false},
        {"malformed completed", Local::malformed, 0, "l", "completed", 1, "s", {false, false, false}, false},
        {"malformed deleted", Local::malformed, 0, "l", "deleted", 1, "s", {false, false, true}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new id per row keeps the rows apart, since their records stay together in one context.
        const QString id = QString("item-%1").arg(++n);
        if (c.local != Local::none) {
            onQueue(sync(), [&] {
                const char *status = c.local == Local::pending ? "pending" : "completed";
                auto record = ManagedTrov::insertFromTrov(
                    makeTrov(id, at(0), {{"status", status}, {"text", c.localText}}, at(c.localUpdated)), nullptr,
                    sync());
                // Without its data the record exists but holds no readable item. A completed item
                // leaves it alone, while a deletion still marks it.
                if (c.local == Local::malformed)
                    record->setData(std::nullopt);
                record->setUpdatedLocally(c.local == Local::edited);
            });
        }
        std::vector<Report> reports;
        add(operation(makeTrov(id, at(0), {{"status", c.serviceStatus}, {"text", c.serviceText}}, at(c.serviceUpdated)),
                      &reports));
        ASSERT_TRUE(waitUntil([&] { return !reports.empty(); })) << c.name;
        EXPECT_EQ(reports, std::vector<Report>{c.expected}) << c.name;
        EXPECT_TRUE(reports.front().onMain) << c.name;

        auto record = stored(id);
        // A deletion of an item that was never stored is reported as deleted but leaves no record
        // behind.
        if (c.local == Local::none && !c.written) {
            EXPECT_FALSE(record) << c.name;
            continue;
        }
        ASSERT_TRUE(record) << c.name;
        onQueue(sync(), [&] {
            const auto now = record->trov();
            // The text alone would not do: in "same content newer" it matches anyway, and only the
            // date, still at(0) and not at(1), shows that nothing was written.
            const bool written = record->updatedDate() == at(c.serviceUpdated) && now
                && now->text() == QString(c.serviceText);
            EXPECT_EQ(written, c.written) << c.name;
            EXPECT_EQ(record->deletedOnCloud(), QString(c.serviceStatus) == "deleted" && c.written) << c.name;
        });
    }
    // Nothing here saves: the changes wait in the sync context.
    onQueue(sync(), [&] { EXPECT_TRUE(sync().hasChanges()); });
}

TEST_F(SaveBackgroundQueueTest, RunsOneAtATimeInOrderAndSeesEarlierUnsavedInserts)
{
    std::vector<Report> reports;
    std::vector<QString> order;
    {
        // The latch keeps the first operation running, so that the other two are still waiting
        // when they are counted. It opens at the end of this block.
        QueueLatch latch(sync());
        add(operation(makeTrov("A", at(0), {{"status", "pending"}}), &reports, &order));
        add(operation(makeTrov("B", at(1)), &reports, &order));
        add(operation(makeTrov("A", at(0), {{"text", "final"}}, at(3)), &reports, &order));
        // Two and not three, because the operation that is already running no longer counts as
        // pending.
        EXPECT_EQ(queue->pendingCount(), 2u);
    }
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(order, (std::vector<QString>{"A", "B", "A"}));
    // The second operation for A found the first one's unsaved record (pending) and overwrote it.
    EXPECT_EQ(reports, (std::vector<Report>{{false, true, false}, {false, true, false}, {true, false, false}}));
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));
}

TEST_F(SaveBackgroundQueueTest, CancelledBeforeStartReportsOnceAndWritesNothing)
{
    std::vector<Report> reports;
    auto op = operation(makeTrov("A", at(0)), &reports);
    op->cancel();
    // The operation is started by hand, without the queue. A cancelled one must still finish and
    // report on start, or whoever waits for it would hang; here both are done when start()
    // returns.
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(reports, std::vector<Report>{Report{}});
    EXPECT_FALSE(stored("A"));
}

TEST_F(SaveBackgroundQueueTest, CancelAllDropsPendingAndCancelsTheRunningOneOnce)
{
    std::vector<Report> reports;
    std::vector<QString> order;
    // Held by pointer so that it can be opened in the middle of the test.
    auto latch = std::make_unique<QueueLatch>(sync());
    // Kept at hand because the test has to see this operation executing before it cancels;
    // cancelled any earlier, it would be the case of the test above.
    auto first = operation(makeTrov("A", at(0)), &reports, &order);
    add(first);
    add(operation(makeTrov("B", at(1)), &reports, &order));
    // A has started: its save waits behind the latch on the sync context.
    ASSERT_TRUE(waitUntil([&] { return first->isExecuting(); }));

    std::promise<void> cancelled;
    queue->serialOperationsQueue().asyncBarrier([&] { queue->cancelAll([&] { cancelled.set_value(); }); });
    // Waiting on the future runs no event loop, so the report checked below must have been made
    // during the cancel and not be one still queued for this thread.
    cancelled.get_future().wait();
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_EQ(reports, std::vector<Report>{Report{}}); // at once, before the save ran

    // A later operation starts only once the cancelled one's completion block ran.
    add(operation(makeTrov("C", at(2)), &reports, &order));
    latch.reset();
    // Two reports for three operations: A's cancellation and C's insert. B was dropped while
    // pending and reports nothing.
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(order, (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(reports.back(), (Report{false, true, false}));
    EXPECT_TRUE(stored("A")); // the scheduled save still wrote
    EXPECT_FALSE(stored("B"));
    // Waits for the operations to finish, so that a second report from A would have had its chance
    // to arrive before the count is checked.
    waitUntil([&] { return queue->isQueueReady(); });
    EXPECT_EQ(reports.size(), 2u); // and A's finish called nothing
}

// What the sync context holds for an id, as the merge left it.
struct StoredState {
    bool exists = false;
    QString text;
    QDateTime updated;
    bool deletedOnCloud = false;
    bool operator==(const StoredState &) const = default;
};

std::ostream &operator<<(std::ostream &out, const StoredState &s)
{
    return out << (s.exists ? "stored '" + s.text.toStdString() + "' " + s.updated.toString(Qt::ISODate).toStdString()
                                  + (s.deletedOnCloud ? " deletedOnCloud" : "")
                            : std::string("absent"));
}

class SaveBackgroundBatchTest : public SaveBackgroundQueueTest {
protected:
    // Saved records the page meets: completed, pending, newer here, same content.
    void storeLocalRecords()
    {
        // These records are saved because discardMerges() rolls back to the last save; left
        // unsaved, they would vanish together with the merges.
        onQueue(sync(), [&] {
            ManagedTrov::insertFromTrov(makeTrov("old", at(0), {{"text", "l"}}), nullptr, sync());
            ManagedTrov::insertFromTrov(makeTrov("pending", at(0), {{"status", "pending"}}, at(9)), nullptr, sync());
            ManagedTrov::insertFromTrov(makeTrov("edited here", at(0), {{"text", "l"}}, at(9)), nullptr, sync());
            ManagedTrov::insertFromTrov(makeTrov("same", at(0), {{"text", "same"}}), nullptr, sync());
            ManagedTrov::insertFromTrov(makeTrov("gone", at(0)), nullptr, sync());
            ASSERT_TRUE(sync().save().isSuccess());
        });
    }
    // A page with every case of the decision, and one id twice.
    QList<Trov> page() const
    {
        // The checks use positions in this list, such as 0 for "old" and 9 for the second "twice",
        // so an item put in between shifts them. The id "twice" comes first as pending and then
        // completed, which makes the second depend on the first one's unsaved record.
        return {makeTrov("old", at(0), {{"text", "s"}}, at(1)),
                makeTrov("pending", at(0), {{"text", "final"}}, at(1)),
                makeTrov("edited here", at(0), {{"text", "s"}}, at(1)),
                makeTrov("same", at(0), {{"text", "same"}}, at(1)),
                makeTrov("gone", at(0), {{"status", "deleted"}}, at(1)),
                makeTrov("new", at(2)),
                makeTrov("new deleted", at(2), {{"status", "deleted"}}),
                makeTrov("new pending", at(2), {{"status", "pending"}}),
                makeTrov("twice", at(3), {{"status", "pending"}, {"text", "first"}}),
                makeTrov("twice", at(3), {{"text", "second"}}, at(4))};
    }
    // Gives one state per item in the order passed in, so an id that occurs twice gives the same
    // final state twice. A record without a readable item shows an empty text.
    std::vector<StoredState> storedStates(const QList<Trov> &trovs)
    {
        std::vector<StoredState> states;
        onQueue(sync(), [&] {
            for (const Trov &trov : trovs) {
                StoredState state;
                if (auto record = ManagedTrov::fetchById(sync(), trov.id)) {
                    state.exists = true;
                    const auto stored = record->trov();
                    state.text = stored ? stored->text().value_or(QString()) : QString();
                    state.updated = record->updatedDate().value_or(QDateTime());
                    state.deletedOnCloud = record->deletedOnCloud();
                }
                states.push_back(state);
            }
        });
        return states;
    }
    void discardMerges()
    {
        // Drops what was merged since the last save, so the same page can be merged again from the
        // same start.
        onQueue(sync(), [&] { sync().rollback(); });
    }
};

TEST_F(SaveBackgroundBatchTest, MergesAPageExactlyAsOneOperationPerItem)
{
    storeLocalRecords();
    const QList<Trov> trovs = page();

    std::vector<Report> single;
    for (const Trov &trov : trovs)
        add(operation(trov, &single));
    ASSERT_TRUE(waitUntil([&] { return single.size() == std::size_t(trovs.size()); }));
    // Taken before the rollback, which would otherwise erase what it is meant to record.
    const auto afterSingle = storedStates(trovs);
    discardMerges();
    // The last single operation may have reported without having finished, so the queue is awaited
    // before the batch goes in.
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));

    std::vector<std::vector<TrovMergeResult>> batches;
    bool onMain = false;
    add(std::make_shared<SaveBackgroundBatchOperation>(stack->syncContext(), trovs,
                                                       [&](const std::vector<TrovMergeResult> &results) {
                                                           batches.push_back(results);
                                                           onMain = MainQueue::isMainThread();
                                                       }));
    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_TRUE(onMain);
    // The whole page is answered by one callback with a result per item, not by one callback per
    // item.
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches.front().size(), std::size_t(trovs.size()));
    for (qsizetype i = 0; i < trovs.size(); ++i) {
        // Results are matched by position, not by id: result i belongs to item i of the page.
        // Otherwise the two "twice" items could not be told apart.
        const TrovMergeResult &r = batches.front()[std::size_t(i)];
        EXPECT_EQ((Report{r.updated, r.created, r.deleted}), single[std::size_t(i)])
            << i << " " << trovs[i].id.toStdString();
    }
    // Equal flags don't prove equal contents, so the texts, dates and deletion marks of both ways
    // are compared as well.
    EXPECT_EQ(storedStates(trovs), afterSingle);
    // And what both did, spelled out for a few of the cases.
    EXPECT_EQ(single[0], (Report{true, false, false}));   // newer content
    EXPECT_EQ(single[2], (Report{false, false, false}));  // edited here later
    EXPECT_EQ(single[6], (Report{false, false, true}));   // deleted, never stored
    EXPECT_EQ(single[9], (Report{true, false, false}));   // sees the unsaved insert before it
    waitUntil([&] { return queue->isQueueReady(); });
    EXPECT_EQ(batches.size(), 1u);
}

// The page's merge is an asynchronous operation of the shared base: its
// state lives behind the base's state queue and moves ready, executing,
// finished, each change announced as the base announces it.
TEST_F(SaveBackgroundBatchTest, ThePagesMergeIsAnAsyncOperation)
{
    std::vector<std::vector<TrovMergeResult>> batches;
    std::shared_ptr<Operation> batch = std::make_shared<SaveBackgroundBatchOperation>(
        stack->syncContext(), QList<Trov>{makeTrov("A", at(0))},
        [&](const std::vector<TrovMergeResult> &results) { batches.push_back(results); });
    // A plain pointer into the operation that batch keeps alive, so it is good for as long as
    // batch is held.
    auto *async = dynamic_cast<AsyncOperation *>(batch.get());
    ASSERT_TRUE(async) << "the merge of a page is not an AsyncOperation";
    EXPECT_TRUE(async->stateQueue().label().endsWith(QStringLiteral(".rw.state")));
    EXPECT_EQ(async->state(), AsyncOperation::State::ready);

    // State changes may be announced from another thread than the test's, so the list is guarded
    // both here and when it is read.
    std::mutex mutex;
    QStringList announced; // the did-change keys, in order
    // The observer is attached before the operation is added, or the change from ready to
    // executing could be missed. Announcements made before a change are skipped, so that a key is
    // noted once per change.
    batch->addObserver([&](Operation &, const QString &key, Operation::Phase phase) {
        if (phase == Operation::Phase::DidChange) {
            std::lock_guard lock(mutex);
            announced << key;
        }
    });
    add(batch);
    ASSERT_TRUE(waitUntil([&] { return !batches.empty() && batch->isFinished(); }));
    EXPECT_EQ(async->state(), AsyncOperation::State::finished);
    std::lock_guard lock(mutex);
    // A step announces the state it leaves and then the one it enters. Ready to executing gives
    // isReady and isExecuting, and executing to finished gives isExecuting and isFinished, hence
    // isExecuting twice in a row.
    EXPECT_EQ(announced, (QStringList{"isReady", "isExecuting", "isExecuting", "isFinished"}));
}

TEST_F(SaveBackgroundBatchTest, CancelledWhileWaitingForTheContextReportsOnceAndMergesNothing)
{
    const QList<Trov> trovs = page();
    std::vector<std::vector<TrovMergeResult>> batches;
    // With the context's queue held, the batch can start executing but its merge can't run, which
    // is the moment the cancel has to meet.
    auto latch = std::make_unique<QueueLatch>(sync());
    auto batch = std::make_shared<SaveBackgroundBatchOperation>(
        stack->syncContext(), trovs, [&](const std::vector<TrovMergeResult> &results) { batches.push_back(results); });
    add(batch);
    ASSERT_TRUE(waitUntil([&] { return batch->isExecuting(); }));

    std::promise<void> cancelled;
    queue->serialOperationsQueue().asyncBarrier([&] { queue->cancelAll([&] { cancelled.set_value(); }); });
    cancelled.get_future().wait();
    // At once, before any item was merged: every item reports nothing done.
    ASSERT_EQ(batches.size(), 1u);
    // A cancelled page still answers with as many results as it has items, so a caller may go on
    // matching them by position.
    EXPECT_EQ(batches.front(), std::vector<TrovMergeResult>(std::size_t(trovs.size())));

    latch.reset();
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));
    onQueue(sync(), [] {}); // the merge block has run
    // Nothing was stored beforehand, so absent records throughout mean that the merge block wrote
    // nothing. This differs from the single operation above, whose scheduled save still wrote
    // after the cancel.
    EXPECT_EQ(storedStates(trovs), std::vector<StoredState>(std::size_t(trovs.size())));
    QCoreApplication::processEvents();
    EXPECT_EQ(batches.size(), 1u); // its finish called nothing
}

TEST_F(SaveBackgroundBatchTest, PendingBatchDroppedByCancelAllAndTheNextOneRuns)
{
    std::vector<std::vector<TrovMergeResult>> first, second;
    {
        QueueLatch latch(sync());
        // This batch starts at once and waits behind the latch, so the next one added stays
        // pending.
        add(std::make_shared<SaveBackgroundBatchOperation>(
            stack->syncContext(), QList<Trov>{makeTrov("A", at(0))},
            [&](const std::vector<TrovMergeResult> &results) { first.push_back(results); }));
        auto dropped = std::make_shared<SaveBackgroundBatchOperation>(
            stack->syncContext(), QList<Trov>{makeTrov("B", at(0)), makeTrov("C", at(0))},
            [&](const std::vector<TrovMergeResult> &results) { second.push_back(results); });
        add(dropped);
        // Pending operations are counted, not items: the waiting batch holds two items and counts
        // as one.
        EXPECT_EQ(queue->pendingCount(), 1u);
        std::promise<void> cancelled;
        queue->serialOperationsQueue().asyncBarrier([&] { queue->cancelAll([&] { cancelled.set_value(); }); });
        // The cancel must be complete before the latch opens at the end of this block, or the
        // first batch could still merge its item.
        cancelled.get_future().wait();
        EXPECT_EQ(queue->pendingCount(), 0u);
    }
    ASSERT_TRUE(waitUntil([&] { return queue->isQueueReady(); }));
    // The dropped batch never started and reports nothing; the running one was cancelled.
    EXPECT_TRUE(second.empty());
    ASSERT_EQ(first.size(), 1u);
    // The parentheses give a vector of one default result, meaning one item with nothing done.
    EXPECT_EQ(first.front(), std::vector<TrovMergeResult>(1));

    std::vector<std::vector<TrovMergeResult>> next;
    add(std::make_shared<SaveBackgroundBatchOperation>(
        stack->syncContext(), QList<Trov>{makeTrov("D", at(0))},
        [&](const std::vector<TrovMergeResult> &results) { next.push_back(results); }));
    ASSERT_TRUE(waitUntil([&] { return !next.empty(); }));
    // A cancel doesn't close the queue: a batch added afterwards runs normally and creates its
    // item.
    EXPECT_EQ(next.front(), (std::vector<TrovMergeResult>{{false, true, false}}));
    // Neither item of the dropped batch turns up, even after a later batch has gone through the
    // same context.
    EXPECT_EQ(storedStates({makeTrov("B", at(0)), makeTrov("C", at(0))}), std::vector<StoredState>(2));
}

} // namespace
} // namespace vtt::test

#include <condition_variable>
#include <future>

#include "StoreTestSupport.h"
#include "store/ManagedTrov.h"
#include "platform/MainQueue.h"
#include "store/SaveBackgroundQueue.h"

namespace vtt::test {
namespace {

using persistence::ObjectContext;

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
        context.perform([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->condition.wait(lock, [&] { return state->open; });
        });
    }
    ~QueueLatch() { open(); }
    void open()
    {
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

    std::shared_ptr<SaveBackgroundOperation> operation(const Trov &trov, std::vector<Report> *reports,
                                                       std::vector<QString> *order = nullptr)
    {
        return std::make_shared<SaveBackgroundOperation>(
            stack->syncContext(), trov, [reports, order, id = trov.id](bool u, bool c, bool d) {
                reports->push_back({u, c, d, MainQueue::isMainThread()});
                if (order)
                    order->push_back(id);
            });
    }
    void add(const std::shared_ptr<Operation> &op)
    {
        queue->serialOperationsQueue().syncBarrier([&] { queue->addOperation(op); });
    }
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
    enum class Local { none, completed, pending, malformed };
    struct Case {
        const char *name;
        Local local;
        int localUpdated;
        const char *localText;
        const char *serviceStatus;
        int serviceUpdated;
        const char *serviceText;
        Report expected;
        bool written; // the record now holds the service's text / flags
    };
    const Case cases[] = {
        {"new deleted", Local::none, 0, "", "deleted", 1, "s", {false, false, true}, false},
        {"new completed", Local::none, 0, "", "completed", 1, "s", {false, true, false}, true},
        {"new pending", Local::none, 0, "", "pending", 1, "s", {false, true, false}, true},
        {"newer content", Local::completed, 0, "l", "completed", 1, "s", {true, false, false}, true},
        {"over pending, older", Local::pending, 5, "l", "completed", 1, "l", {true, false, false}, true},
        {"same content newer", Local::completed, 0, "same", "completed", 1, "same", {false, false, false}, false},
        {"older content", Local::completed, 5, "l", "completed", 1, "s", {false, false, false}, false},
        {"equal dates", Local::completed, 1, "l", "completed", 1, "s", {false, false, false}, false},
        {"deleted", Local::completed, 5, "l", "deleted", 1, "s", {false, false, true}, true},
        {"pending over stored", Local::completed, 0, "l", "pending", 1, "s", {false, false, false}, false},
        {"malformed completed", Local::malformed, 0, "l", "completed", 1, "s", {false, false, false}, false},
        {"malformed deleted", Local::malformed, 0, "l", "deleted", 1, "s", {false, false, true}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QString("item-%1").arg(++n);
        if (c.local != Local::none) {
            onQueue(sync(), [&] {
                const char *status = c.local == Local::pending ? "pending" : "completed";
                auto record = ManagedTrov::insertFromTrov(
                    makeTrov(id, at(0), {{"status", status}, {"text", c.localText}}, at(c.localUpdated)), nullptr,
                    sync());
                if (c.local == Local::malformed)
                    record->setData(std::nullopt);
            });
        }
        std::vector<Report> reports;
        add(operation(makeTrov(id, at(0), {{"status", c.serviceStatus}, {"text", c.serviceText}}, at(c.serviceUpdated)),
                      &reports));
        ASSERT_TRUE(waitUntil([&] { return !reports.empty(); })) << c.name;
        EXPECT_EQ(reports, std::vector<Report>{c.expected}) << c.name;
        EXPECT_TRUE(reports.front().onMain) << c.name;

        auto record = stored(id);
        if (c.local == Local::none && !c.written) {
            EXPECT_FALSE(record) << c.name;
            continue;
        }
        ASSERT_TRUE(record) << c.name;
        onQueue(sync(), [&] {
            const auto now = record->trov();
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
        QueueLatch latch(sync());
        add(operation(makeTrov("A", at(0), {{"status", "pending"}}), &reports, &order));
        add(operation(makeTrov("B", at(1)), &reports, &order));
        add(operation(makeTrov("A", at(0), {{"text", "final"}}, at(3)), &reports, &order));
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
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(reports, std::vector<Report>{Report{}});
    EXPECT_FALSE(stored("A"));
}

TEST_F(SaveBackgroundQueueTest, CancelAllDropsPendingAndCancelsTheRunningOneOnce)
{
    std::vector<Report> reports;
    std::vector<QString> order;
    auto latch = std::make_unique<QueueLatch>(sync());
    auto first = operation(makeTrov("A", at(0)), &reports, &order);
    add(first);
    add(operation(makeTrov("B", at(1)), &reports, &order));
    // A has started: its save waits behind the latch on the sync context.
    ASSERT_TRUE(waitUntil([&] { return first->isExecuting(); }));

    std::promise<void> cancelled;
    queue->serialOperationsQueue().asyncBarrier([&] { queue->cancelAll([&] { cancelled.set_value(); }); });
    cancelled.get_future().wait();
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_EQ(reports, std::vector<Report>{Report{}}); // at once, before the save ran

    // A later operation starts only once the cancelled one's completion block ran.
    add(operation(makeTrov("C", at(2)), &reports, &order));
    latch.reset();
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(order, (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(reports.back(), (Report{false, true, false}));
    EXPECT_TRUE(stored("A")); // the scheduled save still wrote
    EXPECT_FALSE(stored("B"));
    waitUntil([&] { return queue->isQueueReady(); });
    EXPECT_EQ(reports.size(), 2u); // and A's finish called nothing
}

} // namespace
} // namespace vtt::test

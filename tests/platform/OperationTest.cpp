/*
 * Checks OperationQueue and Operation: how many operations run at once, what cancelling does
 * before and after a start, which changes are announced, and how dependencies order work across
 * queues. LaterOperation stands for work that outlasts start(): it finishes from a detached thread
 * and announces its own state changes, which is how the queue learns that its slot is free.
 * Atomics, mutexes and a gate make the results independent of thread timing.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <future>
#include <thread>

#include "platform/DispatchQueue.h"
#include "platform/Operation.h"

using namespace vtt;
using namespace std::chrono_literals;

namespace {

// An operation that finishes later, from another thread, keeping its own
// state the way asynchronous operations built on this layer do.
class LaterOperation : public Operation {
public:
    // Keeps references to the counters, which must outlive the operation and its detached thread.
    explicit LaterOperation(std::atomic<int> &running, std::atomic<int> &maxRunning)
        : m_running(running), m_maxRunning(maxRunning) {}

    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return m_state == State::Executing; }
    bool isFinished() const override { return m_state == State::Finished; }
    // Both conditions count: the operation has not started or finished yet, and the base class
    // finds it ready, which includes its dependencies.
    bool isReady() const override { return m_state == State::Ready && Operation::isReady(); }

    void start() override
    {
        // An operation cancelled before its start goes to Finished without counting as a run.
        if (isCancelled()) {
            finish();
            return;
        }
        setState(State::Executing);
        const int now = ++m_running;
        // Raises the shared maximum without a lock. With now 2 and seen 1 it tries to store 2; if
        // another thread stored 3 meanwhile, the failed exchange loads 3 into seen and the loop
        // ends.
        int seen = m_maxRunning.load();
        while (now > seen && !m_maxRunning.compare_exchange_weak(seen, now)) {}
        ++m_mainRuns;
        // The thread keeps the operation alive until its announcements are done.
        std::thread([self = std::static_pointer_cast<LaterOperation>(shared_from_this())] {
            std::this_thread::sleep_for(1ms);
            // Lowered before finish(), because the finish frees the slot. The other way round, the
            // next operation could start first and the count would reach 2 in a queue of width
            // one.
            --self->m_running;
            self->finish();
        }).detach();
    }

    void cancel() override
    {
        Operation::cancel();
        // An operation that is already executing is left to its thread, which finishes it as
        // usual.
        if (m_state == State::Ready)
            finish(); // finished at once, whether or not a queue started it
    }

    int mainRuns() const { return m_mainRuns; }

private:
    enum class State { Ready, Executing, Finished };

    void finish() { setState(State::Finished); }

    void setState(State next)
    {
        // The exchange lets one caller alone see each change. If start() runs after cancel() has
        // finished the operation, it finds Finished again and announces nothing twice.
        const State previous = m_state.exchange(next);
        if (previous == next)
            return;
        // Going from Ready to Finished leaves the key empty, so an operation that never ran
        // announces no change of isExecuting.
        const QString key = previous == State::Executing || next == State::Executing ? "isExecuting" : "";
        willChangeValue("state");
        if (!key.isEmpty())
            willChangeValue(key);
        if (next == State::Finished)
            willChangeValue("isFinished");
        if (next == State::Finished)
            didChangeValue("isFinished");
        if (!key.isEmpty())
            didChangeValue(key);
        didChangeValue("state");
    }

    std::atomic<State> m_state{State::Ready};
    std::atomic<int> &m_running;
    std::atomic<int> &m_maxRunning;
    std::atomic<int> m_mainRuns{0};
};

} // namespace

TEST(OperationQueue, WidthOneNeverRunsTwoAtOnceAndCancelAllSkipsUnstartedOperations)
{
    OperationQueue queue("test.width1", 1);
    std::atomic<int> running{0}, maxRunning{0}, ran{0};
    // Uses the same counters as the LaterOperations below, so the maximum also catches a plain
    // block overlapping an asynchronous operation.
    auto measured = [&] {
        const int now = ++running;
        int seen = maxRunning.load();
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(100us);
        ++ran;
        --running;
    };
    for (int i = 0; i < 20; ++i)
        queue.addOperation(measured);
    // Asynchronous operations hold their slot until they announce the finish.
    std::vector<std::shared_ptr<LaterOperation>> later;
    for (int i = 0; i < 5; ++i) {
        later.push_back(std::make_shared<LaterOperation>(running, maxRunning));
        queue.addOperation(later.back());
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(maxRunning.load(), 1);
    for (auto &op : later)
        EXPECT_EQ(op->mainRuns(), 1);

    // The blocker holds the only slot until the gate opens, which keeps everything added after it
    // unstarted.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> blockerRan{false};
    queue.addOperation([&] {
        blockerRan = true;
        gate.wait();
    });
    std::vector<std::shared_ptr<Operation>> pending;
    std::atomic<int> pendingRuns{0}, completions{0};
    for (int i = 0; i < 3; ++i) {
        auto op = std::make_shared<BlockOperation>([&] { ++pendingRuns; });
        op->setCompletionBlock([&] { ++completions; });
        pending.push_back(op);
        queue.addOperation(op);
    }
    auto laterPending = std::make_shared<LaterOperation>(running, maxRunning);
    queue.addOperation(laterPending);
    // The blocker must be running before the cancel, or it could be cancelled as well and
    // blockerRan would never become true.
    while (!blockerRan)
        std::this_thread::yield();
    // The running blocker, three block operations and laterPending make five.
    EXPECT_EQ(queue.operationCount(), 5u);
    queue.cancelAllOperations();
    // Released after the cancel, since the pending blocks could otherwise run first. It also has
    // to come before the wait, which would never end while the blocker is stuck.
    release.set_value();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(pendingRuns.load(), 0);
    // Completion blocks run for cancelled operations too, although their main blocks did not.
    EXPECT_EQ(completions.load(), 3);
    EXPECT_EQ(laterPending->mainRuns(), 0);
    EXPECT_TRUE(laterPending->isFinished());
    for (auto &op : pending)
        EXPECT_TRUE(op->isCancelled() && op->isFinished());
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(Operation, CancelledOperationIsAnnouncedFinishedWithoutRunning)
{
    OperationQueue queue("test.cancelled");
    bool ran = false;
    auto op = std::make_shared<BlockOperation>([&] { ran = true; });
    QStringList announced;
    std::mutex mutex;
    op->addObserver([&](Operation &, const QString &key, Operation::Phase phase) {
        // Announcements may come from this thread, through cancel(), and from the queue's threads,
        // so the list needs a lock.
        std::lock_guard lock(mutex);
        announced << (phase == Operation::Phase::WillChange ? "will:" : "did:") + key;
    });
    auto dependency = std::make_shared<BlockOperation>([] {});
    op->addDependency(dependency); // never finishes: cancelling must not wait for it
    EXPECT_FALSE(op->isReady());
    op->cancel();
    // Cancelling makes the operation ready although its dependency is unfinished, so the queue can
    // take it and finish it.
    EXPECT_TRUE(op->isReady());
    queue.addOperation(op);
    op->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(announced.contains("did:isCancelled"));
    EXPECT_TRUE(announced.contains("will:isFinished"));
    EXPECT_EQ(announced.last(), "did:isFinished");
    EXPECT_FALSE(announced.contains("did:isExecuting"));
}

TEST(OperationQueue, DependenciesAcrossQueuesAndSuspension)
{
    OperationQueue first("test.first"), second("test.second");
    std::vector<QString> order;
    std::mutex mutex;
    auto record = [&](const QString &what) {
        // The name is captured by value because the parameter is gone by the time the operation
        // runs; the list and its mutex outlive the operations and are captured by reference.
        return [&, what] {
            std::lock_guard lock(mutex);
            order.push_back(what);
        };
    };
    auto a = std::make_shared<BlockOperation>(record("a"));
    auto b = std::make_shared<BlockOperation>(record("b"));
    auto c = std::make_shared<BlockOperation>(record("c"));
    // c waits for b and b for a, and c is queued before b, so the dependencies and not the order
    // of adding must produce a, b, c.
    c->addDependency(b);
    b->addDependency(a);

    // Suspended before a is added, so nothing in the chain can run while the counts and the empty
    // list are checked.
    first.setSuspended(true);
    first.addOperation(a);
    second.addOperation(c);
    second.addOperation(b);
    EXPECT_EQ(second.operationCount(), 2u); // both wait for a
    EXPECT_EQ(first.operationCount(), 1u);
    EXPECT_TRUE(order.empty());

    first.setSuspended(false);
    // Waiting for the second queue is enough, because b cannot run until a has finished in the
    // first.
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<QString>{"a", "b", "c"}));
    EXPECT_TRUE(c->isFinished());
}

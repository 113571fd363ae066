/*
 * Drives small subclasses of two operation base classes through start, cancel and finish, and
 * compares the flags and key announcements that result. Recorder listens to one operation and logs
 * what it announces. Work and Plain return from main() without finishing, so the test decides when
 * the finished state is set and can look at the executing state in between. Some tests go through
 * an OperationQueue, where work happens on other threads and has to be waited for; the others call
 * start() directly.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/AsyncOperation.h"
#include "platform/Bundle.h"
#include "support/WaitUntil.h"

using namespace vtt;
using State = AsyncOperation::State;

namespace {

// Records every announcement as "will:key" / "did:key".
struct Recorder {
    explicit Recorder(Operation &operation)
    {
        // The lambda captures this, so the recorder must outlive every announcement the operation
        // makes.
        operation.addObserver([this](Operation &, const QString &key, Operation::Phase phase) {
            std::lock_guard lock(mutex);
            log << (phase == Operation::Phase::WillChange ? "will:" : "did:") + key;
        });
    }
    QStringList take()
    {
        std::lock_guard lock(mutex);
        // The exchange leaves an empty log behind, so the next take() returns only what was
        // announced since this one.
        return std::exchange(log, {});
    }
    // Announcements may arrive on a queue's thread or on the thread made in complete() while the
    // test thread calls take(), so both sides lock.
    std::mutex mutex;
    QStringList log;
};

// Starts its work in main() and finishes when told to, from another thread.
class Work : public AsyncOperation {
public:
    // Returns without setting a state, so the operation stays executing until complete() or
    // cancel() ends it.
    void main() override { ++mainRuns; }
    void complete()
    {
        // The join makes complete() return only after setState() and its announcements are over,
        // so a caller can check flags and log straight away.
        std::thread([this] { setState(State::finished); }).join();
    }
    // Atomic because the queue's thread increments it while the test thread polls it.
    std::atomic<int> mainRuns{0};
};

class Plain : public AsynchronousOperation {
public:
    void main() override { ++mainRuns; }
    int mainRuns = 0;
};

// Leaves main() as inherited, which is what the death test needs.
class NoMain : public AsynchronousOperation {};

} // namespace

TEST(AsyncOperation, StatesKeysAndFlags)
{
    EXPECT_EQ(AsyncOperation::rawValue(State::executing), "executing");
    EXPECT_EQ(AsyncOperation::keyPath(State::ready), "isReady");
    EXPECT_EQ(AsyncOperation::keyPath(State::executing), "isExecuting");
    EXPECT_EQ(AsyncOperation::keyPath(State::finished), "isFinished");
    auto op = std::make_shared<Work>();
    EXPECT_EQ(op->state(), State::ready);
    EXPECT_TRUE(op->isReady());
    EXPECT_TRUE(op->isAsynchronous());
    EXPECT_TRUE(op->isConcurrent());
    EXPECT_EQ(op->stateQueue().label(), Bundle::main().bundleIdentifier() + ".rw.state");
    EXPECT_EQ(op->stateQueue().kind(), DispatchQueue::Kind::Serial);
}

TEST(AsyncOperation, RunsOnAQueueUntilTheSubclassFinishesIt)
{
    OperationQueue queue("test");
    auto op = std::make_shared<Work>();
    Recorder recorder(*op);
    std::atomic<bool> completed{false};
    op->setCompletionBlock([&] { completed = true; });
    queue.addOperation(op);
    // main() runs once start() has announced the executing state; the state
    // itself is set before those announcements end, so waiting for it alone
    // would let complete() announce in the middle of them.
    ASSERT_TRUE(test::waitUntil([&] { return op->mainRuns == 1; }));
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());
    op->complete();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(op->mainRuns, 1);
    // The wait above must not return before the completion block has run, or this check would
    // fail.
    EXPECT_TRUE(completed);
    // The key of the new state encloses the key of the old one: ready to executing gives
    // will:isExecuting, will:isReady, did:isReady, did:isExecuting. Executing to finished nests in
    // the same way.
    EXPECT_EQ(recorder.take(), (QStringList{"will:isExecuting", "will:isReady", "did:isReady", "did:isExecuting",
                                            "will:isFinished", "will:isExecuting", "did:isExecuting",
                                            "did:isFinished"}));
}

TEST(AsyncOperation, CancelledBeforeStartNeverRunsItsMain)
{
    OperationQueue queue("test");
    // Suspended first, so the queue cannot start the operation before cancel() is called. The
    // finished state checked below therefore comes from cancel() alone.
    queue.setSuspended(true);
    auto op = std::make_shared<Work>();
    queue.addOperation(op);
    op->cancel();
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->isCancelled());
    // Resuming lets the queue handle the cancelled operation; the wait must still end, with main()
    // never entered.
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(op->mainRuns, 0);

    // Started directly after cancelling: straight to finished.
    auto direct = std::make_shared<Work>();
    direct->cancel();
    direct->start();
    EXPECT_EQ(direct->mainRuns, 0);
    EXPECT_EQ(direct->state(), State::finished);
}

TEST(AsyncOperation, CancelWhileExecutingFinishesAtOnce)
{
    auto op = std::make_shared<Work>();
    op->start();
    ASSERT_TRUE(op->isExecuting());
    // Attached after start(), so the log holds nothing from the change to executing.
    Recorder recorder(*op);
    op->cancel();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    const QStringList log = recorder.take();
    // Only the last four entries are compared, which leaves open what cancel() announces before
    // them: from a log of six, entries 2 to 5 are taken.
    const QStringList tail = log.mid(log.size() - 4);
    EXPECT_EQ(tail, (QStringList{"will:isFinished", "will:isExecuting", "did:isExecuting", "did:isFinished"}));
    // The work completing later is tolerated.
    op->complete();
    EXPECT_TRUE(op->isFinished());
}

TEST(AsyncOperation, UnfinishedDependencyKeepsItNotReady)
{
    auto dependency = std::make_shared<Work>();
    auto op = std::make_shared<Work>();
    op->addDependency(dependency);
    // The operation's own state is ready all along; isReady() also takes the dependencies into
    // account, so the two differ until the dependency finishes.
    EXPECT_EQ(op->state(), State::ready);
    EXPECT_FALSE(op->isReady());
    dependency->start();
    dependency->complete();
    EXPECT_TRUE(op->isReady());
}

TEST(AsynchronousOperation, StateChangesAnnounceTheThreeKeys)
{
    using S = AsynchronousOperation::OperationState;
    EXPECT_EQ(AsynchronousOperation::operationStateFromRawValue(1), S::executing);
    EXPECT_EQ(AsynchronousOperation::operationStateFromRawValue(3), std::nullopt);
    EXPECT_EQ(AsynchronousOperation::operationStateFromRawValue(-1), std::nullopt);

    auto op = std::make_shared<Plain>();
    EXPECT_EQ(op->stateQueue().kind(), DispatchQueue::Kind::Concurrent);
    EXPECT_FALSE(op->isAsynchronous());
    Recorder recorder(*op);
    op->start();
    EXPECT_EQ(op->mainRuns, 1);
    EXPECT_TRUE(op->isExecuting());
    // Drops the announcements of start(), so the next take() shows only those of the change to
    // finished.
    recorder.take();

    op->setState(S::finished);
    EXPECT_TRUE(op->isFinished()); // a read after a write sees it
    const QStringList log = recorder.take();
    // Only the presence of each key is checked, not the order, unlike the exact sequence expected
    // of AsyncOperation above.
    for (const char *key : {"isFinished", "isExecuting", "isReady", "state"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("will:") + QLatin1String(key))) << key;
        EXPECT_TRUE(log.contains(QStringLiteral("did:") + QLatin1String(key))) << key;
    }
    op->finish();
    EXPECT_TRUE(recorder.take().isEmpty()); // already finished: nothing announced
}

TEST(AsynchronousOperation, CancelledBeforeStartFinishesWithoutMain)
{
    auto op = std::make_shared<Plain>();
    op->cancel();
    op->start();
    EXPECT_EQ(op->mainRuns, 0);
    EXPECT_TRUE(op->isFinished());
}

TEST(AsynchronousOperationDeathTest, SubclassWithoutMainEndsTheProcess)
{
    // This style runs the test binary afresh for the child process instead of going on from a bare
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NoMain op;
            op.start();
        },
        "Subclasses must implement `main`.");
}

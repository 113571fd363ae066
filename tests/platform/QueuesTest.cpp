/*
 * Exercises the serial, concurrent and main queues, dispatch groups and the identifier helpers,
 * mostly with real threads. Blocks record what they see in locals captured by reference, so a test
 * has to wait for its blocks, by a sync, a barrier, a group wait or waitUntil, before it checks
 * the results or lets the locals go. The main-queue cases need the test body to run on the main
 * thread, and blocks queued there get their turn while that thread is in waitUntil.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/Identifiers.h"
#include "platform/MainQueue.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace std::chrono_literals;

TEST(DispatchQueue, SerialQueueKeepsOrderAndKnowsItIsCurrent)
{
    DispatchQueue queue("test.serial");
    std::vector<int> seen;
    std::atomic<int> overlapping{0}, maxOverlap{0};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // A second block running at the same time would make this 2, which maxOverlap then
            // keeps.
            const int now = ++overlapping;
            maxOverlap = std::max(maxOverlap.load(), now);
            seen.push_back(i);
            --overlapping;
        });
    }
    bool current = false;
    // This block queues behind the 200 others, so once sync returns they have finished and seen
    // can be read here without a lock.
    queue.sync([&] { current = queue.isCurrent(); });
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(maxOverlap.load(), 1);
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueue, BarrierExcludesConcurrentReaders)
{
    DispatchQueue queue("test.concurrent", DispatchQueue::Kind::Concurrent, 4);
    std::atomic<int> readers{0}, maxReaders{0};
    std::atomic<bool> writing{false};
    std::atomic<int> violations{0};
    std::vector<int> log; // written only by barriers
    auto reader = [&] {
        // Checked on entry and again after the sleep, to catch both a reader started during a
        // barrier and a barrier started during a reader.
        if (writing)
            ++violations;
        const int now = ++readers;
        int seen = maxReaders.load();
        // A failed exchange reloads seen. With now 3 and seen 2, if another reader stores 4 first,
        // seen becomes 4 and the loop ends without lowering the maximum.
        while (now > seen && !maxReaders.compare_exchange_weak(seen, now)) {}
        // Keeps readers inside long enough to overlap; otherwise maxReaders might never pass 1.
        std::this_thread::sleep_for(200us);
        if (writing)
            ++violations;
        --readers;
    };
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 8; ++i)
            queue.async(reader);
        queue.asyncBarrier([&, round] {
            writing = true;
            if (readers != 0)
                ++violations;
            log.push_back(round);
            std::this_thread::sleep_for(100us);
            writing = false;
        });
    }
    // Waits for everything queued earlier, the last round included, so the counts are final and no
    // block still uses the locals.
    queue.syncBarrier([] {});
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(log.size(), 20u);
    EXPECT_GT(maxReaders.load(), 1); // readers did run side by side
}

TEST(MainQueue, SyncFromTheMainThreadRunsInlineAndFromWorkersWaits)
{
    ASSERT_TRUE(MainQueue::isMainThread());
    bool ran = false;
    MainQueue::sync([&] { ran = true; }); // would deadlock if it queued
    EXPECT_TRUE(ran);

    std::atomic<bool> onMain{false}, finished{false};
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::sync([&] { onMain = MainQueue::isMainThread(); });
        finished = true; // only after the main thread ran the block
    });
    // Has to come before the join: the worker is blocked until the main thread runs its block, so
    // joining first would leave each waiting for the other.
    EXPECT_TRUE(test::waitUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, AsyncKeepsOrderAndRunsOnALaterTurn)
{
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        MainQueue::async([&, i] { seen.push_back(i); });
    // Unlike sync, async does not run inline on the main thread. Blocks and checks share that
    // thread, so seen needs no lock.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(test::waitUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(DispatchGroup, NotifyRunsOnceAfterTheLastLeave)
{
    DispatchQueue queue("test.group.notify");
    DispatchGroup group;
    std::atomic<int> notified{0};
    std::atomic<int> doneBeforeNotify{-1};
    std::atomic<int> done{0};
    // All three enters precede notify, because on an empty group it would run at once, before any
    // work was done.
    for (int i = 0; i < 3; ++i)
        group.enter();
    group.notify(&queue, [&] {
        doneBeforeNotify = done.load();
        ++notified;
    });
    auto &pool = DispatchQueue::global();
    for (int i = 0; i < 3; ++i) {
        pool.async([&] {
            std::this_thread::sleep_for(1ms);
            // Counted before leave, so done is already 3 when the last leave empties the group.
            ++done;
            group.leave();
        });
    }
    EXPECT_TRUE(group.wait(5s));
    // The group being empty does not mean the notify block has run on its queue; this sync waits
    // behind it.
    queue.sync([] {});
    EXPECT_EQ(notified.load(), 1);
    EXPECT_EQ(doneBeforeNotify.load(), 3);

    // Once empty, a new notify runs at once, and an entered group times out.
    bool mainNotified = false;
    group.notifyMain([&] { mainNotified = true; });
    EXPECT_TRUE(test::waitUntil([&] { return mainNotified; }));
    group.enter();
    EXPECT_FALSE(group.wait(10ms));
    group.leave();
    queue.sync([] {});
    // The group emptied a second time, but the first notify was used up by the first.
    EXPECT_EQ(notified.load(), 1);
}

TEST(DispatchGroup, AsyncBlocksAreTracked)
{
    DispatchGroup group;
    std::atomic<int> ran{0};
    // Each block must count from its submission, not its start, or the wait could end with some
    // still to run.
    for (int i = 0; i < 16; ++i)
        group.async(DispatchQueue::global(QualityOfService::Utility), [&] { ++ran; });
    EXPECT_TRUE(group.wait(5s));
    EXPECT_EQ(ran.load(), 16);
}

TEST(Identifiers, UuidIsCanonicalUpperCaseAndRandomStaysInRange)
{
    const QString uuid = uuidString();
    // The fixed 4 is the UUID version for random ones, and 8, 9, A or B the variant.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    EXPECT_NE(uuid, uuidString());

    struct Case {
        std::uint64_t lower, upper;
    };
    // Covers a single value, reversed bounds (12, 10 means 10 to 12) and the full 64-bit range,
    // where the number of values, span + 1, wraps to 0.
    for (const Case c : {Case{5, 5}, Case{0, 1}, Case{10, 12}, Case{12, 10}, Case{0, ~0ull}}) {
        std::set<std::uint64_t> seen;
        for (int i = 0; i < 300; ++i) {
            const std::uint64_t value = secureRandom(c.lower, c.upper);
            EXPECT_GE(value, std::min(c.lower, c.upper));
            EXPECT_LE(value, std::max(c.lower, c.upper));
            seen.insert(value);
        }
        const std::uint64_t span = std::max(c.lower, c.upper) - std::min(c.lower, c.upper);
        // For 10 to 12 the span is 2, so 3 distinct values are expected; 300 draws make missing
        // one practically impossible.
        if (span < 10) {
            EXPECT_EQ(seen.size(), span + 1); // every value of a small range shows up
        }
    }
}

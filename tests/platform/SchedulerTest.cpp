/*
 * Checks delays and timers against a manual clock, where time moves only by advance, and then
 * against the real scheduler. Under the manual clock, main-thread blocks that fall due run inside
 * advance, so results can be checked right after it; a delay on a DispatchQueue needs a sync as
 * well. The real case waits on the main thread instead.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "support/WaitUntil.h"

using namespace vtt;

TEST(ManualClock, FiresTimersAndDelaysInDueOrderAndRepeatingTimersReschedule)
{
    ScopedManualClock manual;
    QStringList log;
    // Logs the time the block itself sees, which is its due time and not the end of the advance.
    auto logAt = [&](const QString &what) { log << QStringLiteral("%1@%2").arg(what).arg(mediaTime()); };

    MainQueue::asyncAfter(3, [&] { logAt("delay3"); });
    auto repeating = Timer::scheduled(2, true, [&](Timer &) { logAt("tick"); });
    auto once = Timer::scheduled(5, false, [&](Timer &) { logAt("once"); });
    MainQueue::asyncAfter(1, [&] {
        logAt("delay1");
        // Scheduled while advancing and due inside the window: fires in order.
        MainQueue::asyncAfter(0.5, [&] { logAt("nested"); });
    });
    auto cancelled = Timer::scheduled(4, false, [&](Timer &) { logAt("cancelled"); });
    cancelled->invalidate();

    manual.clock.advance(0.5);
    EXPECT_TRUE(log.isEmpty());
    // Covers 0.5 to 6.5. The nested delay is set at 1 and due at 1.5, ahead of the tick at 2; the
    // tick after 6 would be at 8, outside the window.
    manual.clock.advance(6);
    EXPECT_EQ(log, (QStringList{"delay1@1", "nested@1.5", "tick@2", "delay3@3", "tick@4", "once@5", "tick@6"}));
    EXPECT_DOUBLE_EQ(mediaTime(), 6.5);
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(repeating->isValid());

    log.clear();
    repeating->invalidate();
    manual.clock.advance(10);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(manual.clock.pendingCount(), 0u);
}

TEST(ManualClock, FireNowFireAndInvalidateFromTheBlock)
{
    ScopedManualClock manual;
    int fires = 0;
    auto timer = Timer::scheduled(10, true, [&](Timer &t) {
        if (++fires == 3)
            t.invalidate();
    }, /*fireNow=*/true);
    // Time stays at 0, so this firing comes from fireNow and not from the interval of 10.
    manual.clock.advance(0);
    EXPECT_EQ(fires, 1);
    timer->fire(); // out of schedule; the schedule stays
    EXPECT_EQ(fires, 2);
    manual.clock.advance(10);
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(timer->isValid());
    manual.clock.advance(100);
    EXPECT_EQ(fires, 3);

    int oneShot = 0;
    auto single = Timer::scheduled(1, false, [&](Timer &) { ++oneShot; });
    single->fire(); // fires and ends a one-shot timer
    // Passes the original due time of 1; the count staying at 1 shows that the manual fire used
    // the timer up.
    manual.clock.advance(5);
    EXPECT_EQ(oneShot, 1);
    EXPECT_FALSE(single->isValid());
}

TEST(ManualClock, DispatchQueueDelayHopsToTheQueue)
{
    ScopedManualClock manual;
    DispatchQueue queue("test.after");
    std::atomic<bool> onQueue{false};
    queue.asyncAfter(2, [&] { onQueue = queue.isCurrent(); });
    manual.clock.advance(1.9);
    // Lets a block handed over too early run first, so that the check below would notice it.
    queue.sync([] {});
    EXPECT_FALSE(onQueue);
    manual.clock.advance(0.2);
    // The advance to 2.1 only hands the block to the queue; this waits until it has run there.
    queue.sync([] {});
    EXPECT_TRUE(onQueue);
}

TEST(RealScheduler, DelaysAndTimersScheduledFromAWorkerRunOnTheMainThread)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> timerFires{0};
    std::shared_ptr<Timer> timer;
    std::thread worker([&] {
        MainQueue::asyncAfter(0, [&] { ranOnMain = MainQueue::isMainThread(); });
        timer = Timer::scheduled(0.001, true, [&](Timer &t) {
            // Firings off the main thread are not counted. Invalidating at 2 holds the count
            // there, which the wait below tests for equality.
            if (MainQueue::isMainThread() && ++timerFires == 2)
                t.invalidate();
        });
    });
    // Joined first, so that timer is assigned before it is read here.
    worker.join();
    EXPECT_TRUE(test::waitUntil([&] { return ranOnMain && timerFires == 2; }));
    EXPECT_FALSE(timer->isValid());

    // A cancelled delay never runs.
    bool cancelledRan = false;
    auto &scheduler = Scheduler::current();
    // Cancelled before the main thread gets back to its loop, so even a delay of 0 has not run
    // yet.
    scheduler.cancel(scheduler.schedule(0, [&] { cancelledRan = true; }));
    bool later = false;
    // A marker due after the cancelled delay: once it has run, the other would have had its turn.
    MainQueue::asyncAfter(0.002, [&] { later = true; });
    EXPECT_TRUE(test::waitUntil([&] { return later; }));
    EXPECT_FALSE(cancelledRan);
}

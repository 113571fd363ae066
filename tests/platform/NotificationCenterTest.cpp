/*
 * Checks which observers of a NotificationCenter a post reaches, in what order and on which
 * thread, and what happens when observers come and go between posts, during one, or from another
 * thread. Each test has its own center, so observers do not carry over. The blocks write into
 * local variables by reference, so the tests wait for deliveries made elsewhere before those
 * variables go away.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "support/WaitUntil.h"

using namespace vtt;

TEST(NotificationCenter, FiltersByNameAndObjectAndRemovesByTokenOrOwner)
{
    NotificationCenter center;
    QStringList got;
    int ownerTag = 0;
    // An empty name takes notifications of every name.
    auto any = center.addObserver({}, [&](const Notification &n) { got << "any:" + n.name; });
    auto named = center.addObserver("A", [&](const Notification &n) { got << "A:" + n.userInfo.value("k").toString(); });
    auto fromOne = center.addObserver("A", [&](const Notification &) { got << "A/1"; }, QVariant(1));
    // No token is kept for this observer; the address of ownerTag is the handle that removes it
    // later.
    center.addObserver("B", [&](const Notification &) { got << "B-owned"; }, {}, NotificationCenter::Delivery::PostingThread,
                       &ownerTag);

    struct Case {
        QString name;
        QVariant object;
        QStringList expected;
    };
    // The expected lists follow the order of registration. Posting "A" with object 2 or with none
    // skips the observer bound to object 1, while observers without an object filter get them all.
    const Case cases[] = {
        {"A", 1, {"any:A", "A:v", "A/1"}},
        {"A", 2, {"any:A", "A:v"}},
        {"A", {}, {"any:A", "A:v"}},
        {"B", {}, {"any:B", "B-owned"}},
        {"C", 1, {"any:C"}},
    };
    for (const Case &c : cases) {
        got.clear();
        center.post(c.name, c.object, {{"k", "v"}});
        EXPECT_EQ(got, c.expected) << c.name.toStdString();
    }

    center.removeObserver(named);
    center.removeObserver(named); // twice is harmless
    center.removeObservers(&ownerTag);
    center.removeObserver(any);
    got.clear();
    center.post("A", 1);
    center.post("B");
    // Only the observer bound to object 1 is left, so the post of "B" reaches nobody.
    EXPECT_EQ(got, QStringList{"A/1"});
    center.removeObserver(fromOne);
}

TEST(NotificationCenter, ObserversChangeTheCenterFromTheirBlocks)
{
    NotificationCenter center;
    QStringList got;
    // Declared ahead of the observers because the first block refers to both tokens, and second is
    // assigned only after that block is registered.
    NotificationCenter::Token second, added;
    auto first = center.addObserver("N", [&](const Notification &) {
        got << "first";
        center.removeObserver(second); // removed during this post: not called after this
        if (!added)
            added = center.addObserver("N", [&](const Notification &) { got << "added"; });
    });
    second = center.addObserver("N", [&](const Notification &) { got << "second"; });
    // The block has to know its own token, which exists only once addObserver returns. The shared
    // pointer gives it a place to read the token from later.
    auto self = std::make_shared<NotificationCenter::Token>();
    *self = center.addObserver("N", [&, self](const Notification &) {
        got << "once";
        center.removeObserver(*self);
    });
    center.post("N");
    // "added" is missing here: an observer registered during a post is first called by the next
    // one. The check on added keeps the second post from registering another.
    EXPECT_EQ(got, (QStringList{"first", "once"}));
    got.clear();
    center.post("N");
    EXPECT_EQ(got, (QStringList{"first", "added"}));
    center.removeObserver(first);
    center.removeObserver(added);
    self->reset();
}

TEST(NotificationCenter, PostingFromEightThreadsLosesNoDelivery)
{
    NotificationCenter center;
    std::atomic<int> delivered{0}, churnCalls{0};
    // Registered before the posters start and removed after they are joined, so exactly 8 * 2000 =
    // 16000 calls are due. The calls to the churning observers depend on timing and are not
    // checked.
    auto counter = center.addObserver("tick", [&](const Notification &) { ++delivered; });
    std::atomic<bool> stop{false};
    // Another thread keeps adding and removing observers meanwhile.
    std::thread churn([&] {
        while (!stop) {
            auto token = center.addObserver("tick", [&](const Notification &) { ++churnCalls; });
            center.removeObserver(token);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                center.post("tick");
        });
    for (auto &poster : posters)
        poster.join();
    // Set only after the posters are done, so that observers keep changing during all the posts.
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 8 * 2000);
    center.removeObserver(counter);
}

TEST(NotificationCenter, DeliversOntoTheQueueTheObserverAskedFor)
{
    NotificationCenter center;
    DispatchQueue queue("test.notifications");
    std::atomic<bool> onMain{false}, onQueue{false};
    std::atomic<int> removedCalls{0};
    auto main = center.addObserver("N", [&](const Notification &) { onMain = MainQueue::isMainThread(); }, {},
                                   NotificationCenter::Delivery::MainQueue);
    auto queued = center.addObserver("N", &queue, [&](const Notification &) { onQueue = queue.isCurrent(); });
    auto removedBeforeDelivery = center.addObserver("N", [&](const Notification &) { ++removedCalls; }, {},
                                                    NotificationCenter::Delivery::MainQueue);
    // Posting from a thread that is neither the main one nor the queue's means that no delivery
    // can pass by already being in the right place.
    std::thread poster([&] { center.post("N"); });
    poster.join();
    center.removeObserver(removedBeforeDelivery); // its queued delivery has not run yet
    EXPECT_TRUE(test::waitUntil([&] { return onMain && onQueue; }));
    // The empty block runs after the work already in the queue, and processEvents lets a leftover
    // main-thread delivery run. Only then does a count of 0 prove that the removed observer was
    // skipped.
    queue.sync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(removedCalls.load(), 0);
    center.removeObserver(main);
    center.removeObserver(queued);
}

/*
 * Checks what a TrovsObserver reports to its delegate while records are inserted, edited, removed
 * and paged in. A test saves a change on the primary or the sync context, the observer calls the
 * delegate on the main thread, and the recording delegate keeps the change lists together with the
 * cached list of that moment. The helpers count deliveries, so start() has to consume the initial
 * one before a test writes or loads a page. The last test posts the change notification directly
 * and needs no store.
 */
#include "StoreTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "store/ManagedTrov.h"
#include "store/TrovsObserver.h"

namespace vtt::test {
namespace {

using persistence::ObjectContext;

// One delegate call reduced to ids. `cached` is the observer's list as it stood during the call,
// so later changes to the observer don't alter it.
struct Delivery {
    QStringList inserted, updated, deleted;
    bool isRequiredGalleryUpdate = false;
    QStringList cached;
};

// Keeps the order of the list, so a comparison with the result checks sorting as well as
// membership.
QStringList observedIds(const QList<Trov> &trovs)
{
    QStringList ids;
    for (const Trov &trov : trovs)
        ids << trov.id;
    return ids;
}

// `observer` must be set before the first delivery, because each call reads the cached list
// through it.
class RecordingDelegate : public TrovsObserverDelegate {
public:
    void trovsObserverDidChange(const QList<Trov> &inserted, const QList<Trov> &updated, const QList<Trov> &deleted,
                                bool isRequiredGalleryUpdate) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        deliveries.push_back({observedIds(inserted), observedIds(updated), observedIds(deleted), isRequiredGalleryUpdate,
                              observedIds(observer->cachedTrovs())});
    }
    std::vector<Delivery> deliveries;
    TrovsObserver *observer = nullptr;
};

class TrovsObserverTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        observer = TrovsObserver::create(stack->primaryContext());
        delegate = std::make_shared<RecordingDelegate>();
        delegate->observer = observer.get();
        observer->setDelegate(delegate);
    }
    ObjectContext &primary() { return *stack->primaryContext(); }
    ObjectContext &sync() { return *stack->syncContext(); }

    // Observation begins on the primary context's queue and yields one delivery even when nothing
    // is stored, so later counts start from one.
    void start()
    {
        primary().perform([this] { observer->startObserving(); });
        waitForDeliveries(1);
    }
    // Waits for at least `count` deliveries, then demands exactly that many, so a surplus call
    // that is already in fails the test. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void waitForDeliveries(std::size_t count)
    {
        ASSERT_TRUE(waitUntil([&] { return delegate->deliveries.size() >= count; })) << count;
        EXPECT_EQ(delegate->deliveries.size(), count);
    }
    // Needs at least one delivery, which start() waits for. The reference holds only until the
    // next delivery, since growing the vector may move its elements.
    const Delivery &last() { return delegate->deliveries.back(); }

    // Writes on a context and saves it; the observer then delivers once.
    template <typename Change>
    void write(ObjectContext &context, Change &&change)
    {
        // Taken before the change runs, so the delivery caused by this save can't already be in
        // the number and the wait is for exactly one more.
        const std::size_t before = delegate->deliveries.size();
        onQueue(context, [&] {
            change();
            stack->saveContext(context, &context == &primary() ? CoreDataStack::SaveableContext::primary
                                                                 : CoreDataStack::SaveableContext::sync);
        });
        waitForDeliveries(before + 1);
    }
    // The minute serves as both id and date, so a higher number is a newer record: insert(1, 300)
    // adds just T300. All records go into one save and therefore arrive in one delivery.
    void insert(int count, int firstMinute = 0)
    {
        write(primary(), [&] {
            for (int i = 0; i < count; ++i)
                ManagedTrov::insertFromTrov(makeTrov(QString("T%1").arg(firstMinute + i, 3, 10, QChar('0')),
                                                     at(firstMinute + i)),
                                            nullptr, primary());
        });
    }
    std::shared_ptr<ManagedTrov> record(ObjectContext &context, const QString &id)
    {
        return ManagedTrov::fetchById(context, id);
    }
    // The flag is raised here and must be down again once the completion has run. `completed` is
    // written from the callback, so the caller's variable has to outlive the load.
    void loadNextPage(bool *completed)
    {
        observer->isUpdatingPageSize = true;
        primary().perform([this, completed] { observer->loadNextPage([completed] { *completed = true; }); });
        ASSERT_TRUE(waitUntil([&] { return *completed; }));
        EXPECT_FALSE(observer->isUpdatingPageSize);
    }

    std::shared_ptr<TrovsObserver> observer;
    std::shared_ptr<RecordingDelegate> delegate;
};

// The initial delivery still happens here; it's the lists inside it that are empty.
TEST_F(TrovsObserverTest, AnEmptyStoreDeliversNothingAndNeedsNoGalleryReload)
{
    start();
    EXPECT_TRUE(last().cached.isEmpty());
    EXPECT_TRUE(last().inserted.isEmpty() && last().updated.isEmpty() && last().deleted.isEmpty());
    EXPECT_FALSE(last().isRequiredGalleryUpdate);
}

TEST_F(TrovsObserverTest, PagesOfAHundredNewestFirst)
{
    start();
    insert(250);
    EXPECT_EQ(last().cached.size(), 100);
    EXPECT_EQ(last().cached.front(), "T249");
    // Change lists aren't cut to the page: all 250 new records are reported although only T249 to
    // T150 are cached.
    EXPECT_EQ(last().inserted.size(), 250);
    EXPECT_TRUE(last().isRequiredGalleryUpdate);

    // The list grows at its old end while the front stays put. With 200 loaded the last item is
    // number 250 - 200, T050; with all 250 it is T000, the third page being only half full.
    for (int expected : {200, 250}) {
        bool completed = false;
        const std::size_t before = delegate->deliveries.size();
        loadNextPage(&completed);
        ASSERT_EQ(delegate->deliveries.size(), before + 1); // delivered before the completion
        EXPECT_EQ(last().cached.size(), expected);
        EXPECT_EQ(last().cached.front(), "T249");
        EXPECT_EQ(last().cached.back(), QString("T%1").arg(250 - expected, 3, 10, QChar('0')));
        // A page changes no item: it comes without change lists, as a change of shape.
        EXPECT_TRUE(last().inserted.isEmpty() && last().updated.isEmpty() && last().deleted.isEmpty());
        EXPECT_TRUE(last().isRequiredGalleryUpdate);
    }
    // With everything loaded, a further request still completes but delivers nothing, and the page
    // number stays at 3.
    bool completed = false;
    const std::size_t before = delegate->deliveries.size();
    loadNextPage(&completed);
    EXPECT_EQ(delegate->deliveries.size(), before);
    onQueue(primary(), [&] { EXPECT_EQ(observer->page(), 3); });
}

TEST_F(TrovsObserverTest, GalleryReloadOnlyWhenCountOrEndsChange)
{
    start();
    insert(5);
    // A changed item in the middle: same count, same ends.
    write(sync(), [&] {
        // T002 lies between the ends T004 and T000 and keeps its dates, so only its text differs.
        auto middle = record(sync(), "T002");
        middle->updateFromTrov(makeTrov("T002", at(2), {{"text", "new text"}}, at(2)));
    });
    EXPECT_FALSE(last().isRequiredGalleryUpdate);
    EXPECT_EQ(last().updated, QStringList{"T002"});
    // The newest item's change date moves.
    write(sync(), [&] { record(sync(), "T004")->updateFromTrov(makeTrov("T004", at(4), {}, at(30))); });
    EXPECT_TRUE(last().isRequiredGalleryUpdate);
}

// Follows three records through a local edit, a change from the sync context and a local removal.
// The local edit still causes a delivery, only with an empty updated list.
TEST_F(TrovsObserverTest, LocalEditsAreNotReportedAsUpdatesAndRemovalsAreDeletions)
{
    start();
    insert(3);
    write(primary(), [&] {
        auto edited = record(primary(), "T001");
        edited->setUpdatedLocally(true);
        edited->setData(makeTrov("T001", at(1), {{"text", "edited here"}}).data);
    });
    EXPECT_TRUE(last().updated.isEmpty());

    write(sync(), [&] { record(sync(), "T000")->updateFromTrov(makeTrov("T000", at(0), {{"text", "service"}}, at(9))); });
    EXPECT_EQ(last().updated, QStringList{"T000"});

    // Setting the flag is enough to be reported as deleted and to leave the cached list; the
    // record itself isn't erased here.
    write(primary(), [&] { record(primary(), "T002")->setDeletedLocally(true); });
    EXPECT_EQ(last().deleted, QStringList{"T002"});
    EXPECT_TRUE(last().updated.isEmpty()); // a new batch starts with empty lists
    // T000 stays behind T001 although its change date moved to minute 9, so the order doesn't
    // follow the change date.
    EXPECT_EQ(last().cached, (QStringList{"T001", "T000"}));
}

TEST_F(TrovsObserverTest, RecordsThatDoNotRebuildAreNeitherListedNorReported)
{
    start();
    write(primary(), [&] {
        ManagedTrov::insertFromTrov(makeTrov("good", at(1)), nullptr, primary());
        // Clearing the data before the save leaves a record that is stored but can't be turned
        // back into a Trov.
        ManagedTrov::insertFromTrov(makeTrov("bad", at(2)), nullptr, primary())->setData(std::nullopt);
    });
    EXPECT_EQ(last().cached, QStringList{"good"});
    EXPECT_EQ(last().inserted, QStringList{"good"});
}

// Records the pages apart from the other deliveries.
class PageRecordingDelegate final : public RecordingDelegate {
public:
    void trovsObserverDidAppendPage(const QList<Trov> &page) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        pages.push_back(observedIds(page));
    }
    std::vector<QStringList> pages;
};

TEST_F(TrovsObserverTest, APageAfterChangesAppendsWhatAFullRebuildWouldList)
{
    auto pages = std::make_shared<PageRecordingDelegate>();
    pages->observer = observer.get();
    observer->setDelegate(pages);
    // The helpers count deliveries through `delegate`, so it must point to the delegate now in
    // use; otherwise start() would wait on the old one.
    delegate = pages;
    start();
    insert(260);
    // Changes before the page: a record in the first page that no longer
    // rebuilds, a removal, and a new newest item.
    write(primary(), [&] { record(primary(), "T255")->setData(std::nullopt); });
    write(primary(), [&] { record(primary(), "T200")->setDeletedLocally(true); });
    insert(1, 300);
    // The unreadable T255 takes up no place: the first page is T300 followed by T259 to T159
    // without T255 and T200, which makes 100.
    ASSERT_EQ(last().cached.size(), 100);
    EXPECT_EQ(last().cached.front(), "T300");

    for (int loaded : {1, 2}) {
        bool completed = false;
        loadNextPage(&completed);
        ASSERT_EQ(pages->pages.size(), size_t(loaded));
    }
    // What the list is, built from scratch: newest first, without the
    // removed and the unreadable record.
    QStringList expected{"T300"};
    // Gives 259 ids: T300 and the 260 inserted ones less two. The cut to three pages of 100
    // therefore removes nothing.
    for (int i = 259; i >= 0; --i)
        if (i != 255 && i != 200)
            expected << QString("T%1").arg(i, 3, 10, QChar('0'));
    expected = expected.mid(0, 300);
    EXPECT_EQ(observedIds(observer->cachedTrovs()), expected);
    // The second page runs from T158 to T059 and the third holds the remaining 59, so no item is
    // skipped or repeated at a page border.
    EXPECT_EQ(pages->pages.at(0), expected.mid(100, 100));
    EXPECT_EQ(pages->pages.at(1), expected.mid(200));

    // The next change rebuilds all three pages as they stand.
    write(sync(), [&] { record(sync(), "T010")->updateFromTrov(makeTrov("T010", at(10), {{"text", "new"}}, at(10))); });
    EXPECT_EQ(last().cached, expected);
}

// The user info is read right after posting, so the observer has to be called before the post
// returns. `trovs` joins the lists in the order inserted, updated, deleted.
TEST(TrovsDidChangeNotification, CarriesTheListsAndTheirConcatenation)
{
    QVariantMap info;
    auto token = NotificationCenter::defaultCenter().addObserver(
        didChangeTrovsNotificationName, [&](const Notification &n) { info = n.userInfo; });
    postTrovsDidChangeNotification({makeTrov("i", at(0))}, {makeTrov("u", at(1))}, {makeTrov("d", at(2))}, true);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(observedIds(info.value("trovs").value<QList<Trov>>()), (QStringList{"i", "u", "d"}));
    EXPECT_EQ(observedIds(info.value("inserted").value<QList<Trov>>()), QStringList{"i"});
    EXPECT_EQ(observedIds(info.value("updated").value<QList<Trov>>()), QStringList{"u"});
    EXPECT_EQ(observedIds(info.value("deleted").value<QList<Trov>>()), QStringList{"d"});
    EXPECT_TRUE(info.value("isRequiredGalleryUpdate").toBool());
    EXPECT_FALSE(info.contains(appendedTrovsKey)); // only a page carries its items

    token = NotificationCenter::defaultCenter().addObserver(
        didChangeTrovsNotificationName, [&](const Notification &n) { info = n.userInfo; });
    // Appended items travel under their own key only and stay out of `trovs`, which is empty here.
    postTrovsDidChangeNotification({}, {}, {}, true, {makeTrov("p1", at(3)), makeTrov("p2", at(4))});
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(observedIds(info.value(appendedTrovsKey).value<QList<Trov>>()), (QStringList{"p1", "p2"}));
    EXPECT_TRUE(info.value("trovs").value<QList<Trov>>().isEmpty());
}

} // namespace
} // namespace vtt::test

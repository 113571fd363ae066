/*
 * Exercises object contexts over a store file on disk: inserting, deleting, fetching, saving,
 * rolling back, and passing saves from one context to another. The fixture opens one store with
 * two contexts, and an observer on each context's saves queues a merge on the other. Each test
 * works on a context's objects inside performAndWait, so that the code runs on that context's
 * queue, and calls drain before it checks what a merge brought. Where the store's own content
 * matters, a further context that takes part in no merging reads it back. Controllers are watched
 * through a delegate that records the calls it gets.
 */
#include "PersistenceTestModel.h"

#include "platform/Identifiers.h"
#include "platform/NotificationCenter.h"
#include "platform/persistence/FetchedResultsController.h"
#include "platform/persistence/ObjectContext.h"
#include "platform/persistence/PersistenceError.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace vtt;
using namespace vtt::persistence;
using namespace vtt::test;

namespace {

// An entity class of its own, with an insert hook.
class TestGuard : public ManagedObject {
protected:
    // The random part makes each guard's label different, so the tests compare the prefix alone.
    void awakeFromInsert() override { setValue("label", QStringLiteral("guard-") + uuidString()); }
};

class PersistenceContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a guard is inserted: insertObject("Guard") is expected to return a
        // TestGuard, and the label comes from its hook.
        ManagedObject::registerClass<TestGuard>("Guard");
        path = dir.filePath("Store.sqlite");
        // Both contexts share this coordinator, as do the extra contexts some tests open, so that
        // they all work on the same store file.
        coordinator = std::make_shared<StoreCoordinator>(testModel());
        // Durability is the store's own business and tested there; these
        // tests save often.
        StoreOptions options;
        options.pragmas.push_back({"synchronous", "OFF"});
        ASSERT_TRUE(coordinator->addStore(path, options).isSuccess());
        a = std::make_unique<ObjectContext>(coordinator, "test.context.a", &center);
        b = std::make_unique<ObjectContext>(coordinator, "test.context.b", &center);
        // Each context's saves are merged into the other, on the other's queue.
        for (auto [from, to] : {std::pair{a.get(), b.get()}, std::pair{b.get(), a.get()}}) {
            // The observer is bound to one sender, so a context's own save is not queued back to
            // it from here. The merge has to run on the receiving context's queue, hence perform;
            // the inner block takes its own copy of the notification because it may run after the
            // observer has returned.
            tokens.push_back(center.addObserver(
                ObjectContext::didSaveNotification,
                [to = to](const Notification &n) { to->perform([to, n] { to->mergeChangesFromDidSave(n); }); },
                from->notificationObject()));
        }
    }
    void TearDown() override
    {
        // The order matters. With the observers gone no further merge can be queued, and draining
        // then runs those already waiting while both contexts still exist; the queued blocks hold
        // plain pointers to them.
        for (const auto &t : tokens)
            center.removeObserver(t);
        drain();
    }
    // Waits until every block queued on either context, and every merge
    // those blocks queued, has run.
    void drain()
    {
        // One pass is not enough. If a block on b saves after a has been waited for, its merge
        // lands on a's queue behind that wait; the second pass catches it. A save by a is covered
        // by the first pass already, since b is waited for after a.
        for (int i = 0; i < 2; ++i) {
            a->performAndWait([] {});
            b->performAndWait([] {});
        }
    }
    // Call on the context's own queue. A value the model refuses, through an unknown key or a
    // wrong type, is reported as a test failure, but the object is still returned with the values
    // that were accepted.
    ManagedObjectPtr insertItem(ObjectContext &c, const QVariantMap &values)
    {
        ManagedObjectPtr o = c.insertObject("Item");
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_TRUE(o->setValue(it.key(), it.value())) << it.key().toStdString();
        return o;
    }
    // ASSERT leaves only this helper, so after a failed save the calling test is marked as failed
    // and goes on with its next statement.
    void saveOrFail(ObjectContext &c)
    {
        auto saved = c.save();
        ASSERT_TRUE(saved.isSuccess()) << saved.error().description.toStdString();
    }
    // Keeps the order of the objects, so one comparison checks both content and sorting. An object
    // without a title gives an empty string.
    static QStringList titles(const ObjectList &objects)
    {
        QStringList list;
        for (const ManagedObjectPtr &o : objects)
            list << o->value("title").toString();
        return list;
    }

    // Members are destroyed in reverse order: the contexts go first, then the coordinator
    // reference and the notification center, and the directory with the store file last.
    QTemporaryDir dir;
    QString path;
    NotificationCenter center;
    std::vector<NotificationCenter::Token> tokens;
    std::shared_ptr<StoreCoordinator> coordinator;
    std::unique_ptr<ObjectContext> a;
    std::unique_ptr<ObjectContext> b;
};

// Records what a fetched-results controller reports.
struct Recorder : FetchedResultsControllerDelegate {
    // Index paths are reduced to their item number, and the title is copied during the call, so an
    // event can be compared later without touching the object.
    struct Event {
        ResultsChangeType type;
        // Empty for an insert, which had no place before; in the same way the new place is empty
        // for a delete.
        std::optional<int> from;
        std::optional<int> to;
        QString title;
        bool operator==(const Event &o) const
        {
            return type == o.type && from == o.from && to == o.to && title == o.title;
        }
    };
    // The order of the calls across all three methods, which the events alone would not show.
    std::vector<QString> calls;
    std::vector<Event> events;
    // Stays false once a single will or did call has come from outside the context's queue.
    bool onQueue = true;
    // Must be set before the controller can report anything, since the will and did calls use it
    // without a check.
    ObjectContext *context = nullptr;

    void controllerWillChangeContent(FetchedResultsController &) override
    {
        calls.push_back("will");
        onQueue = onQueue && context->isOnQueue();
    }
    void controllerDidChangeObject(FetchedResultsController &, const ManagedObjectPtr &object,
                                   std::optional<IndexPath> from, ResultsChangeType type,
                                   std::optional<IndexPath> to) override
    {
        calls.push_back("change");
        // Reads the title while the change is being reported. For a deleted object this checks
        // that its last values can still be read at that point.
        events.push_back({type, from ? std::optional<int>(from->item) : std::nullopt,
                          to ? std::optional<int>(to->item) : std::nullopt, object->value("title").toString()});
    }
    void controllerDidChangeContent(FetchedResultsController &) override
    {
        calls.push_back("did");
        onQueue = onQueue && context->isOnQueue();
    }
};

// Lets a failed comparison print events in readable form. An absent place prints as -1, which no
// real index can be.
std::ostream &operator<<(std::ostream &os, const Recorder::Event &e)
{
    return os << "{" << int(e.type) << ", " << (e.from ? *e.from : -1) << ", " << (e.to ? *e.to : -1) << ", "
              << e.title.toStdString() << "}";
}

const QDateTime kDate = QDateTime(QDate(2026, 12, 15), QTime(18, 0), Qt::UTC);

} // namespace

// Follows values from insertion through the inverse relationship to the store. The first context
// checks what holds before a save, the fresh one what was written.
TEST_F(PersistenceContext, InsertsWithDefaultsHookAndConsistentRelationships)
{
    a->performAndWait([&] {
        ManagedObjectPtr guard = a->insertObject("Guard");
        // The cast succeeds only if the context created the class registered for the entity
        // instead of a plain ManagedObject.
        ASSERT_NE(std::dynamic_pointer_cast<TestGuard>(guard), nullptr);
        EXPECT_TRUE(guard->value("label").toString().startsWith("guard-"));
        EXPECT_TRUE(guard->isInserted());
        EXPECT_EQ(a->insertObject("NoSuchEntity"), nullptr);

        ManagedObjectPtr item = insertItem(*a, {{"title", "one"}});
        EXPECT_EQ(item->value("done"), QVariant(false)); // model default
        EXPECT_FALSE(item->value("flag").isValid());      // no default: absent
        // Refusals come back as false from setValue: here a string for a number, and on the next
        // line a key the entity does not have.
        EXPECT_FALSE(item->setValue("rank", QString("seven")));
        EXPECT_FALSE(item->setValue("nothing", 1));

        ManagedObjectPtr first = a->insertObject("Note");
        ManagedObjectPtr second = a->insertObject("Note");
        EXPECT_EQ(first->value("required"), QVariant("r"));
        ASSERT_TRUE(first->setObject("item", item));
        // Only the note's side was set; the item's side has to follow without a save.
        EXPECT_EQ(item->object("note"), first);
        // Taking the item for another note lets go of the first one.
        ASSERT_TRUE(second->setValue("item", QVariant::fromValue(item->objectID())));
        // This assignment went through setValue with an object id instead of setObject with an
        // object, and the inverse has to be kept all the same.
        EXPECT_EQ(item->object("note"), second);
        EXPECT_EQ(first->object("item"), nullptr);
        EXPECT_FALSE(first->setObject("item", guard)); // wrong destination entity
        saveOrFail(*a);
    });
    // A fresh context reads both sides back from the store.
    ObjectContext fresh(coordinator, {}, &center);
    // This context has not seen any of the objects and has no merge observer, so what it finds can
    // only come from the saved rows.
    fresh.performAndWait([&] {
        auto items = fresh.fetch(FetchRequest("Item"));
        ASSERT_EQ(items.value().size(), 1u);
        ManagedObjectPtr note = items.value()[0]->object("note");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->object("item"), items.value()[0]);
        // The one note without an item is the first, which lost it to the second. A failed count
        // becomes -1, so it cannot pass for a real number.
        EXPECT_EQ(fresh.count(FetchRequest("Note", Predicate::fromFormat("item = nil"))).valueOr(-1), 1);
    });
}

// Covers the three rules in turn: cascade and deny in one context, with their outcome looked up in
// the other, then nullify there.
TEST_F(PersistenceContext, DeleteRulesCascadeNullifyAndDeny)
{
    // Ids are carried from one context to the other in place of the objects, because an object
    // belongs to the context that made it.
    ObjectID itemId, noteId, guardedNoteId;
    a->performAndWait([&] {
        ManagedObjectPtr item = insertItem(*a, {{"title", "parent"}});
        ManagedObjectPtr note = a->insertObject("Note");
        note->setObject("item", item);
        ManagedObjectPtr guardedNote = a->insertObject("Note");
        ManagedObjectPtr guard = a->insertObject("Guard");
        guardedNote->setObject("guard", guard);
        saveOrFail(*a);
        itemId = item->objectID();
        noteId = note->objectID();
        guardedNoteId = guardedNote->objectID();

        // Cascade: deleting the item deletes its note.
        a->deleteObject(item);
        // The cascade takes effect with deleteObject, before anything is saved.
        EXPECT_TRUE(note->isDeleted());
        saveOrFail(*a);
        // Two notes were saved and one went with its item, which leaves the guarded one.
        EXPECT_EQ(a->count(FetchRequest("Note")).valueOr(-1), 1);

        // Deny: a note holding a guard cannot be deleted.
        a->deleteObject(guardedNote);
        // The deny rule is enforced by the save, not by deleteObject. The error names the
        // relationship that stood in the way, and the deletion stays pending until the rollback.
        auto denied = a->save();
        ASSERT_TRUE(denied.isFailure());
        EXPECT_EQ(denied.error().code, int(PersistenceErrorCode::ValidationFailed));
        EXPECT_EQ(denied.error().userInfo.value("key").toString(), "guard");
        a->rollback();
        EXPECT_FALSE(guardedNote->isDeleted());
    });
    b->performAndWait([&] {
        EXPECT_EQ(b->existingObject(itemId), nullptr);
        EXPECT_EQ(b->existingObject(noteId), nullptr);
        // The refused save must have left this note's row in the store, while the two ids above
        // are gone.
        ASSERT_NE(b->existingObject(guardedNoteId), nullptr);
        // Nullify: deleting the note clears the item's side.
        ManagedObjectPtr item = insertItem(*b, {{"title", "other"}});
        ManagedObjectPtr note = b->insertObject("Note");
        note->setObject("item", item);
        saveOrFail(*b);
        b->deleteObject(note);
        // Deleting the note changes the item as well: its side becomes a null value and it counts
        // as updated, although the test never set anything on it.
        EXPECT_EQ(item->value("note"), QVariant());
        EXPECT_TRUE(item->isUpdated());
        saveOrFail(*b);
    });
}

// Pending inserts, edits and deletes have to be combined with the stored rows first, and only then
// may offset and limit cut the list. Cutting the stored rows first would count r2 and r3, which no
// longer belong there.
TEST_F(PersistenceContext, FetchAndCountSeeUnsavedChangesBeforeLimitAndOffset)
{
    std::vector<ManagedObjectPtr> items;
    a->performAndWait([&] {
        for (int rank = 1; rank <= 6; ++rank)
            items.push_back(insertItem(*a, {{"title", QString("r%1").arg(rank)}, {"rank", rank}, {"done", true}}));
        saveOrFail(*a);

        a->deleteObject(items[1]);             // r2: pending delete
        items[2]->setValue("done", false);      // r3: no longer matches
        items[4]->setValue("rank", 0);          // r5: moves to the front
        insertItem(*a, {{"title", "new"}, {"rank", 4}, {"done", true}}); // ties with r4, inserted later
        a->insertObject("Note");                // another entity: not counted
    });

    // With the pending changes the matching ranks are r5=0, r1=1, r4=4, new=4 and r6=6. The
    // pending insert comes after the stored object of equal rank.
    const FetchRequest all("Item", Predicate::fromFormat("done = YES"), {{"rank", true}});
    // A limit of 0 means no limit. For offset 2 and limit 3, r5 and r1 are skipped and r4, new and
    // r6 remain. A limit beyond the end gives what is left, and an offset at the end gives an
    // empty list, not an error.
    const struct {
        int offset;
        int limit;
        QStringList expected;
    } cases[] = {
        {0, 0, {"r5", "r1", "r4", "new", "r6"}},
        {0, 2, {"r5", "r1"}},
        {1, 2, {"r1", "r4"}},
        {2, 3, {"r4", "new", "r6"}},
        {4, 10, {"r6"}},
        {5, 1, {}},
    };
    a->performAndWait([&] {
        for (const auto &c : cases) {
            // Works on a copy, since the shared request is used again for the other context.
            FetchRequest request = all;
            request.fetchOffset = c.offset;
            request.fetchLimit = c.limit;
            auto fetched = a->fetch(request);
            ASSERT_TRUE(fetched.isSuccess());
            EXPECT_EQ(titles(fetched.value()), c.expected) << c.offset << "/" << c.limit;
            // The count obeys offset and limit just as the fetch does: offset 1 with limit 2
            // counts 2, not the 5 that match.
            EXPECT_EQ(a->count(request).valueOr(-1), c.expected.size()) << c.offset << "/" << c.limit;
        }
        FetchRequest descending("Item", Predicate::fromFormat("done = YES"), {{"rank", false}});
        // Descending order is the exact reverse of ascending, ties included, so new now stands
        // before r4.
        EXPECT_EQ(titles(a->fetch(descending).value()), QStringList({"r6", "new", "r4", "r1", "r5"}));
        // Six saved items less the deleted r2 plus the new one. Without a predicate r3 counts
        // again, and the pending note does not.
        EXPECT_EQ(a->count(FetchRequest("Item")).valueOr(-1), 6);
        // A predicate on an unknown key is an error and not an empty result. Sorting by a
        // relationship, below, is refused in the same way.
        EXPECT_EQ(a->fetch(FetchRequest("Item", Predicate::fromFormat("nothing = 1"))).error().code,
                  int(PersistenceErrorCode::InvalidRequest));
        EXPECT_EQ(a->fetch(FetchRequest("Item", {}, {{"note", true}})).error().code,
                  int(PersistenceErrorCode::InvalidRequest));
    });
    // The other context sees only what was saved.
    b->performAndWait([&] {
        // The edits in the first context were never saved, so here r2 still exists, r3 still
        // matches and r5 still has rank 5.
        EXPECT_EQ(titles(b->fetch(all).value()), QStringList({"r1", "r2", "r3", "r4", "r5", "r6"}));
    });
}

TEST_F(PersistenceContext, PerformRunsInOrderAndPerformAndWaitInsideRunsInline)
{
    // Written only by blocks on one queue, so it needs no lock. The test reads it after
    // performAndWait has returned, which happens only once the blocks queued earlier have run.
    std::vector<QString> trace;
    for (int i = 0; i < 50; ++i)
        a->perform([&, i] { trace.push_back(QString::number(i)); });
    a->perform([&] {
        trace.push_back("outer-start");
        // Already on the queue, so this has to run at once. Waiting for its turn behind the block
        // that called it would never end.
        a->performAndWait([&] { trace.push_back("inner"); });
        trace.push_back("outer-end");
    });
    std::atomic<bool> onQueue{false};
    a->performAndWait([&] { onQueue = a->isOnQueue(); });
    EXPECT_TRUE(onQueue);
    // The test's own thread is not the queue, even right after a block has run there.
    EXPECT_FALSE(a->isOnQueue());
    // Fifty numbered entries and the three from the nested block.
    ASSERT_EQ(trace.size(), 53u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(trace[std::size_t(i)], QString::number(i));
    EXPECT_EQ(trace[50], "outer-start");
    EXPECT_EQ(trace[51], "inner");
    EXPECT_EQ(trace[52], "outer-end");
}

// Provokes a failure in two ways and checks after each that the changes stay pending, that a
// rollback brings back the saved values, and that the store still holds the one saved item.
TEST_F(PersistenceContext, FailedSaveWritesNothingAndRollbackRestoresTheSavedState)
{
    ManagedObjectPtr kept;
    a->performAndWait([&] {
        kept = insertItem(*a, {{"title", "kept"}, {"code", "A"}});
        saveOrFail(*a);
    });
    for (const char *failure : {"constraint", "read-only store"}) {
        std::unique_ptr<ObjectContext> readOnlyContext;
        std::shared_ptr<StoreCoordinator> readOnly;
        // The constraint case uses the fixture's context; the read-only case replaces both this
        // and the target.
        ObjectContext *c = a.get();
        ManagedObjectPtr target = kept;
        if (QString(failure) == "read-only store") {
            // A second coordinator opens the same file read-only, while the first keeps its own
            // connection.
            readOnly = std::make_shared<StoreCoordinator>(testModel());
            StoreOptions options;
            options.readOnly = true;
            ASSERT_TRUE(readOnly->addStore(path, options).isSuccess());
            readOnlyContext = std::make_unique<ObjectContext>(readOnly, QString(), &center);
            c = readOnlyContext.get();
            // The item has to be fetched anew, because the kept object belongs to the other
            // context.
            c->performAndWait([&] { target = c->fetch(FetchRequest("Item")).value().at(0); });
        }
        c->performAndWait([&] {
            target->setValue("title", "changed");
            insertItem(*c, {{"title", "x"}, {"code", "B"}});
            // The second item with code B breaks the constraint on that attribute. The read-only
            // case leaves it out, so that only the store's mode can make the save fail.
            if (QString(failure) == "constraint")
                insertItem(*c, {{"title", "y"}, {"code", "B"}});
            auto saved = c->save();
            ASSERT_TRUE(saved.isFailure()) << failure;
            EXPECT_EQ(saved.error().code,
                      int(QString(failure) == "constraint" ? PersistenceErrorCode::ConstraintViolation
                                                           : PersistenceErrorCode::ReadOnly))
                << failure;
            // A failed save does not discard anything by itself; the caller decides whether to
            // correct the changes or roll back.
            EXPECT_TRUE(c->hasChanges());

            c->rollback();
            EXPECT_FALSE(c->hasChanges());
            EXPECT_EQ(target->value("title"), QVariant("kept"));
            EXPECT_EQ(titles(c->fetch(FetchRequest("Item")).value()), QStringList({"kept"}));
        });
        // Asks the store itself. In the constraint case neither the changed title nor the first
        // item with code B may have been written, although only the second B conflicts.
        ObjectContext fresh(coordinator, {}, &center);
        fresh.performAndWait(
            [&] { EXPECT_EQ(titles(fresh.fetch(FetchRequest("Item")).value()), QStringList({"kept"})) << failure; });
    }
}

// Follows one save in the second context through the notification and the merge to the first
// context's held object and its controller.
TEST_F(PersistenceContext, SavesMergeIntoTheOtherContextAndItsController)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->context = a.get();
    std::unique_ptr<FetchedResultsController> controller;
    ManagedObjectPtr heldByA;
    a->performAndWait([&] {
        heldByA = insertItem(*a, {{"title", "middle"}, {"rank", 3}, {"done", true}});
        saveOrFail(*a);
        controller = std::make_unique<FetchedResultsController>(
            *a, FetchRequest("Item", Predicate::fromFormat("done = YES"), {{"rank", true}}));
        controller->setDelegate(recorder);
        // Sets the starting point: changes are reported against the list fetched here, so middle
        // itself does not appear as an insert.
        ASSERT_TRUE(controller->performFetch().isSuccess());
        EXPECT_EQ(titles(controller->fetchedObjects()), QStringList({"middle"}));
    });
    // Lets the second context take in the first save before its own changes are observed.
    drain();

    std::vector<Notification> bSaves;
    // Observes only the second context's saves. The token is kept apart from the fixture's because
    // the observer writes to a local vector and has to be removed before the test ends.
    auto bToken = center.addObserver(ObjectContext::didSaveNotification,
                                     [&](const Notification &n) { bSaves.push_back(n); }, b->notificationObject());
    int bChanges = 0;
    b->performAndWait([&] {
        b->addChangeListener([&](const ObjectsChange &) { ++bChanges; });
        insertItem(*b, {{"title", "last"}, {"rank", 5}, {"done", true}});
        insertItem(*b, {{"title", "first"}, {"rank", 1}, {"done", true}});
        // Its rank would place it between first and middle, but it does not match the predicate,
        // so the controller must not mention it.
        insertItem(*b, {{"title", "hidden"}, {"rank", 2}, {"done", false}});
        ManagedObjectPtr middle = b->existingObject(heldByA->objectID());
        // Neither the predicate nor the sort order uses the score, so this should reach the
        // controller as an update and not as a move.
        middle->setValue("score", 9.5);
        saveOrFail(*b);
    });
    center.removeObserver(bToken);
    drain();

    a->performAndWait([&] {
        EXPECT_EQ(titles(controller->fetchedObjects()), QStringList({"first", "middle", "last"}));
        EXPECT_EQ(heldByA->value("score"), QVariant(9.5)); // the held object was refreshed
        EXPECT_FALSE(heldByA->hasChanges());
    });
    // The whole save arrives as one batch: a single will and did around three changes, with none
    // for the hidden item.
    EXPECT_EQ(recorder->calls, std::vector<QString>({"will", "change", "change", "change", "did"}));
    EXPECT_TRUE(recorder->onQueue);
    // Old places refer to the list before the merge, new ones to the list after it. Middle goes
    // from 0 to 1 only because first was put before it, and that is still an update.
    const std::vector<Recorder::Event> expected = {
        {ResultsChangeType::Insert, std::nullopt, 0, "first"},
        {ResultsChangeType::Insert, std::nullopt, 2, "last"},
        {ResultsChangeType::Update, 0, 1, "middle"},
    };
    EXPECT_EQ(recorder->events, expected);

    // The did-save notification carries ids and values.
    ASSERT_EQ(bSaves.size(), 1u);
    EXPECT_EQ(bSaves[0].userInfo.value("inserted").toList().size(), 3);
    // The ids are listed in their URI form, as strings.
    EXPECT_EQ(bSaves[0].userInfo.value("updated").toList(), QVariantList({heldByA->objectID().uriString()}));
    const SavedChanges changes = bSaves[0].userInfo.value("changes").value<SavedChanges>();
    ASSERT_EQ(changes.updated.size(), 1u);
    // Saved values are stored by property index, so the entity is needed to find the one for a
    // key.
    EXPECT_EQ(changes.updated[0].values[std::size_t(heldByA->entity().propertyIndex("score"))], QVariant(9.5));

    // A context does not merge its own save.
    b->performAndWait([&] {
        // Remembered because the inserts and edits above may have raised the count already.
        const int before = bChanges;
        b->mergeChangesFromDidSave(bSaves[0]);
        EXPECT_EQ(bChanges, before);
    });
    // The controller refers to the context, so it is released on that context's queue, before the
    // fixture destroys the context.
    a->performAndWait([&] { controller.reset(); });
}

// Each step makes one change and a save, and the expected events are compared exactly, including
// the places before and after.
TEST_F(PersistenceContext, ControllerReportsEachKindOfChange)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->context = a.get();
    std::unique_ptr<FetchedResultsController> controller;
    std::vector<ManagedObjectPtr> items;
    a->performAndWait([&] {
        for (int rank = 1; rank <= 4; ++rank)
            items.push_back(insertItem(*a, {{"title", QString("r%1").arg(rank)}, {"rank", rank}, {"done", true},
                                            {"created", kDate.addSecs(rank)}}));
        saveOrFail(*a);
        controller = std::make_unique<FetchedResultsController>(
            *a, FetchRequest("Item", Predicate::fromFormat("done = YES"), {{"rank", true}}));
        controller->setDelegate(recorder);
        ASSERT_TRUE(controller->performFetch().isSuccess());
    });

    using E = Recorder::Event;
    using T = ResultsChangeType;
    // The steps build on each other, so their order matters. The list starts as r1, r2, r3, r4.
    // Raising r1 to rank 10 moves it from 0 to 3 and leaves r2b, r3, r4, r1. Then r3 goes from
    // place 1, and so does r4, which has moved up to it. After r0 is inserted the list is r0, r2b,
    // r1, and r3 with its rank of 3 returns at place 2.
    const struct {
        const char *name;
        std::function<void()> change;
        std::vector<E> expected;
    } steps[] = {
        {"update in place", [&] { items[1]->setValue("title", "r2b"); }, {{T::Update, 1, 1, "r2b"}}},
        {"sort value changes the place", [&] { items[0]->setValue("rank", 10); }, {{T::Move, 0, 3, "r1"}}},
        {"stops matching", [&] { items[2]->setValue("done", false); }, {{T::Delete, 1, std::nullopt, "r3"}}},
        {"deleted, reported with its last values", [&] { a->deleteObject(items[3]); },
         {{T::Delete, 1, std::nullopt, "r4"}}},
        {"inserted", [&] { insertItem(*a, {{"title", "r0"}, {"rank", 0}, {"done", true}}); },
         {{T::Insert, std::nullopt, 0, "r0"}}},
        {"starts matching again", [&] { items[2]->setValue("done", true); }, {{T::Insert, std::nullopt, 2, "r3"}}},
        {"change outside the results", [&] { a->insertObject("Note"); }, {}},
    };
    for (const auto &step : steps) {
        recorder->events.clear();
        recorder->calls.clear();
        a->performAndWait([&] {
            step.change();
            // The change and its save may together give only one report; a second one from the
            // save would make the events differ.
            saveOrFail(*a);
        });
        EXPECT_EQ(recorder->events, step.expected) << step.name;
        // When nothing in the list changes, not even an empty will and did pair is expected.
        if (step.expected.empty()) {
            EXPECT_TRUE(recorder->calls.empty()) << step.name;
        }
    }
    a->performAndWait([&] {
        EXPECT_EQ(titles(controller->fetchedObjects()), QStringList({"r0", "r2b", "r3", "r1"}));
        EXPECT_EQ(controller->indexPathForObject(items[2])->item, 2);
        // A rollback that restores a deleted object reports it back.
        recorder->events.clear();
        a->deleteObject(items[2]);
        a->rollback();
        // There is no delete event before this one. The deletion was undone before it was
        // reported, and the object is given the same place, 2, on both sides.
        EXPECT_EQ(recorder->events, std::vector<E>({{T::Update, 2, 2, "r3"}}));
        controller.reset();
    });
}

// Two contexts change the same objects at the same time, each saving and
// merging the other's saves; afterwards both hold exactly what the store holds.
TEST_F(PersistenceContext, TwoContextsUnderLoadEndConsistent)
{
    a->performAndWait([&] {
        for (int i = 0; i < 40; ++i)
            insertItem(*a, {{"title", QString("seed%1").arg(i)}, {"rank", i}});
        saveOrFail(*a);
    });
    drain();

    // One for each context, each created, read and released on that context's own queue.
    std::unique_ptr<FetchedResultsController> controllers[2];
    ObjectContext *contexts[2] = {a.get(), b.get()};
    for (int k = 0; k < 2; ++k) {
        contexts[k]->performAndWait([&] {
            controllers[k] = std::make_unique<FetchedResultsController>(*contexts[k],
                                                                        FetchRequest("Item", {}, {{"rank", true}}));
            ASSERT_TRUE(controllers[k]->performFetch().isSuccess());
        });
    }
    // Atomic because the blocks of both contexts raise it, each on its own queue.
    std::atomic<int> failedSaves{0};
    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            ObjectContext *c = contexts[k];
            // Context, round and number are copied because the loops have moved on by the time the
            // block runs. What is taken by reference has to live until the drain below.
            c->perform([&, c, round, k] {
                const ObjectList objects = c->fetch(FetchRequest("Item")).valueOr({});
                const std::size_t n = objects.size();
                // Guards the remainder below against division by zero.
                if (n > 0) {
                    // The numbers are fixed but spread over the list. In round 10 the second
                    // context takes index 71 % n, which is 31 for 40 objects, and sets rank 135 %
                    // 50 = 35. The two contexts thus keep meeting on the same objects while the
                    // ranks go on changing the sort order.
                    objects[std::size_t(round * 7 + k) % n]->setValue("rank", (round * 13 + k * 5) % 50);
                    objects[std::size_t(round * 3 + k * 11) % n]->setValue("title", QString("t%1-%2").arg(k).arg(round));
                }
                // The first context deletes in rounds 0, 3, 6 and so on, the second in rounds 1,
                // 4, 7. A short list is left alone, so that there is always something to edit.
                if (n > 10 && round % 3 == k)
                    c->deleteObject(objects[std::size_t(round * 5) % n]);
                if (round % 2 == 0)
                    insertItem(*c, {{"title", QString("n%1-%2").arg(k).arg(round)}, {"rank", round % 50}});
                // A failed save leaves its changes pending, so without the rollback they would be
                // carried into the next round. Rolling back gives up this whole round, its insert
                // and deletion included.
                if (c->save().isFailure()) {
                    ++failedSaves; // the other context deleted an object this one changed
                    c->rollback();
                }
            });
        }
    }
    // Nothing may be compared before both queues have run all their rounds and the merges these
    // caused.
    drain();

    // The store's content, read by a context of its own.
    ObjectContext reader(coordinator, {}, &center);
    // Ids and values are copied out, so the blocks on the other queues do not touch the reader's
    // objects.
    std::vector<std::pair<ObjectID, QVariantMap>> stored;
    reader.performAndWait([&] {
        // Uses the same sort order as the controllers, so the lists can be compared row by row,
        // including objects of equal rank.
        const ObjectList all = reader.fetch(FetchRequest("Item", {}, {{"rank", true}})).value();
        for (const ManagedObjectPtr &o : all)
            stored.push_back({o->objectID(), o->values()});
    });
    // Shows that the load did real work. If every save succeeds, 40 seeds and 150 inserts less at
    // most 100 deletions leave at least 90.
    ASSERT_GT(stored.size(), 40u);
    for (int k = 0; k < 2; ++k) {
        contexts[k]->performAndWait([&] {
            EXPECT_FALSE(contexts[k]->hasChanges());
            // The controller was kept up to date by saves and merges alone.
            const ObjectList &listed = controllers[k]->fetchedObjects();
            ASSERT_EQ(listed.size(), stored.size()) << "context " << k;
            for (std::size_t i = 0; i < listed.size(); ++i) {
                EXPECT_EQ(listed[i]->objectID(), stored[i].first) << "context " << k << " row " << i;
                EXPECT_EQ(listed[i]->values(), stored[i].second) << "context " << k << " row " << i;
            }
            // Every object the context still holds matches the store.
            for (const ManagedObjectPtr &o : contexts[k]->registeredObjects()) {
                const auto it = std::find_if(stored.begin(), stored.end(),
                                             [&](const auto &s) { return s.first == o->objectID(); });
                // An object that the other context deleted must no longer be registered here once
                // its save has been merged.
                ASSERT_NE(it, stored.end()) << o->objectID().uriString().toStdString();
                EXPECT_EQ(o->values(), it->second);
            }
            controllers[k].reset();
        });
    }
    // How many saves fail depends on how the two queues interleave, so the number is recorded and
    // not checked.
    RecordProperty("failedSaves", failedSaves.load());
}

// Going back to the unsaved changes of an earlier moment: what came since
// goes (an insert forgotten, an edit and a deletion back to the store's
// values), what was changed then stays, and a value another context saved
// since is taken for a property that was not changed then. Where an object
// of that moment is no longer as it was, or nothing came since, nothing is
// done.
TEST_F(PersistenceContext, ARollbackToEarlierChangesTakesOutOnlyWhatCameSince)
{
    // Three saved items, one for each case: edited before and after the remembered moment, edited
    // only after it, and deleted after it.
    ManagedObjectPtr kept, other, removed;
    a->performAndWait([&] {
        kept = insertItem(*a, {{"title", "kept"}, {"rank", 1}});
        other = insertItem(*a, {{"title", "other"}, {"rank", 2}});
        removed = insertItem(*a, {{"title", "removed"}, {"rank", 3}});
        saveOrFail(*a);
    });
    drain();
    UnsavedChanges then;
    ManagedObjectPtr pendingNew;
    a->performAndWait([&] {
        // With nothing pending then or now, there is nothing to take out.
        EXPECT_EQ(a->rollbackTo(a->unsavedChanges()), ObjectContext::PartialRollback::nothingSince);
        kept->setValue("title", "kept, edited");
        pendingNew = insertItem(*a, {{"title", "pending new"}});
        // Remembers one edit, the title of kept, and one insert.
        then = a->unsavedChanges();
        EXPECT_EQ(a->rollbackTo(then), ObjectContext::PartialRollback::nothingSince);
    });
    // Another context changes the kept item's rank meanwhile.
    b->performAndWait([&] {
        // The other context still finds the item under its saved title, because the first
        // context's edit is unsaved.
        auto items = b->fetch(FetchRequest("Item", Predicate::fromFormat("title = %@", {QString("kept")})));
        ASSERT_TRUE(items.isSuccess());
        ASSERT_EQ(items.value().size(), 1u);
        items.value().front()->setValue("rank", 10);
        saveOrFail(*b);
    });
    drain();
    a->performAndWait([&] {
        // The merge works property by property: it brings in the new rank although the object has
        // an unsaved title.
        EXPECT_EQ(kept->value("rank"), QVariant(10));
        kept->setValue("title", "kept, edited again");
        other->setValue("title", "other, edited");
        a->deleteObject(removed);
        ManagedObjectPtr since = insertItem(*a, {{"title", "since"}});

        ASSERT_EQ(a->rollbackTo(then), ObjectContext::PartialRollback::tookOut);
        // The title returns to the edit of the remembered moment, not to the saved "kept". The
        // rank was not changed then, so it keeps the merged 10 and does not fall back to 1.
        EXPECT_EQ(kept->value("title"), QVariant("kept, edited"));
        EXPECT_EQ(kept->value("rank"), QVariant(10));
        EXPECT_TRUE(kept->isUpdated());
        EXPECT_TRUE(pendingNew->isInserted());
        EXPECT_EQ(other->value("title"), QVariant("other"));
        EXPECT_FALSE(other->hasChanges());
        EXPECT_FALSE(removed->isDeleted());
        // An insert that is taken out no longer belongs to any context.
        EXPECT_EQ(since->context(), nullptr);
        // The fetch agrees with the flags: the later insert is gone, the deleted item is back, and
        // both remembered changes are still visible.
        EXPECT_EQ(titles(a->fetch(FetchRequest("Item", {}, {{"title", true}})).value()),
                  QStringList({"kept, edited", "other", "pending new", "removed"}));

        // The pending insert deleted since: the two cannot be told apart.
        a->deleteObject(pendingNew);
        // An object inserted at the remembered moment has since been deleted, so the call declines
        // and leaves the current changes as they are.
        EXPECT_EQ(a->rollbackTo(then), ObjectContext::PartialRollback::cannotTell);
        EXPECT_EQ(kept->value("title"), QVariant("kept, edited"));
        a->rollback();
    });
}

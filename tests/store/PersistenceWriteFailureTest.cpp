// The store on a disk that refuses writes (a file layer that fails them as
// a full or failing disk does), and what an opening tells of the store it
// found.
#include "PersistenceTestModel.h"

#include "platform/persistence/FetchedResultsController.h"
#include "platform/persistence/ObjectContext.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StoreCoordinator.h"
#include "support/FailingWritesVfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vtt;
using namespace vtt::persistence;
using namespace vtt::test;

namespace {

// Keeps the order of the list, so callers can check sorting too; an object without a title gives
// an empty string.
QStringList titlesOf(const ObjectList &objects)
{
    QStringList list;
    for (const ManagedObjectPtr &o : objects)
        list << o->value("title").toString();
    return list;
}

// The titles a context of its own reads from the store.
QStringList storedTitles(const std::shared_ptr<StoreCoordinator> &coordinator)
{
    // Declared before the context, which is given its address, so that it outlives it.
    NotificationCenter center;
    ObjectContext fresh(coordinator, {}, &center);
    QStringList titles;
    // The titles are copied out inside the block, so no managed object leaves the context's turn.
    // Sorting by rank makes the order predictable: "one" with rank 1 comes before "two" with rank
    // 2.
    fresh.performAndWait([&] { titles = titlesOf(fresh.fetch(FetchRequest("Item", Predicate(), {{"rank", true}})).value()); });
    return titles;
}

// Takes a snapshot of the titles when the controller reports the end of a change, and ignores the
// steps in between. An empty list therefore means that no change has been reported yet.
struct TitleList : FetchedResultsControllerDelegate {
    FetchedResultsController *controller = nullptr;
    QStringList shown;
    void controllerWillChangeContent(FetchedResultsController &) override {}
    void controllerDidChangeObject(FetchedResultsController &, const ManagedObjectPtr &, std::optional<IndexPath>,
                                   ResultsChangeType, std::optional<IndexPath>) override
    {
    }
    void controllerDidChangeContent(FetchedResultsController &c) override { shown = titlesOf(c.fetchedObjects()); }
};

} // namespace

TEST(PersistenceWriteFailure, ARefusedWriteKeepsTheChangesWhichTheNextSaveWrites)
{
    const struct {
        int sqliteCode;
        PersistenceErrorCode expected;
    } cases[] = {
        {SQLITE_FULL, PersistenceErrorCode::DiskFull},
        {SQLITE_IOERR_WRITE, PersistenceErrorCode::IOError},
    };
    // The whole setup is repeated per code, so the second case does not start from rows the first
    // one changed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sqliteCode);
        QTemporaryDir dir;
        auto coordinator = std::make_shared<StoreCoordinator>(testModel());
        StoreOptions options;
        // Routes the store's file access through the layer that can refuse writes. It is chosen
        // when the store opens, while the refusal itself is switched on later, so this setup can
        // still save.
        options.vfs = FailingWritesVfs::name();
        ASSERT_TRUE(coordinator->addStore(dir.filePath("Store.sqlite"), options).isSuccess());
        NotificationCenter center;
        ObjectContext context(coordinator, {}, &center);
        auto list = std::make_shared<TitleList>();
        std::unique_ptr<FetchedResultsController> controller;
        ManagedObjectPtr changed, removed;
        // Stores "one" and "two" before the controller fetches, so later differences come from the
        // edits below. An ASSERT in here leaves the lambda and not the test.
        context.performAndWait([&] {
            changed = context.insertObject("Item");
            changed->setValue("title", "one");
            changed->setValue("rank", 1);
            removed = context.insertObject("Item");
            removed->setValue("title", "two");
            removed->setValue("rank", 2);
            ASSERT_TRUE(context.save().isSuccess());
            controller = std::make_unique<FetchedResultsController>(context, FetchRequest("Item", Predicate(), {{"rank", true}}));
            controller->setDelegate(list);
            ASSERT_TRUE(controller->performFetch().isSuccess());
        });

        // The counter belongs to the class and may already have counted earlier refusals, so the
        // check compares with its value at this point instead of with zero.
        const int refusedBefore = FailingWritesVfs::refusedWrites();
        {
            ScopedWriteFailure full(c.sqliteCode);
            context.performAndWait([&] {
                // One update, one deletion and one insertion, so the refused save has to keep each
                // kind of change pending.
                changed->setValue("title", "one, changed");
                context.deleteObject(removed);
                ManagedObjectPtr added = context.insertObject("Item");
                added->setValue("title", "three");
                added->setValue("rank", 3);
                auto saved = context.save();
                ASSERT_TRUE(saved.isFailure());
                EXPECT_EQ(saved.error().domain, kPersistenceErrorDomain);
                EXPECT_EQ(saved.error().code, int(c.expected)) << saved.error().description.toStdString();
                EXPECT_TRUE(context.hasChanges());
                // Told, the controller shows what the context holds.
                EXPECT_EQ(list->shown, QStringList());
                context.processPendingChanges();
                EXPECT_EQ(list->shown, QStringList({"one, changed", "three"}));
            });
            // Shows that the save really reached the file layer and was refused there, and did not
            // fail earlier for another reason.
            EXPECT_GT(FailingWritesVfs::refusedWrites(), refusedBefore);
            // Checked while writes are still refused: reading works, and a separate context sees
            // the titles of the first save.
            EXPECT_EQ(storedTitles(coordinator), QStringList({"one", "two"}));
        }

        // The failure scope has ended. No edit is repeated, so whatever reaches the store now was
        // kept by the context.
        context.performAndWait([&] {
            auto saved = context.save();
            ASSERT_TRUE(saved.isSuccess()) << saved.error().description.toStdString();
            EXPECT_FALSE(context.hasChanges());
            EXPECT_EQ(list->shown, QStringList({"one, changed", "three"}));
            // The controller is destroyed inside the context's block, as it was created in one,
            // and before the context itself goes.
            controller.reset();
        });
        EXPECT_EQ(storedTitles(coordinator), QStringList({"one, changed", "three"}));
    }
}

TEST(PersistenceStore, AnOpeningTellsWhetherItMadeTheStore)
{
    // The label also selects the preparation below by comparison of its text, so a renamed label
    // needs the same change there. The first case matches no branch and leaves the path without a
    // file.
    const struct {
        const char *file;
        bool isNew;
    } cases[] = {
        {"missing", true},
        {"empty (0 bytes)", true},
        {"a store written before", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        const QString path = dir.filePath("Store.sqlite");
        QString earlierIdentifier;
        if (QString(c.file) == "empty (0 bytes)") {
            // Opening for writing is enough to create a file of 0 bytes, which SQLite accepts as
            // an empty database; it therefore counts as new.
            QFile empty(path);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        } else if (QString(c.file) == "a store written before") {
            // Ends with its block, so the store is closed before the coordinator under test opens
            // it.
            StoreCoordinator earlier(testModel());
            ASSERT_TRUE(earlier.addStore(path).isSuccess());
            EXPECT_TRUE(earlier.isNewStore());
            earlierIdentifier = earlier.storeIdentifier();
        }
        StoreCoordinator coordinator(testModel());
        ASSERT_TRUE(coordinator.addStore(path).isSuccess());
        EXPECT_EQ(coordinator.isNewStore(), c.isNew);
        EXPECT_FALSE(coordinator.storeIdentifier().isEmpty());
        // An earlier identifier exists in the last case alone; there the opening must keep it and
        // not assign another.
        if (!earlierIdentifier.isEmpty()) {
            EXPECT_EQ(coordinator.storeIdentifier(), earlierIdentifier);
        }
        ASSERT_TRUE(coordinator.removeStore().isSuccess());
        // The answer belongs to the attached store, so removal resets it, also in the two cases
        // where it was true.
        EXPECT_FALSE(coordinator.isNewStore());
    }
}

/*
 * Tests a SQLite-backed object store that is used through two contexts, primary and sync. Covered
 * are the place and permissions of the file, upgrades from earlier models, the merging of saves
 * between the contexts, saves that fail, resets, and a file that does not open. Work on a context
 * goes through onQueue, so its objects are touched on that context's own queue. Alerts and process
 * exits are recorded by the environment and answered from the test, so a test can go on past the
 * point where the program would ask or quit.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>

#include "StoreTestSupport.h"
#include "support/FailingWritesVfs.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "store/ManagedTrov.h"

namespace vtt::test {
namespace {

using persistence::ObjectContext;

// Returns just the permission bits. The struct starts zeroed, so for a path that cannot be read
// the result is 0, which matches none of the expected modes.
int modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

// Replaces what the file held before. The assertion leaves only this helper, so a caller goes on
// even if the file could not be opened.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A failed count gives -1, which keeps it apart from a store that is empty.
qint64 storedCount(ObjectContext &context)
{
    qint64 count = -1;
    onQueue(context, [&] { count = context.count(ManagedTrov::fetchRequest()).valueOr(-1); });
    return count;
}

// Insert and save share one block, so no other work on the queue can come between them. kind must
// name the context that is passed; the outcome is dropped, so tests that need it call saveContext
// themselves.
void insertAndSave(CoreDataStack &stack, ObjectContext &context, CoreDataStack::SaveableContext kind,
                   const Trov &trov)
{
    onQueue(context, [&] {
        ManagedTrov::insertFromTrov(trov, nullptr, context);
        stack.saveContext(context, kind);
    });
}

TEST(CoreDataStackPlaces, StoreLivesUnderTheBundleIdentifierOrTheOldFallback)
{
    TempHome home;
    // An empty folder serves as a bundle without an identifier, which leads to the fixed fallback
    // name.
    QTemporaryDir withoutInfo;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(CoreDataStack::storeDirectoryFor(Bundle(withoutInfo.path())), base + "/com.vantrel.trov/Database");
    EXPECT_EQ(CoreDataStack::storeDirectoryFor(Bundle::main()),
              base + "/" + Bundle::main().bundleIdentifier() + "/Database");
}

using CoreDataStackTest = StoreTest;

TEST_F(CoreDataStackTest, OpensAPrivateRollbackJournalStore)
{
    const QString expected = CoreDataStack::storeDirectoryFor(Bundle::main()) + "/TrovStorage.sqlite";
    EXPECT_EQ(stack->storeURL(), expected);
    EXPECT_TRUE(QFileInfo(expected).isFile());
    // The file is open to its owner alone, and so is the folder, which needs the execute bit as
    // well to be entered.
    EXPECT_EQ(modeOf(expected), 0600);
    EXPECT_EQ(modeOf(QFileInfo(expected).absolutePath()), 0700);
    // "delete" is SQLite's rollback journal mode that removes the journal file when a transaction
    // ends. The check in the reset test that the folder holds a single file relies on it.
    EXPECT_EQ(stack->persistentStoreCoordinator().pragmaValue("journal_mode").valueOr({}), "delete");
    // Asking again must hand out the same context, not a new one.
    EXPECT_EQ(stack->primaryContext(), stack->primaryContext());
    EXPECT_NE(stack->primaryContext(), stack->syncContext());
    EXPECT_TRUE(record->alerts.empty());
}

// The store file's indexes, each with its columns in order.
QMap<QString, QStringList> indexes(const QString &path)
{
    QMap<QString, QStringList> found;
    sqlite3 *db = nullptr;
    // Opened read-only, so looking at the file can neither create nor change it. If it does not
    // open, the map stays empty and the callers' expectations fail.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        const char *sql = "SELECT m.name, i.name FROM sqlite_master AS m, pragma_index_info(m.name) AS i "
                          "WHERE m.type = 'index' ORDER BY m.name, i.seqno";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                found[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))]
                    << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        }
        // Finalizing a null statement does nothing, so this also holds when the prepare failed.
        sqlite3_finalize(stmt);
    }
    // SQLite wants the handle closed even after an open that failed.
    sqlite3_close(db);
    return found;
}

TEST(CoreDataStackUpgrade, AStoreOfAnEarlierModelKeepsItsItemsAndGainsTheCurrentIndexes)
{
    // Every earlier model is upgraded straight to the current one, each in a folder of its own.
    for (const int earlier : {1, 2}) {
        SCOPED_TRACE(earlier);
        TempHome home;
        QTemporaryDir dir;
        const QString models = qEnvironmentVariable("VTT_RESOURCES_DIR") + "/TrovStorage.momd";
        // A model folder that knows just the earlier version, so the first stack has to create its
        // store with it.
        const QString earlierModel = dir.filePath("Earlier.momd");
        const QString version = QString("TrovStorage %1").arg(earlier);
        ASSERT_TRUE(QDir().mkpath(earlierModel));
        ASSERT_TRUE(QFile::copy(models + "/" + version + ".json", earlierModel + "/" + version + ".json"));
        // The raw strings join around the version; for the first pass the file reads
        // {"currentVersion": "TrovStorage 1"}.
        writeFile(earlierModel + "/VersionInfo.json", R"({"currentVersion": ")" + version.toUtf8() + R"("})");
        const QString storeDirectory = dir.filePath("Database");
        auto record = std::make_shared<RecordedAlerts>();
        {
            // The braces end the first stack's life before the file is inspected and opened again
            // with the current model.
            auto environment = recordingEnvironment(record, storeDirectory);
            environment.modelPath = earlierModel;
            auto first = CoreDataStack::create(environment);
            ASSERT_EQ(first->persistentStoreCoordinator().storeModelVersion(), earlier);
            insertAndSave(*first, *first->primaryContext(), CoreDataStack::SaveableContext::primary,
                          makeTrov("kept", at(0)));
            // The mark is set and saved in a second step, so the upgrade has a column value to
            // carry over and not merely a row.
            onQueue(*first->primaryContext(), [&] {
                ManagedTrov::fetchById(*first->primaryContext(), "kept")->setUpdatedLocally(true);
                first->saveContext(*first->primaryContext(), CoreDataStack::SaveableContext::primary);
            });
        }
        const QString path = storeDirectory + "/TrovStorage.sqlite";
        const QStringList historyIndex{"deletedOnCloud", "deletedLocally", "createdDate", "id"};
        // Makes sure the index differs before the upgrade; otherwise the same comparison at the
        // end would prove nothing.
        EXPECT_NE(indexes(path).value("Z_ManagedTrov_byDeletion"), historyIndex);

        // modelPath is left as the environment sets it, so this stack opens the old file with the
        // current model.
        auto upgraded = CoreDataStack::create(recordingEnvironment(record, storeDirectory));
        ASSERT_TRUE(upgraded->persistentStoreCoordinator().hasStore());
        EXPECT_EQ(upgraded->persistentStoreCoordinator().storeModelVersion(), 3);
        EXPECT_TRUE(record->alerts.empty());
        EXPECT_EQ(storedCount(*upgraded->primaryContext()), 1);
        std::vector<std::shared_ptr<ManagedTrov>> changed;
        onQueue(*upgraded->primaryContext(),
                [&] { changed = ManagedTrov::fetchUpdatedLocally(*upgraded->primaryContext()); });
        ASSERT_EQ(changed.size(), 1u);
        // The object belongs to the primary context, so its id is read on that context's queue
        // too.
        onQueue(*upgraded->primaryContext(), [&] { EXPECT_EQ(changed.front()->id(), QString("kept")); });
        const auto now = indexes(path);
        for (const char *name : {"Z_ManagedTrov_byId", "Z_ManagedTrov_byLocalUpdate", "Z_ManagedTrov_byLocalCreation",
                                 "Z_ManagedOCRFeedback_bySynchronized"})
            EXPECT_TRUE(now.contains(name)) << name;
        // The history's steps and counts read through this index alone.
        EXPECT_EQ(now.value("Z_ManagedTrov_byDeletion"), historyIndex);
    }
}

TEST_F(CoreDataStackTest, EachSaveReachesTheOtherContext)
{
    auto &primary = *stack->primaryContext();
    auto &sync = *stack->syncContext();
    int primaryChanges = 0;
    // Counts the change events of the primary context, both for its own saves and for merges from
    // the other one.
    onQueue(primary, [&] { primary.addChangeListener([&](const auto &) { ++primaryChanges; }); });

    // A save queues its merge on the other context's queue before it returns,
    // so the next block there sees the merged object.
    const auto idsIn = [](ObjectContext &context) {
        QStringList ids;
        // Looks at the objects already registered in the context and does not fetch, so an id
        // found here arrived by the merge. The ids are sorted afterwards because the order of
        // registration is not what is tested.
        onQueue(context, [&] {
            for (const auto &object : context.registeredObjects())
                if (auto trov = std::dynamic_pointer_cast<ManagedTrov>(object))
                    ids << trov->id().value_or("");
        });
        ids.sort();
        return ids;
    };
    insertAndSave(*stack, primary, CoreDataStack::SaveableContext::primary, makeTrov("A", at(0)));
    EXPECT_EQ(idsIn(sync), QStringList{"A"});
    insertAndSave(*stack, sync, CoreDataStack::SaveableContext::sync, makeTrov("B", at(1)));
    EXPECT_EQ(idsIn(primary), (QStringList{"A", "B"}));
    // One change event for its own save and one for the merge: its own save is never merged back.
    int seen = 0;
    // Read on the context's queue, behind the work queued there before. Merging A back into its
    // own context would have made it 3.
    onQueue(primary, [&] { seen = primaryChanges; });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(storedCount(primary), 2);
}

TEST_F(CoreDataStackTest, SaveWithoutChangesReportsNothingAndAFailedSaveRollsBack)
{
    LogMessageRecorder messages;
    auto &primary = *stack->primaryContext();
    onQueue(primary, [&] { stack->saveContext(primary, CoreDataStack::SaveableContext::primary); });
    EXPECT_TRUE(messages.messages().isEmpty());

    insertAndSave(*stack, primary, CoreDataStack::SaveableContext::primary, makeTrov("A", at(0)));
    // Taking the store away makes the next save fail without touching the file, which still holds
    // A.
    ASSERT_TRUE(stack->persistentStoreCoordinator().removeStore().isSuccess());
    onQueue(primary, [&] {
        ManagedTrov::insertFromTrov(makeTrov("B", at(1)), nullptr, primary);
        stack->saveContext(primary, CoreDataStack::SaveableContext::primary);
        // B has been rolled back within the same call, so the context is ready for new work.
        EXPECT_FALSE(primary.hasChanges());
    });
    // The no-change save before would have reported first.
    ASSERT_TRUE(waitUntil([&] { return !messages.messages().isEmpty(); }));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages().front().startsWith("Failed to save primaryContext: "));

    // Attaching the same file again shows what is on disk: A was saved and B never arrived.
    ASSERT_TRUE(stack->persistentStoreCoordinator().addStore(stack->storeURL()).isSuccess());
    EXPECT_EQ(storedCount(primary), 1); // the store as it was before the failed save
}

TEST(CoreDataStackSaves, ChangesTheDiskRefusesStayInThePrimaryContextOtherFailuresAreRolledBack)
{
    using State = CoreDataStack::SaveOutcome::State;
    using Kind = CoreDataStack::SaveableContext;
    // A full disk or an I/O error may pass, so the primary context keeps its changes as pending. A
    // read-only store, or any refusal in the sync context, ends as discarded with the changes
    // rolled back.
    const struct {
        const char *name;
        Kind kind;
        int sqliteCode;
        State state;
        persistence::PersistenceErrorCode code;
    } cases[] = {
        {"primary, disk full", Kind::primary, SQLITE_FULL, State::pending, persistence::PersistenceErrorCode::DiskFull},
        {"primary, I/O error", Kind::primary, SQLITE_IOERR_WRITE, State::pending, persistence::PersistenceErrorCode::IOError},
        {"primary, read-only", Kind::primary, SQLITE_READONLY, State::discarded, persistence::PersistenceErrorCode::ReadOnly},
        {"sync, disk full", Kind::sync, SQLITE_FULL, State::discarded, persistence::PersistenceErrorCode::DiskFull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        LogMessageRecorder messages;
        auto environment = recordingEnvironment(std::make_shared<RecordedAlerts>());
        // The store is opened through the test's own VFS, so the write failures set below reach
        // it.
        environment.storeVfs = FailingWritesVfs::name();
        auto stack = CoreDataStack::create(environment);
        ObjectContext &context = c.kind == Kind::primary ? *stack->primaryContext() : *stack->syncContext();
        int told = 0;
        onQueue(context, [&] { context.addChangeListener([&](const persistence::ObjectsChange &) { ++told; }); });
        {
            // Writes fail only while this object lives; the closing brace ends the failure before
            // the later save.
            ScopedWriteFailure refused(c.sqliteCode);
            for (int attempt = 0; attempt < 2; ++attempt) {
                onQueue(context, [&] {
                    ManagedTrov::insertFromTrov(makeTrov(QStringLiteral("A%1").arg(attempt), at(attempt)), nullptr, context);
                    const auto outcome = stack->saveContext(context, c.kind);
                    EXPECT_EQ(outcome.state, c.state);
                    ASSERT_TRUE(outcome.error.has_value());
                    EXPECT_EQ(outcome.error->code, int(c.code));
                    EXPECT_EQ(context.hasChanges(), c.state == State::pending);
                    // The count includes unsaved inserts. When pending, the first insert is still
                    // there at the second attempt, giving 1 and then 2; when discarded, each
                    // attempt ends at 0.
                    EXPECT_EQ(context.count(ManagedTrov::fetchRequest()).valueOr(-1),
                              c.state == State::pending ? attempt + 1 : 0);
                });
            }
        }
        // Told of the kept insert (each time), or of the rolled back one.
        EXPECT_EQ(told, 2);
        // A refusal that repeats is reported once.
        ASSERT_TRUE(waitUntil([&] { return !messages.messages().isEmpty(); }));
        // The pending case repeats the same refusal and is reported once, while each of the two
        // rollbacks is reported by itself.
        EXPECT_EQ(messages.messages().size(), c.state == State::pending ? 1 : 2);

        // With writes working again, one save stores both pending inserts. In the discarded cases
        // nothing is left to write, and that counts as saved too.
        onQueue(context, [&] { EXPECT_TRUE(stack->saveContext(context, c.kind).isSaved()); });
        // A second, read-only coordinator opens the file with the same model, so the count comes
        // from disk and not from objects the stack still holds. The reader also gets its own
        // notification centre, apart from the stack's.
        auto file = std::make_shared<persistence::StoreCoordinator>(stack->persistentStoreCoordinator().modelPointer());
        persistence::StoreOptions readOnly;
        readOnly.readOnly = true;
        ASSERT_TRUE(file->addStore(stack->storeURL(), readOnly).isSuccess());
        NotificationCenter center;
        ObjectContext reader(file, {}, &center);
        EXPECT_EQ(storedCount(reader), c.state == State::pending ? 2 : 0);
    }
}

// The crash client's entries of a failure, read without flushing it here.
QStringList crashErrorsIn(const QString &path)
{
    QStringList descriptions;
    QFile file(path);
    // The file holds one JSON object per line. A blank or broken line parses to an empty object,
    // whose kind is not "error", and is passed over.
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const QJsonObject entry = QJsonDocument::fromJson(line).object(); entry.value("kind") == "error")
                descriptions << entry.value("description").toString();
    return descriptions;
}

TEST(CoreDataStackReports, AStoreThatCannotLoadOrSaveHasTheCrashClientWriteOutWhatItHolds)
{
    TempHome home;
    QTemporaryDir dir;
    const QString reports = dir.filePath("reports.jsonl");
    // The crash client is shared by the whole process, so it is pointed at a file of this test
    // first and configured anew at the end.
    CrashReporter::configure(reports);
    auto record = std::make_shared<RecordedAlerts>();
    record->answer = 1; // "Close"
    const QString folder = CoreDataStack::storeDirectoryFor(Bundle::main());
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/TrovStorage.sqlite", QByteArray("not a store ").repeated(400));

    // The count runs on for the whole process, so the test compares before and after instead of
    // expecting a fixed number.
    const int beforeLoad = CrashReporter::flushCount();
    auto broken = CoreDataStack::create(recordingEnvironment(record));
    EXPECT_EQ(CrashReporter::flushCount() - beforeLoad, 1);
    // The helper does not flush, so an entry found here was written out by the failing load
    // itself.
    const QStringList afterLoad = crashErrorsIn(reports);
    ASSERT_EQ(afterLoad.size(), 1);
    EXPECT_TRUE(afterLoad[0].startsWith("Cannot load sql database")) << afterLoad[0].toStdString();
    broken.reset();

    // A new folder, so the broken file from the first half does not get in the way; with its store
    // detached, this stack can open but not save.
    QTemporaryDir fresh;
    auto stack = CoreDataStack::create(recordingEnvironment(record, fresh.filePath("Database")));
    ASSERT_TRUE(stack->persistentStoreCoordinator().removeStore().isSuccess());
    auto &primary = *stack->primaryContext();
    const int beforeSave = CrashReporter::flushCount();
    insertAndSave(*stack, primary, CoreDataStack::SaveableContext::primary, makeTrov("A", at(0)));
    EXPECT_EQ(CrashReporter::flushCount() - beforeSave, 1);
    const QStringList afterSave = crashErrorsIn(reports);
    // The report file keeps growing: entry 0 is the failed load and entry 1 the failed save.
    ASSERT_EQ(afterSave.size(), 2);
    EXPECT_TRUE(afterSave[1].startsWith("Failed to save primaryContext: ")) << afterSave[1].toStdString();
    // Ends the use of the report file before its temporary folder goes away.
    CrashReporter::configure();
}

TEST_F(CoreDataStackTest, ResetContextsForgetsObjectsAndCompletesOnceOnTheMainQueue)
{
    // The save also merges A into the sync context, so both contexts have an object to forget.
    insertAndSave(*stack, *stack->primaryContext(), CoreDataStack::SaveableContext::primary, makeTrov("A", at(0)));
    int completions = 0;
    bool onMain = false;
    stack->resetContexts([&] {
        ++completions;
        onMain = MainQueue::isMainThread();
    });
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(onMain);
    onQueue(*stack->primaryContext(), [&] { EXPECT_TRUE(stack->primaryContext()->registeredObjects().empty()); });
    onQueue(*stack->syncContext(), [&] { EXPECT_TRUE(stack->syncContext()->registeredObjects().empty()); });
}

TEST_F(CoreDataStackTest, ResetPersistentStoreStartsEmptyEvenWithoutAStoreAttached)
{
    insertAndSave(*stack, *stack->primaryContext(), CoreDataStack::SaveableContext::primary, makeTrov("A", at(0)));
    const QString folder = QFileInfo(stack->storeURL()).absolutePath();
    // Stands for a copy set aside by an earlier reset; the new reset must clear it as well.
    writeFile(folder + "/TrovStorage.sqlite.broken-1", "old backup");

    // The second pass detaches the store first, because a reset must also work when nothing is
    // attached.
    for (bool detachFirst : {false, true}) {
        if (detachFirst) {
            ASSERT_TRUE(stack->persistentStoreCoordinator().removeStore().isSuccess());
        }
        bool done = false;
        // The store is replaced inside the completion, after both contexts have let go of their
        // objects.
        stack->resetContexts([&] {
            stack->resetPersistentStore();
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(stack->persistentStoreCoordinator().hasStore());
        EXPECT_EQ(storedCount(*stack->primaryContext()), 0);
        // Comparing the whole listing shows that the backup is gone and that the new store left no
        // companion file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"TrovStorage.sqlite"});
    }
    EXPECT_TRUE(record->alerts.empty());
}

// --- a store that does not open -------------------------------------------------------

class BrokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record = std::make_shared<RecordedAlerts>();
        folder = CoreDataStack::storeDirectoryFor(Bundle::main());
        ASSERT_TRUE(QDir().mkpath(folder));
        // The bytes lack the header that SQLite expects at the start, so the file is there but
        // cannot be read as a database.
        writeFile(folder + "/TrovStorage.sqlite", QByteArray("this is not a database. ").repeated(400));
        // Set beforehand so that a reset which clears it can be told from one that leaves it
        // alone.
        UserDefaults::standard().setBool(QString(DefaultsKey::areTrovsRefreshedKey), true);
    }

    // A member, so it is built before SetUp asks for the store folder and lasts until the test is
    // over.
    TempHome home;
    std::shared_ptr<RecordedAlerts> record;
    QString folder;
};

TEST_F(BrokenStoreTest, ResetAndSyncMovesTheStoreAsideAndOpensAnEmptyOne)
{
    LogMessageRecorder messages;
    // Answers are button positions: 0 is "Reset and Sync" and 1 is "Close".
    record->answer = 0;
    // These two times bracket the creation, so the time stamp in the backup's name can be checked
    // without knowing it exactly.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    auto stack = CoreDataStack::create(recordingEnvironment(record));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].message, "Unable to open local database");
    EXPECT_EQ(record->alerts[0].buttons, (QStringList{"Reset and Sync", "Close"}));
    EXPECT_TRUE(record->exits.empty());
    EXPECT_TRUE(stack->hasAttemptedStoreReset());
    EXPECT_TRUE(stack->persistentStoreCoordinator().hasStore());
    EXPECT_EQ(storedCount(*stack->primaryContext()), 0);
    // The reset clears the flag that SetUp stored as true, so the emptied store no longer counts
    // as refreshed.
    EXPECT_FALSE(UserDefaults::standard().boolean(QString(DefaultsKey::areTrovsRefreshedKey)));
    ASSERT_FALSE(messages.messages().isEmpty());
    EXPECT_TRUE(messages.messages().front().startsWith("Cannot load sql database — "));

    const QStringList backups = QDir(folder).entryList({"*.broken-*"}, QDir::Files, QDir::Name);
    // SQLite itself drops the companions of a file it cannot read, so only the main file is left to move.
    ASSERT_EQ(backups.size(), 1) << backups.join(", ").toStdString();
    // What follows the fixed prefix is the stamp in seconds: "TrovStorage.sqlite.broken-1000"
    // would give 1000. Text that is no number converts to 0 and fails the first comparison.
    const QString stamp = backups[0].mid(QString("TrovStorage.sqlite.broken-").size());
    EXPECT_GE(stamp.toLongLong(), before);
    EXPECT_LE(stamp.toLongLong(), after);
    // The backup must still hold the original bytes, so the old store was moved and not rewritten.
    QFile moved(folder + "/" + backups[0]);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll().startsWith("this is not a database"));
}

TEST_F(BrokenStoreTest, CloseLeavesTheFilesAndExitsWithStatusOne)
{
    record->answer = 1;
    auto stack = CoreDataStack::create(recordingEnvironment(record));
    ASSERT_EQ(record->alerts.size(), 1u);
    // The exit is recorded instead of carried out, which lets the test look at the files
    // afterwards.
    EXPECT_EQ(record->exits, std::vector<int>{1});
    EXPECT_TRUE(QDir(folder).entryList({"*.broken-*"}, QDir::Files).isEmpty());
    QFile file(folder + "/TrovStorage.sqlite");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("this is not a database"));
}

TEST_F(BrokenStoreTest, ASecondFailureInTheSameProcessShowsTheFinalAlertAtOnce)
{
    // 0 asks for a reset at the first alert. At the final alert the same position is "Close", its
    // only button.
    record->answer = 0;
    QTemporaryDir root;
    const QString parent = root.filePath("parent");
    // A place where no store can ever be made.
    writeFile(parent, "a file where the folder should be");
    // The folder cannot be made below a plain file, so the first open fails, and so does the one
    // after the reset. That gives two alerts and one recorded exit within this call.
    auto stack = CoreDataStack::create(recordingEnvironment(record, parent + "/Database"));
    ASSERT_EQ(record->alerts.size(), 2u);
    EXPECT_EQ(record->alerts[0].message, "Unable to open local database");
    EXPECT_EQ(record->alerts[1].message, "Local database is unavailable");
    EXPECT_EQ(record->alerts[1].buttons, QStringList{"Close"});
    EXPECT_EQ(record->exits, std::vector<int>{1});

    // Much later, a reset of the local data fails again: the final alert at once.
    stack->resetPersistentStore();
    // Just one alert is added, the final one: the reset has been tried in this stack, so the
    // choice is not offered again. The second exit with status 1 follows it.
    ASSERT_EQ(record->alerts.size(), 3u);
    EXPECT_EQ(record->alerts[2].message, "Local database is unavailable");
    EXPECT_EQ(record->exits, (std::vector<int>{1, 1}));
}

} // namespace
} // namespace vtt::test

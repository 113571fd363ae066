// What the item store leaves with the crash client when its file cannot be
// opened or a save fails: the custom value of each case, and the non-fatal
// error of the store's domain with its code and text.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "StoreTestSupport.h"
#include "platform/Bundle.h"
#include "store/ManagedTrov.h"
#include "support/CrashReports.h"

namespace vtt::test {
namespace {

// Each test points the crash reporter at a file in a temporary directory, makes a CoreDataStack
// fail, then reads that file back and checks the value and the error in it. One failure comes from
// a corrupt store file met at creation, the other from saving after the store is removed. TearDown
// reconfigures the reporter while the directory still exists, since members are destroyed after
// it.
class StoreCrashReports : public ::testing::Test {
protected:
    void SetUp() override { CrashReporter::configure(reports); }
    void TearDown() override { CrashReporter::configure(); }

    TempHome home;
    QTemporaryDir dir;
    // Must stay declared after dir, because members are initialised in declaration order.
    const QString reports = dir.filePath("reports.jsonl");
    std::shared_ptr<RecordedAlerts> record = std::make_shared<RecordedAlerts>();
};

} // namespace

TEST_F(StoreCrashReports, AStoreFileThatCannotBeOpenedIsReportedUnderTheInitialisationKey)
{
    record->answer = 1; // "Close"
    // The environment below names no store directory, so the broken file has to be in the default
    // folder before the stack is created.
    const QString folder = CoreDataStack::storeDirectoryFor(Bundle::main());
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile broken(folder + "/TrovStorage.sqlite");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 12 bytes repeated 400 times give 4800 bytes without SQLite's header; an empty file would
    // open as a new database.
    broken.write(QByteArray("not a store ").repeated(400));
    broken.close();

    auto stack = CoreDataStack::create(recordingEnvironment(record));

    const CrashReports written = CrashReports::read(reports);
    EXPECT_TRUE(written.valueOf("database_init_error").startsWith("User info: ")) << written.valueOf("database_init_error").toStdString();
    ASSERT_EQ(written.errors.size(), 1);
    EXPECT_EQ(written.errors[0].domain, "com.vantrel.coredata");
    EXPECT_EQ(written.errors[0].code, 9999);
    EXPECT_TRUE(written.errors[0].description.startsWith(QString::fromUtf8("Cannot load sql database — ")))
        << written.errors[0].description.toStdString();
}

TEST_F(StoreCrashReports, AFailedSaveIsReportedUnderItsContextsKey)
{
    struct Case {
        CoreDataStack::SaveableContext context;
        const char *key;
        const char *other;
        const char *text;
    } cases[] = {
        {CoreDataStack::SaveableContext::primary, "database_save_primary_error", "database_save_sync_error",
         "Failed to save primaryContext: "},
        {CoreDataStack::SaveableContext::sync, "database_save_sync_error", "database_save_primary_error",
         "Failed to save syncContext: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Both cases share this file, so the primary case's lines could otherwise upset the sync
        // case's count of one error and its empty other key.
        QFile::remove(reports);
        QTemporaryDir fresh;
        auto stack = CoreDataStack::create(recordingEnvironment(record, fresh.filePath("Database")));
        // With no store behind the coordinator, the save below has nowhere to write and fails.
        ASSERT_TRUE(stack->persistentStoreCoordinator().removeStore().isSuccess());
        auto &context = c.context == CoreDataStack::SaveableContext::primary ? *stack->primaryContext()
                                                                             : *stack->syncContext();
        // Waits for the block, so the save has been tried before the reports are read.
        onQueue(context, [&] {
            ManagedTrov::insertFromTrov(makeTrov("A", at(0)), nullptr, context);
            stack->saveContext(context, c.context);
        });

        const CrashReports written = CrashReports::read(reports);
        EXPECT_TRUE(written.valueOf(c.key).startsWith("User info: ")) << written.valueOf(c.key).toStdString();
        EXPECT_TRUE(written.valueOf(c.other).isEmpty());
        ASSERT_EQ(written.errors.size(), 1);
        EXPECT_EQ(written.errors[0].domain, "com.vantrel.coredata");
        EXPECT_EQ(written.errors[0].code, 1);
        EXPECT_TRUE(written.errors[0].description.startsWith(c.text)) << written.errors[0].description.toStdString();
    }
}

} // namespace vtt::test

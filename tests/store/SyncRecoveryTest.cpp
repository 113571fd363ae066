// A process killed (SIGKILL) while the first synchronisation merges pages:
// the store it leaves opens without complaint, its records read, and the
// next pass brings every item exactly once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <csignal>
#include <QSet>
#include <QTemporaryDir>
#include <iostream>

#include "SyncHarness.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

namespace {

constexpr int kItems = 1500;
const char *kChildStore = "VTT_SYNC_CHILD_STORE";
const char *kChildService = "VTT_SYNC_CHILD_SERVICE";

} // namespace

// The process that is killed: a first synchronisation on the real clock
// into the store folder and from the service its parent names.
TEST(SyncRecoveryChild, SynchronisesUntilKilled)
{
    const QString storeDirectory = QString::fromLocal8Bit(qgetenv(kChildStore));
    const QString serviceUrl = QString::fromLocal8Bit(qgetenv(kChildService));
    if (storeDirectory.isEmpty())
        GTEST_SKIP() << "run by SyncRecovery only";
    removeSyncDefaults();
    ScopedSettingsResources resources(QVariantMap{{QStringLiteral("ServerBaseURL"), serviceUrl}});
    auto record = std::make_shared<RecordedAlerts>();
    auto environment = recordingEnvironment(record, storeDirectory);
    environment.modelPath = QString::fromLocal8Bit(qgetenv("VTT_RESOURCES_DIR")) + QStringLiteral("/TrovStorage.momd");
    auto stack = CoreDataStack::create(environment);
    HttpSession session;
    TrovRepository::Components components;
    components.stack = stack;
    components.remoteApiService = std::make_shared<TrovRemoteApiService>(&session);
    components.imageSession = &session;
    components.hasSession = [] { return true; };
    auto repository = TrovRepository::create(components);
    repository->remoteDataSource().startUpdates();
    waitUntil([] { return false; }, std::chrono::seconds(60)); // killed long before
}

TEST(SyncRecovery, AStoreKilledMidMergeReopensAndTheNextPassFinishes)
{
    QTemporaryDir storeFolder;
    SyncHarness h({}, storeFolder.path(), false);
    for (int i = 0; i < kItems; ++i)
        h.service.addItem(QStringLiteral("item %1").arg(i));
    auto lists = std::make_shared<std::atomic<int>>(0);
    h.service.setFaultPolicy([lists](const LoopbackService::Request &request) {
        if (request.path == "/v1/trovs" && request.method == "GET")
            ++*lists;
        return FakeTrovService::Fault::none;
    });

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildStore, storeFolder.path());
    environment.insert(kChildService, h.loopback.baseUrl());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SyncRecoveryChild.SynchronisesUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    // Pages are merged one after another: kill the process while the fourth
    // is asked for, with earlier pages merged and saved.
    ASSERT_TRUE(waitUntil([&] { return *lists >= 4; }, std::chrono::seconds(60)));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The store reopens without the broken-store alert and every record reads.
    {
        auto record = std::make_shared<RecordedAlerts>();
        auto reopen = recordingEnvironment(record, storeFolder.path());
        reopen.modelPath = QString::fromLocal8Bit(qgetenv("VTT_RESOURCES_DIR")) + QStringLiteral("/TrovStorage.momd");
        auto stack = CoreDataStack::create(reopen);
        ASSERT_TRUE(stack->persistentStoreCoordinator().hasStore());
        EXPECT_TRUE(record->alerts.empty());
        int unreadable = 0;
        int count = 0;
        QSet<QString> ids;
        stack->primaryContext()->performAndWait([&] {
            for (const auto &managed : ManagedTrov::fetch(*stack->primaryContext(), ManagedTrov::fetchRequest())) {
                ++count;
                if (!managed->trov())
                    ++unreadable;
                ids.insert(managed->id().value_or(QString()));
            }
        });
        EXPECT_EQ(unreadable, 0);
        EXPECT_EQ(ids.size(), count); // no item twice
        EXPECT_GT(count, 0);
        EXPECT_LT(count, kItems); // the run was cut short
        std::cout << "items stored when the process was killed: " << count << " of " << kItems << "\n";
    }

    // The next run of the application finishes the work: every item once,
    // the listing done.
    h.open();
    ASSERT_TRUE(h.runPass(600));
    QMap<QString, int> stored;
    for (const auto &record : h.storedRecords())
        stored[record.id]++;
    EXPECT_EQ(stored.size(), kItems);
    for (const auto &item : h.service.items())
        EXPECT_EQ(stored.value(item.id), 1) << item.id.toStdString();
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKey::areTrovsRefreshedKey));
}

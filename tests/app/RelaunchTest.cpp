// Reset of all local data and the relaunch script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/SignedOutFlowController.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/FileLocations.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Checks that resetting the local data removes the right items and that the application restarts
// through a bash script which waits for the old process. The Relaunch fixture replaces the home
// folder, secure store, clock and process control, so the controller's code runs while its
// launches and terminations are only recorded. Tests of the restart delay advance the clock, call
// settle and then read the counts in RecordedProcess. One test instead runs the script with real
// processes, to see the waiting itself.
struct Launch {
    QString program;
    QStringList arguments;
};

// Records launches and terminations instead of making them.
struct RecordedProcess {
    std::vector<Launch> launches;
    int terminations = 0;
    bool refuseLaunch = false;
    // Declared last, so the members its lambdas use exist before it and outlive it. The lambdas
    // hold this, so the object must stay where it was built.
    ScopedApplicationProcess scope{Application::ProcessControl{
        [this] { ++terminations; },
        [this](const QString &program, const QStringList &arguments, QString *error) {
            // Recorded before the refusal is decided, so launches also counts refused attempts.
            launches.push_back({program, arguments});
            if (refuseLaunch && error)
                *error = QStringLiteral("refused");
            return !refuseLaunch;
        }}};
};

class Relaunch : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, and TearDown before they are destroyed, so both
    // resets happen with the temporary home in place.
    void SetUp() override { UserDefaults::resetStandardForTesting(); }
    void TearDown() override { UserDefaults::resetStandardForTesting(); }

    void settle() { QCoreApplication::processEvents(); }

    test::TempHome home;
    ScopedMemorySecureStore secure;
    ScopedManualClock time;
    RecordedProcess process;
};

void writeFile(const QString &path)
{
    // QFile creates no missing folders, so the parent path has to come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

TEST_F(Relaunch, ScriptWaitsForTheProcessAndStartsTheQuotedExecutable)
{
    // kill -0 sends no signal and only tells whether the process exists; exec then replaces the
    // shell with the new instance.
    EXPECT_EQ(SignedOutFlowController::restartScript(4242, QStringLiteral("/opt/Vantrel Tool/bin/vtt")),
              QStringLiteral("#!/bin/bash\n# Wait for old process to exit\nwhile kill -0 4242 2>/dev/null; do\n"
                             "    sleep 0.1\ndone\n# Launch new instance\nexec '/opt/Vantrel Tool/bin/vtt'"));
    // Quotes and shell characters in the path stay part of one word.
    EXPECT_TRUE(SignedOutFlowController::restartScript(1, QStringLiteral("/a/it's $(x)/b"))
                    .endsWith(QStringLiteral("exec '/a/it'\\''s $(x)/b'")));
}

TEST_F(Relaunch, ScriptStartsTheExecutableOnlyAfterTheOldProcessHasEnded)
{
    // The space, dollar sign and apostrophe put the quoting to the test in a real shell.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/odd $name's-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    const QString executable = dir.filePath(QStringLiteral("new instance"));
    {
        // The inner block closes the file before it is run; Linux refuses to execute a file still
        // open for writing.
        QFile file(executable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The marker is placed beside $0, so it appears in this folder only if the script started
        // this very file.
        file.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    }
    QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(old.waitForStarted());
    const QString script = dir.filePath(QStringLiteral("restart.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SignedOutFlowController::restartScript(old.processId(), executable).toUtf8());
    }
    QProcess relaunch;
    relaunch.start(QStringLiteral("/bin/bash"), {script});
    ASSERT_TRUE(relaunch.waitForStarted());

    // False is the wanted answer: 400 ms spans several of the script's 0.1 s polls while the old
    // process is alive.
    EXPECT_FALSE(relaunch.waitForFinished(400)) << "the script did not wait for the old process";
    EXPECT_FALSE(QFileInfo::exists(marker));
    old.kill();
    // Also collects the killed child. Until then it remains a zombie, for which kill -0 still
    // succeeds, and the script would go on waiting.
    old.waitForFinished();
    ASSERT_TRUE(relaunch.waitForFinished(5000));
    EXPECT_EQ(relaunch.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(Relaunch, RestartStartsTheScriptAndEndsTheApplicationAfterAFifthOfASecond)
{
    SignedOutFlowController::restartApp();

    ASSERT_EQ(process.launches.size(), 1u);
    EXPECT_EQ(process.launches[0].program, QStringLiteral("/bin/bash"));
    ASSERT_EQ(process.launches[0].arguments.size(), 1);
    const QFileInfo script(process.launches[0].arguments[0]);
    EXPECT_EQ(script.absolutePath(), QFileInfo(FileLocations::temporaryDirectory()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^restart-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.sh$"))
                    .match(script.fileName())
                    .hasMatch())
        << script.fileName().toStdString();
    EXPECT_TRUE(script.isExecutable());
    QFile file(script.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              SignedOutFlowController::restartScript(QCoreApplication::applicationPid(),
                                                     QCoreApplication::applicationFilePath()));

    // 0.19 s and then 0.21 s in total enclose the 0.2 s delay from both sides.
    time.clock.advance(0.19);
    settle();
    EXPECT_EQ(process.terminations, 0);
    time.clock.advance(0.02);
    settle();
    EXPECT_EQ(process.terminations, 1);
}

TEST_F(Relaunch, AScriptThatCannotStartEndsTheApplicationAtOnce)
{
    process.refuseLaunch = true;
    SignedOutFlowController::restartApp();
    // Counted before the clock moves, so the termination did not wait for the delay; the further
    // second shows that no second one follows.
    EXPECT_EQ(process.terminations, 1);
    time.clock.advance(1);
    settle();
    EXPECT_EQ(process.terminations, 1);
}

TEST_F(Relaunch, ResetRemovesEveryLocalItemAndTheTokenThenRestarts)
{
    const QString support = FileLocations::applicationSupportDirectory();
    const QString caches = FileLocations::cachesDirectory();
    writeFile(support + QStringLiteral("/Database/Trovs.sqlite"));
    writeFile(support + QStringLiteral("/Preferences.plist"));
    writeFile(caches + QStringLiteral("/Images/a/b.png"));
    // Lies in the same support folder as the removed items, so its survival shows that the folder
    // is not wiped as a whole.
    writeFile(support + QStringLiteral("/PDF_ZIP/kept.zip"));
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setString(QStringLiteral("userEmailKey"), QStringLiteral("a@b.c"));
    // Puts the defaults on disk first; otherwise the later check that their file is gone would
    // prove nothing.
    defaults.synchronize();
    ASSERT_TRUE(QFileInfo::exists(defaults.filePath()));
    ASSERT_TRUE(SecureStore::shared()
                    .store(Bundle::main().bundleIdentifier(),
                           QString::fromLatin1(ApplicationControllerStorage::tokenAccount), "secret")
                    .isSuccess());

    SignedOutFlowController::onResetAllAppData();

    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Database")));
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Preferences.plist")));
    EXPECT_FALSE(QFileInfo::exists(caches + QStringLiteral("/Images")));
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/PDF_ZIP/kept.zip")));
    EXPECT_FALSE(QFileInfo::exists(defaults.filePath()));
    EXPECT_FALSE(defaults.contains(QStringLiteral("userEmailKey")));
    EXPECT_FALSE(ApplicationControllerStorage::storedAccessToken());
    EXPECT_EQ(process.launches.size(), 1u);

    // What the way out still saves writes no file again.
    defaults.setString(QStringLiteral("tabsPriorityKey"), QStringLiteral("[0,1,2]"));
    defaults.setString(QStringLiteral("detachedCanvasFrameKey"), QStringLiteral("{{0, 0}, {640, 480}}"));
    // Saving still reports success after the reset, although no file appears.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFileInfo::exists(defaults.filePath()));
}

TEST_F(Relaunch, ResetOfAnInstallationWithoutImagesOrDatabaseStillRestarts)
{
    // None of the data files were created here, so missing items must not keep the reset from
    // reaching the restart.
    SignedOutFlowController::onResetAllAppData();
    EXPECT_EQ(process.launches.size(), 1u);
    time.clock.advance(0.2);
    settle();
    EXPECT_EQ(process.terminations, 1);
}

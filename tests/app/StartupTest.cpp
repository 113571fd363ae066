// The application delegate: the start-up commands in their order, the first
// flow, the switches between flows, URLs, and the check for updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "account/UserApiService.h"
#include "app/AppDelegate.h"
#include "app/StartupCommands.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "pdf/PDFFileStorage.h"
#include "platform/Alerts.h"
#include "platform/UserNotifications.h"
#include "platform/Bundle.h"
#include "platform/FileLocations.h"
#include "platform/HttpSession.h"
#include "platform/RouteCommands.h"
#include "platform/RunningApplications.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// A flow that only counts what the delegate asks of it.
struct CountingFlow final : AppFlow {
    explicit CountingFlow(QString kind) : kind(std::move(kind)) {}
    QString kind;
    int starts = 0;
    QList<QUrl> urls;
    int becameActive = 0;
    int resigned = 0;
    void start() override { ++starts; }
    void applicationDidBecomeActive() override { ++becameActive; }
    void applicationWillResignActive() override { ++resigned; }
    void handleURL(const QUrl &url) override { urls << url; }
    void setStoreNotice(const QString &text) override { notice = text; }
    QString notice;
    void showKeyringLocked(const QString &text, const KeyringLockedChoices &choices) override
    {
        lockedNotice = text;
        lockedChoices = choices;
    }
    QString lockedNotice;
    KeyringLockedChoices lockedChoices;
    QList<AppRoute> routes;
    void performRoute(AppRoute route) override { routes << route; }
    void followSignOut() override { ++followedSignOut; }
    int followedSignOut = 0;
};

struct CountingUpdater final : AppUpdater {
    std::shared_ptr<AppFlow> flow;
    int checks = 0;
    std::shared_ptr<AppFlow> activeFlow() const override { return flow; }
    void setActiveFlow(std::shared_ptr<AppFlow> f) override { flow = std::move(f); }
    void checkForUpdates() override { ++checks; }
};

AppDelegate::FlowMakers countingMakers(int *made)
{
    AppDelegate::FlowMakers makers;
    makers.signedIn = [made](AppDelegate &) {
        ++*made;
        return std::make_shared<CountingFlow>(QStringLiteral("in"));
    };
    makers.signedOut = [made](AppDelegate &) {
        ++*made;
        return std::make_shared<CountingFlow>(QStringLiteral("out"));
    };
    return makers;
}

// A token as the failure messages print it.
std::string startupTokenText(const std::optional<QString> &token)
{
    return token ? token->toStdString() : "(none)";
}

CountingFlow *active(const AppDelegate &delegate)
{
    return static_cast<CountingFlow *>(delegate.activeFlow().get());
}

// Standard output of a block.
QString capturedOutput(const std::function<void()> &block)
{
    std::fflush(stdout);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    FILE *saved = stdout;
    stdout = memory;
    block();
    std::fflush(stdout);
    stdout = saved;
    std::fclose(memory);
    QString text = QString::fromUtf8(buffer, static_cast<qsizetype>(size));
    std::free(buffer);
    return text;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        ApplicationControllerStorage::resetMemoryForTesting();
        // Nobody holds the desktop's instance name (the bus is not asked).
        RouteCommands::setInstanceNameHolderForTesting([] { return std::optional<qint64>(); });
    }
    void TearDown() override
    {
        RouteCommands::setInstanceNameHolderForTesting({});
        RunningApplications::setProcessTable({});
        UserSession::setCurrent(nullptr);
        UserDefaults::resetStandardForTesting();
    }

    // A new run over the token "stored" of an earlier sign-in, with a
    // keyring that does not answer (until the test lets it).
    void storeATokenAndStopTheKeyring()
    {
        secure.store.setHanging(false);
        ApplicationControllerStorage().setAccessToken(QStringLiteral("stored"));
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        ApplicationControllerStorage::resetMemoryForTesting();
        UserSession::setCurrent(nullptr);
        secure.store.setHanging(true);
    }

    test::TempHome home;
    test::ScopedSettingsResources resources{{{QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:9")}}};
    ScopedMemorySecureStore secure;
    ScopedManualClock clockScope;
    test::ScopedRecordingAnalytics analytics;
    std::vector<Alert> alerts;
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts.push_back(alert);
        return 0;
    }};
};

} // namespace

TEST_F(Startup, CommandListsAreInTheirOrder)
{
    const auto pre = StartupCommandsBuilder::preLaunchCommands();
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_TRUE(dynamic_cast<InitializePreLaunchChecksCommand *>(pre[0].get()));
    const auto launch = StartupCommandsBuilder::launchCommands();
    ASSERT_EQ(launch.size(), 4u);
    EXPECT_TRUE(dynamic_cast<InitializeDebugCommand *>(launch[0].get()));
    EXPECT_TRUE(dynamic_cast<RegisterDefaultsCommand *>(launch[1].get()));
    EXPECT_TRUE(dynamic_cast<InitializeThirdPartiesCommand *>(launch[2].get()));
    EXPECT_TRUE(dynamic_cast<InitializeAnalitycsCommand *>(launch[3].get()));
}

// The whole start-up over the stored state.
TEST_F(Startup, LaunchChoosesTheFirstFlowFromTheStoredState)
{
    struct Case {
        const char *name;
        std::vector<qint64> otherInstances;
        bool refuseTermination;
        std::optional<QString> token;
        std::optional<QString> email;
        bool unreadableSetting;
        QString expectedFlow;
        QString expectedOutput;
    };
    const qint64 self = RunningApplications::current().processIdentifier;
    const std::vector<Case> cases{
        {"alone, signed out", {}, false, {}, {}, false, QStringLiteral("out"), {}},
        {"another instance, signed in", {4242}, false, QStringLiteral("tok"), QStringLiteral("a@b.c"), false,
         QStringLiteral("in"), QStringLiteral("Force terminated other Vantrel app successfully\n")},
        {"a refused termination", {4242, 4343}, true, QStringLiteral("tok"), {}, false, QStringLiteral("in"),
         QStringLiteral("Force terminated other Vantrel app unsuccessfully\n"
                        "Force terminated other Vantrel app unsuccessfully\n")},
        {"an unreadable stored setting", {}, false, QStringLiteral("tok"), QStringLiteral("a@b.c"), true,
         QStringLiteral("in"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationController::userDefaults().removePersistentDomain();
        UserDefaults::resetStandardForTesting();
        ApplicationControllerStorage::removeStoredAccessToken();
        ApplicationControllerStorage::resetMemoryForTesting();
        UserSession::setCurrent(nullptr);
        test::clearEventQueue();
        const qsizetype eventsBefore = analytics.events().size();

        std::vector<qint64> terminated;
        std::vector<qint64> waitedFor;
        RunningApplications::setProcessTable(
            {[&](const QString &bundle) {
                 std::vector<RunningApplication> list;
                 if (bundle == QLatin1String(InitializePreLaunchChecksCommand::storeBundleIdentifier)) {
                     list.push_back({self});
                     for (qint64 pid : c.otherInstances)
                         list.push_back({pid});
                 }
                 return list;
             },
             [&](const RunningApplication &application) {
                 terminated.push_back(application.processIdentifier);
                 return !c.refuseTermination;
             },
             [&](const RunningApplication &application) {
                 // Each ended instance is still there when first asked.
                 const bool asked = std::count(waitedFor.begin(), waitedFor.end(), application.processIdentifier) > 0;
                 waitedFor.push_back(application.processIdentifier);
                 return !asked;
             }});
        if (c.token)
            ApplicationControllerStorage().setAccessToken(c.token);
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        ApplicationControllerStorage::resetMemoryForTesting(); // a new run
        if (c.email)
            ApplicationControllerStorage().setUserEmail(c.email);
        if (c.unreadableSetting)
            ApplicationController::userDefaults().set(QString(DefaultsKey::userSessionRemoteSettingsKey),
                                                      QByteArray("not json"));

        int made = 0;
        auto updater = std::make_unique<CountingUpdater>();
        CountingUpdater *updaterView = updater.get();
        AppDelegate delegate(countingMakers(&made), std::move(updater));
        const QString output = capturedOutput([&] { delegate.applicationWillFinishLaunching(); });
        EXPECT_EQ(output, c.expectedOutput);
        EXPECT_EQ(terminated, c.otherInstances);
        // Start-up goes on once the ended instances have exited; one that
        // could not be ended is not waited for.
        for (qint64 pid : c.otherInstances)
            EXPECT_EQ(std::count(waitedFor.begin(), waitedFor.end(), pid), c.refuseTermination ? 0 : 2) << pid;
        QDir().mkpath(PDFFileStorage::tempRoot());
        QFile leftover(PDFFileStorage::tempRoot() + QStringLiteral("/export.zip"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(QFileInfo::exists(PDFFileStorage::tempRoot() + QStringLiteral("/export.zip")));
        // Without a status area (offscreen) the flow is chosen once the wait
        // for one has passed.
        const bool trayless = !StatusItem::isTrayAvailable();
        if (trayless) {
            EXPECT_FALSE(delegate.activeFlow());
            clockScope.clock.advance(AppDelegate::trayWaitSeconds);
        }

        EXPECT_TRUE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::NSApplicationCrashOnExceptions)));
        EXPECT_TRUE(ApplicationController::appId().has_value());
        // The keyring answers on a later turn of the main queue.
        ASSERT_TRUE(test::waitUntil([&] { return active(delegate) != nullptr; }));
        EXPECT_EQ(active(delegate)->kind, c.expectedFlow);
        EXPECT_EQ(made, 1);
        EXPECT_EQ(updaterView->flow, delegate.activeFlow());
        if (c.token) {
            ASSERT_TRUE(UserSession::current());
            EXPECT_EQ(UserSession::current()->credentials().email, c.email.value_or(QString()));
            EXPECT_TRUE(UserSession::current()->isRefreshTimerRunning());
            EXPECT_EQ(UserSession::current()->remoteSettings(), SessionRecords::RemoteSettings{});
        } else {
            EXPECT_FALSE(UserSession::current());
        }
        // With a status area a restored session opens nothing; offscreen there
        // is none, so the signed-in flow starts at once.
        EXPECT_EQ(active(delegate)->starts, c.token && trayless ? 1 : 0);
        clockScope.clock.advance(1.0);
        EXPECT_EQ(active(delegate)->starts, 1);

        // The analytics calls run on later turns of the main queue.
        auto sent = [&](VantrelEventType type) {
            for (qsizetype i = eventsBefore; i < analytics.events().size(); ++i)
                if (analytics.events().at(i).type() == type)
                    return true;
            return false;
        };
        EXPECT_TRUE(test::waitUntil([&] { return sent(VantrelEventType::install); }));
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QStringList types;
        for (qsizetype i = eventsBefore; i < analytics.events().size(); ++i)
            types << QString::number(static_cast<int>(analytics.events().at(i).type()));
        EXPECT_EQ(types.contains(QString::number(static_cast<int>(VantrelEventType::appStart))), c.token.has_value())
            << types.join(QLatin1Char(',')).toStdString();
    }
}

// A keyring that does not answer: the wait ends after its time, the user may
// sign in (kept in memory only), and a late answer still signs in.
// A start ends the other instances: the holder of the desktop's instance
// name, whatever it was started with, and the processes started without a
// route; a route command that waits to hand its route over (to this start,
// once it serves) is left alone.
TEST_F(Startup, AStartEndsTheOtherInstancesButNoWaitingRouteCommand)
{
    const qint64 self = RunningApplications::current().processIdentifier;
    const QString program = QStringLiteral("vantrel-troving-tool");
    const std::map<qint64, QStringList> others{
        {4242, {program}},                                                    // an instance
        {4343, {program, QStringLiteral("--capture")}},                       // a waiting command
        {4444, {program, QStringLiteral("--open-app")}},                      // the command that became the instance
        {4545, {program, QStringLiteral("-platform"), QStringLiteral("xcb")}}, // an instance with a toolkit option
    };
    std::vector<qint64> terminated;
    RunningApplications::setProcessTable(
        {[&](const QString &bundle) {
             std::vector<RunningApplication> list;
             if (bundle == QLatin1String(InitializePreLaunchChecksCommand::storeBundleIdentifier)) {
                 list.push_back({self});
                 for (const auto &[pid, arguments] : others)
                     list.push_back({pid});
             }
             return list;
         },
         [&](const RunningApplication &application) {
             terminated.push_back(application.processIdentifier);
             return true;
         },
         [](const RunningApplication &) { return false; },
         [&](const RunningApplication &application) {
             const auto found = others.find(application.processIdentifier);
             return found == others.end() ? QStringList() : found->second;
         }});
    RouteCommands::setInstanceNameHolderForTesting([] { return std::optional<qint64>(4444); });

    const QString output = capturedOutput([] { InitializePreLaunchChecksCommand::terminateOtherInstances(); });
    EXPECT_EQ(terminated, (std::vector<qint64>{4242, 4444, 4545}));
    EXPECT_EQ(output.count(QStringLiteral("Force terminated other Vantrel app successfully\n")), 3)
        << output.toStdString();
}

TEST_F(Startup, AKeyringThatDoesNotAnswerHoldsUpNothing)
{
    struct Case {
        const char *name;
        bool clickWhileWaiting;
        bool signInByHand;
        bool lateAnswer;
    } cases[] = {
        {"the wait ends, then the keyring answers", false, false, true},
        {"a click while waiting, then the keyring answers", true, false, true},
        {"a sign-in by hand while the keyring is silent", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeATokenAndStopTheKeyring());

        int made = 0;
        AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
        delegate.applicationDidFinishLaunching();
        clockScope.clock.advance(AppDelegate::trayWaitSeconds); // offscreen: no status area comes
        ASSERT_TRUE(test::waitUntil([&] { return secure.store.hangingCalls() == 1; }));
        EXPECT_FALSE(active(delegate)); // the status item is up, no flow yet
        if (c.clickWhileWaiting) {
            delegate.statusItem().performClick();
            ASSERT_TRUE(active(delegate));
            EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
            EXPECT_EQ(active(delegate)->notice, AppDelegate::keyringWaitingNotice);
            EXPECT_EQ(active(delegate)->starts, 1);
        }
        clockScope.clock.advance(AppDelegate::keyringWait);
        ASSERT_TRUE(active(delegate));
        EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
        EXPECT_EQ(active(delegate)->notice, AppDelegate::keyringSilentNotice);
        EXPECT_EQ(active(delegate)->starts, 1);

        if (c.signInByHand) {
            // What the sign-in saves stays in memory; nothing queues behind the hung call.
            ApplicationControllerStorage().setAccessToken(QStringLiteral("typed"));
            EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), QStringLiteral("typed"));
            EXPECT_EQ(secure.store.hangingCalls(), 1);
            // As a real sign-in does, the session is current from now on.
            const auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("typed")}, {},
                                                     {}, std::nullopt, std::nullopt, std::nullopt,
                                                     std::make_shared<ApplicationControllerStorage>(), nullptr);
            session->invalidateTimers();
            UserSession::setCurrent(session);
        }
        if (c.lateAnswer) {
            secure.store.setHanging(false);
            ASSERT_TRUE(test::waitUntil([&] { return active(delegate)->kind == QStringLiteral("in"); }));
            ASSERT_TRUE(UserSession::current());
            EXPECT_EQ(UserSession::current()->credentials().token, QStringLiteral("stored"));
            EXPECT_EQ(made, 2);
        } else {
            // A quit cancels the hung call.
            secure.store.cancelRunningCall();
            ASSERT_TRUE(test::waitUntil([&] { return secure.store.hangingCalls() == 0; }));
            // The cancelled read's answer is handled before the flow is read.
            ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
        }
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        UserSession::setCurrent(nullptr);
        ApplicationControllerStorage::resetMemoryForTesting();
    }
}

// A locked keyring is no sign-out: its unlock prompt is asked for with the
// status item dimmed and nothing opened over it; an unlock signs in without a
// restart; a dismissed prompt shows the locked notice, whose "Try Again" asks
// again and whose "Log In Anyway" lets the person sign in for this run.
TEST_F(Startup, ALockedKeyringIsUnlockedNotTakenForASignOut)
{
    enum class Road { unlock, dismissThenTryAgain, dismissThenLogIn };
    const struct {
        const char *name;
        Road road;
    } cases[] = {
        {"the prompt unlocks it", Road::unlock},
        {"dismissed, then Try Again unlocks it", Road::dismissThenTryAgain},
        {"dismissed, then Log In Anyway", Road::dismissThenLogIn},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        secure.store.setHanging(false);
        ApplicationControllerStorage().setAccessToken(QStringLiteral("stored"));
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        ApplicationControllerStorage::resetMemoryForTesting();
        secure.store.setLocked(true);

        int made = 0;
        AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
        delegate.applicationDidFinishLaunching();
        clockScope.clock.advance(AppDelegate::trayWaitSeconds);
        ASSERT_TRUE(test::waitUntil([&] { return secure.store.openUnlockPrompts() == 1; }));
        // Waiting past the silent keyring's wait: no flow, no popover, the item dimmed.
        clockScope.clock.advance(AppDelegate::keyringWait);
        QCoreApplication::processEvents();
        EXPECT_FALSE(active(delegate));
        EXPECT_FALSE(delegate.statusItem().isEnabled());

        if (c.road != Road::unlock) {
            secure.store.answerUnlockPrompt(false);
            ASSERT_TRUE(test::waitUntil([&] { return active(delegate) != nullptr; }));
            EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
            EXPECT_EQ(active(delegate)->lockedNotice, AppDelegate::keyringLockedNotice);
            EXPECT_EQ(active(delegate)->starts, 1); // the popover shows the notice
            EXPECT_TRUE(delegate.statusItem().isEnabled());
            ASSERT_TRUE(active(delegate)->lockedChoices.tryAgain && active(delegate)->lockedChoices.logInAnyway);
        }
        if (c.road == Road::dismissThenTryAgain) {
            active(delegate)->lockedChoices.tryAgain();
            ASSERT_TRUE(test::waitUntil([&] { return secure.store.openUnlockPrompts() == 1; }));
            EXPECT_FALSE(delegate.statusItem().isEnabled());
        }
        if (c.road == Road::dismissThenLogIn) {
            active(delegate)->lockedChoices.logInAnyway();
            EXPECT_EQ(active(delegate)->notice, AppDelegate::keyringLockedSignInNotice);
            // The sign-in stays in memory; the locked keyring keeps the earlier one.
            ApplicationControllerStorage().setAccessToken(QStringLiteral("typed"));
            EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), QStringLiteral("typed"));
            ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
            secure.store.setLocked(false);
            EXPECT_EQ(secure.store.read(Bundle::main().bundleIdentifier(),
                                        QString::fromLatin1(ApplicationControllerStorage::tokenAccount))
                          .value(),
                      std::optional<QByteArray>("stored"));
            EXPECT_EQ(made, 1);
        } else {
            secure.store.answerUnlockPrompt(true);
            ASSERT_TRUE(test::waitUntil([&] { return active(delegate) && active(delegate)->kind == QStringLiteral("in"); }));
            EXPECT_EQ(UserSession::currentToken(), QStringLiteral("stored"));
            EXPECT_TRUE(delegate.statusItem().isEnabled());
        }
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        secure.store.setLocked(false);
        UserSession::setCurrent(nullptr);
        ApplicationControllerStorage::resetMemoryForTesting();
    }
}

// A keyring that answers after the notice ends the memory-only run: the
// session signed in by then goes into it, and what is signed in or out
// afterwards is kept there as usual, so the next start finds the session of
// this run's last sign-in. A late answer never brings back the earlier run's
// session over the user's own sign-in (or sign-out) of this run.
TEST_F(Startup, AKeyringThatAnswersLateKeepsTheSignInsOfThisRun)
{
    enum class Road { answerSignOutSignIn, signInAnswer, signInSignOutAnswer };
    const struct {
        const char *name;
        Road road;
        std::optional<QString> afterRestart;
    } cases[] = {
        {"late answer, sign out, sign in", Road::answerSignOutSignIn, QStringLiteral("typed")},
        {"a sign-in while silent, then the answer", Road::signInAnswer, QStringLiteral("typed")},
        {"a sign-in and a sign-out while silent, then the answer", Road::signInSignOutAnswer, std::nullopt},
    };
    HttpSession http;
    const auto signInByHand = [&](AppDelegate &delegate) {
        // As the signed-out flow does: the session saved, current, and the switch.
        auto storage = std::make_shared<ApplicationControllerStorage>();
        const auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("typed")}, {},
                                                 {}, std::nullopt, std::nullopt, std::nullopt, storage,
                                                 std::make_shared<UserApiService>(&http));
        session->invalidateTimers();
        storage->save(*session);
        UserSession::setCurrent(session);
        delegate.switchToSignedInFlow(true);
    };
    const auto signOut = [](AppDelegate &delegate) {
        ASSERT_TRUE(UserSession::current());
        const auto session = UserSession::current();
        session->invalidateTimers();
        session->storage().clear(*session);
        delegate.switchToSignedOutFlow();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeATokenAndStopTheKeyring());

        int made = 0;
        AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
        delegate.applicationDidFinishLaunching();
        clockScope.clock.advance(AppDelegate::trayWaitSeconds);
        ASSERT_TRUE(test::waitUntil([&] { return secure.store.hangingCalls() == 1; }));
        clockScope.clock.advance(AppDelegate::keyringWait);
        ASSERT_EQ(active(delegate)->notice, AppDelegate::keyringSilentNotice);

        if (c.road != Road::answerSignOutSignIn)
            signInByHand(delegate);
        if (c.road == Road::signInSignOutAnswer)
            signOut(delegate);
        secure.store.setHanging(false);
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        QCoreApplication::processEvents();
        if (c.road == Road::answerSignOutSignIn) {
            // The earlier run's session signs in; then the user changes accounts.
            ASSERT_TRUE(test::waitUntil([&] { return active(delegate)->kind == QStringLiteral("in"); }));
            EXPECT_EQ(UserSession::currentToken(), QStringLiteral("stored"));
            signOut(delegate);
            signInByHand(delegate);
        }
        EXPECT_EQ(startupTokenText(UserSession::currentToken()), startupTokenText(c.afterRestart));
        clockScope.clock.advance(AppDelegate::signedOutFlowStartDelay);
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(startupTokenText(UserSession::currentToken()), startupTokenText(c.afterRestart))
            << "after the late answer";

        // The next start reads the keyring alone.
        UserSession::setCurrent(nullptr);
        ApplicationControllerStorage::resetMemoryForTesting();
        EXPECT_EQ(startupTokenText(ApplicationControllerStorage::storedAccessToken()),
                  startupTokenText(c.afterRestart));
    }
}

TEST_F(Startup, FlowSwitchesMakeNewFlowsAndStartThemAsTheirStatesSay)
{
    int made = 0;
    auto updater = std::make_unique<CountingUpdater>();
    CountingUpdater *updaterView = updater.get();
    AppDelegate delegate(countingMakers(&made), std::move(updater));
    delegate.switchToSignedInFlow(true);
    const auto signedIn = delegate.activeFlow();
    EXPECT_EQ(active(delegate)->kind, QStringLiteral("in"));
    EXPECT_EQ(active(delegate)->starts, 1);

    delegate.switchToSignedOutFlow();
    EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
    EXPECT_EQ(updaterView->flow, delegate.activeFlow());
    EXPECT_EQ(signedIn.use_count(), 1); // released by delegate and updater
    clockScope.clock.advance(0.9);
    EXPECT_EQ(active(delegate)->starts, 0);
    clockScope.clock.advance(0.1);
    EXPECT_EQ(active(delegate)->starts, 1);

    // The delayed start reaches the flow active when it runs.
    delegate.switchToSignedOutFlow();
    delegate.switchToSignedInFlow(false);
    clockScope.clock.advance(1.0);
    EXPECT_EQ(active(delegate)->kind, QStringLiteral("in"));
    EXPECT_EQ(active(delegate)->starts, 1);
    EXPECT_EQ(made, 4);
}

// A click on the status item while the sign-out kept it disabled did
// nothing then; the signed-out flow it ends in starts at once (its sign-in
// opens as the click asked), not a second later, when the person's next
// click would close it again. A click of another disabled time (before it
// was disabled again) is not carried over.
TEST_F(Startup, AClickWhileTheSignOutDisabledTheStatusItemStartsTheSignedOutFlowAtOnce)
{
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    delegate.switchToSignedInFlow(false);
    StatusItem &item = delegate.statusItem();

    item.setEnabled(false);
    item.performClick();
    item.setEnabled(true);
    delegate.switchToSignedOutFlow();
    EXPECT_EQ(active(delegate)->kind, QStringLiteral("out"));
    EXPECT_EQ(active(delegate)->starts, 1) << "the click waited a second more";
    clockScope.clock.advance(1.0);
    EXPECT_EQ(active(delegate)->starts, 1);

    delegate.switchToSignedInFlow(false);
    item.setEnabled(false);
    item.performClick();
    item.setEnabled(true);
    item.setEnabled(false); // disabled anew: the earlier click is forgotten
    item.setEnabled(true);
    delegate.switchToSignedOutFlow();
    EXPECT_EQ(active(delegate)->starts, 0);
    clockScope.clock.advance(1.0);
    EXPECT_EQ(active(delegate)->starts, 1);
}

// The signed-out flow that a sign-out ends in starts a moment later by
// itself; it is told so (its first click then opens the sign-in), the one
// made at launch is not, nor one a click already started.
TEST_F(Startup, TheSignedOutFlowAfterASignOutIsToldItFollowsOne)
{
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    delegate.switchToSignedOutFlow(); // at launch, no flow before it
    EXPECT_EQ(active(delegate)->followedSignOut, 0);

    delegate.switchToSignedInFlow(false);
    delegate.switchToSignedOutFlow();
    EXPECT_EQ(active(delegate)->followedSignOut, 1);

    delegate.switchToSignedInFlow(false);
    delegate.statusItem().setEnabled(false);
    delegate.statusItem().performClick();
    delegate.statusItem().setEnabled(true);
    delegate.switchToSignedOutFlow();
    EXPECT_EQ(active(delegate)->followedSignOut, 0);
    EXPECT_EQ(active(delegate)->starts, 1);
}

TEST_F(Startup, OnlyTheFirstOpenedUrlReachesTheFlowAndActivationIsForwarded)
{
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    delegate.openURLs({QUrl(QStringLiteral("vantrel-trov://a"))}); // no flow yet: nothing
    delegate.switchToSignedInFlow(false);
    delegate.openURLs({});
    delegate.openURLs({QUrl(QStringLiteral("vantrel-trov://first")), QUrl(QStringLiteral("vantrel-trov://second"))});
    EXPECT_EQ(active(delegate)->urls, QList<QUrl>{QUrl(QStringLiteral("vantrel-trov://first"))});
    delegate.applicationDidBecomeActive();
    delegate.applicationWillResignActive();
    EXPECT_EQ(active(delegate)->becameActive, 1);
    EXPECT_EQ(active(delegate)->resigned, 1);
}

TEST_F(Startup, ARouteBeforeStartUpChoseAFlowRunsOnTheFirstFlow)
{
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    delegate.performRoute(AppRoute::capture);
    delegate.applicationDidFinishLaunching();
    clockScope.clock.advance(AppDelegate::trayWaitSeconds);
    // The flow comes once the keyring has answered.
    ASSERT_TRUE(test::waitUntil([&] { return active(delegate) != nullptr; }));
    EXPECT_EQ(active(delegate)->routes, QList<AppRoute>{AppRoute::capture});
    delegate.performRoute(AppRoute::openApp);
    EXPECT_EQ(active(delegate)->routes, (QList<AppRoute>{AppRoute::capture, AppRoute::openApp}));
}

TEST_F(Startup, TabPreferencesAreSavedOnResignAndOnQuit)
{
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.removeObject(QString(DefaultsKey::tabsPriorityKey));
    delegate.applicationWillResignActive();
    EXPECT_TRUE(defaults.contains(QString(DefaultsKey::tabsPriorityKey)));
    EXPECT_TRUE(defaults.contains(QString(DefaultsKey::formatsPriorityKey)));
    defaults.removeObject(QString(DefaultsKey::tabsPriorityKey));
    delegate.applicationWillTerminate();
    EXPECT_TRUE(defaults.contains(QString(DefaultsKey::tabsPriorityKey)));
}

TEST_F(Startup, ThePrototypeVersionCheckDecidesWhetherTheUpdaterRuns)
{
    struct Case {
        const char *version;
        bool refused;
    };
    const std::vector<Case> cases{{"3.4.1", false}, {"99", false}, {"100", true}, {"+250", true},
                                  {"-500", false},  {"", false},   {"12a", false}, {"99999999999999999999", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(c.version)},
                         {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vantrel.troving-tool")}};
        test::ScopedSettingsResources versioned({}, {}, info);
        int made = 0;
        auto updater = std::make_unique<CountingUpdater>();
        CountingUpdater *updaterView = updater.get();
        AppDelegate delegate(countingMakers(&made), std::move(updater));
        alerts.clear();
        delegate.checkForUpdates();
        EXPECT_EQ(updaterView->checks, c.refused ? 0 : 1);
        ASSERT_EQ(alerts.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(alerts.front().messageText, QStringLiteral("Update not supported"));
            EXPECT_EQ(alerts.front().informativeText,
                      QStringLiteral("This is prototype version, for updates use release or staging version from website"));
            EXPECT_EQ(alerts.front().style, Alert::Style::warning);
        }
    }
}

// Without a notification server the notice is a window of its own.
TEST_F(Startup, TheMissingStatusAreaIsExplainedOncePerInstallation)
{
    struct NoServer final : UserNotifying {
        void deliver(const UserNotification &) override {}
        void deliverConfirmed(const UserNotification &, Confirmation completion) override { completion(std::nullopt); }
    };
    UserNotifications::setShared(std::make_shared<NoServer>());
    struct Restore {
        ~Restore() { UserNotifications::setShared(nullptr); }
    } restore;
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    delegate.tellAboutMissingStatusArea();
    clockScope.clock.advance(2.0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().messageText, QStringLiteral("No status area on this desktop"));
    delegate.tellAboutMissingStatusArea();
    clockScope.clock.advance(2.0);
    EXPECT_EQ(alerts.size(), 1u);
}

// Settings that cannot be written are said once per cause, naming the folder
// and the system's reason.
TEST_F(Startup, SettingsThatCannotBeWrittenAreSaidOncePerCause)
{
    struct Recording final : UserNotifying {
        std::vector<UserNotification> delivered;
        void deliver(const UserNotification &notification) override { delivered.push_back(notification); }
    };
    const auto notifier = std::make_shared<Recording>();
    UserNotifications::setShared(notifier);
    struct Restore {
        ~Restore()
        {
            FileLocations::setWriteFailureForTesting({}, 0);
            UserNotifications::setShared(nullptr);
        }
    } restore;
    int made = 0;
    AppDelegate delegate(countingMakers(&made), std::make_unique<CountingUpdater>());
    UserDefaults &defaults = ApplicationController::userDefaults();
    const QString folder = QFileInfo(defaults.filePath()).absolutePath();
    FileLocations::setWriteFailureForTesting(folder, EROFS);
    defaults.setBool(QString(DefaultsKey::popUpWindowOnNewResultKey), false);
    EXPECT_FALSE(defaults.synchronize());
    defaults.setBool(QString(DefaultsKey::alwaysOnTopInDetachedStateKey), false);
    EXPECT_FALSE(defaults.synchronize());
    QCoreApplication::processEvents();
    ASSERT_EQ(notifier->delivered.size(), 1u);
    EXPECT_EQ(notifier->delivered[0].summary, QStringLiteral("Your settings could not be saved in ") + folder
                                                  + QStringLiteral(": Read-only file system. Changes last until you quit."));
    FileLocations::setWriteFailureForTesting({}, 0);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(notifier->delivered.size(), 1u);
}

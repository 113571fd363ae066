#include "app/StartupCommands.h"

#include <cstdio>

#include "account/UserApiService.h"
#include "analytics/VantrelAnalytics.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/ApplicationMover.h"
#include "platform/CrashReporter.h"
#include "platform/UserDefaults.h"
#include "platform/RouteCommands.h"
#include "platform/RunningApplications.h"
#include "rendering/FormatSettingsStorage.h"

namespace vtt {

void InitializePreLaunchChecksCommand::execute()
{
    terminateOtherInstances();
    ApplicationMover::offerToInstall();
}

void InitializePreLaunchChecksCommand::terminateOtherInstances()
{
    // A route command that won the desktop's bus name is the only instance
    // here: the other processes of the executable are commands waiting to
    // hand their routes to it.
    if (RouteCommands::claimedInstanceName())
        return;
    std::vector<RunningApplication> others =
        RunningApplications::withBundleIdentifier(QString::fromLatin1(directDownloadBundleIdentifier));
    for (const RunningApplication &application :
         RunningApplications::withBundleIdentifier(QString::fromLatin1(storeBundleIdentifier)))
        others.push_back(application);
    const RunningApplication current = RunningApplications::current();
    // The instances are the holder of the desktop's instance name, whatever
    // it was started with, and the processes started without a route (one
    // may still be starting). A process started with a route that does not
    // hold the name waits to hand its route to an instance, this one once it
    // serves: it is left alone.
    const std::optional<qint64> nameHolder = RouteCommands::instanceNameHolder();
    const auto isInstance = [&nameHolder](const RunningApplication &application) {
        return application.processIdentifier == nameHolder ||
               !RouteCommands::parse(RunningApplications::arguments(application)).route;
    };
    std::vector<RunningApplication> ended;
    for (const RunningApplication &application : others) {
        if (application == current || !isInstance(application))
            continue;
        const bool terminated = RunningApplications::forceTerminate(application);
        std::printf("Force terminated other Vantrel app %s\n", terminated ? "successfully" : "unsuccessfully");
        std::fflush(stdout);
        if (terminated)
            ended.push_back(application);
    }
    // The ended instances give their key grabs and bus name back when they
    // are gone; their exit is waited for, bounded, before ours are taken.
    if (!ended.empty() && !RunningApplications::waitForExit(ended, otherInstanceExitWaitMs))
        std::printf("Other Vantrel app still running after %d ms\n", otherInstanceExitWaitMs);
}

void InitializeDebugCommand::execute()
{
    ApplicationController::userDefaults().registerDefaults(
        {{QString(DefaultsKey::NSApplicationCrashOnExceptions), true}});
}

void RegisterDefaultsCommand::execute()
{
    // The stored session is read off the main thread once the status item
    // is up (AppDelegate::startInitialFlow).
    ApplicationController::registerDefaults();
    FormatSettingsStore::loadFromPreferencesFile();
}

std::shared_ptr<UserSession> RegisterDefaultsCommand::restoreSession(
    const std::shared_ptr<UserSessionStorage> &storage, const std::shared_ptr<UserApiServicing> &apiService,
    bool makeCurrent)
{
    const std::optional<QString> token = storage->accessToken();
    if (!token)
        return nullptr;
    return restoreSession(*token, storage, apiService, makeCurrent);
}

std::shared_ptr<UserSession> RegisterDefaultsCommand::restoreSession(
    const QString &token, const std::shared_ptr<UserSessionStorage> &storage,
    const std::shared_ptr<UserApiServicing> &apiService, bool makeCurrent)
{
    const QString email = storage->userEmail().value_or(QString());
    // create() starts the session's 12-hour refresh.
    auto session = UserSession::create(UserSession::Credentials{email, token}, storage->remoteSettings(),
                                       storage->localSettings(), storage->userInfo(), storage->worksheetInfo(),
                                       std::nullopt, storage, apiService);
    if (makeCurrent)
        UserSession::setCurrent(session);
    return session;
}

void InitializeThirdPartiesCommand::execute()
{
    CrashReporter::configure();
}

void InitializeAnalitycsCommand::execute()
{
    const auto analytics = VantrelAnalytics::shared();
    analytics->trackInstall();
    if (UserSession::current())
        analytics->trackAppStart();
}

StartupCommandsBuilder::Commands StartupCommandsBuilder::preLaunchCommands()
{
    Commands commands;
    commands.push_back(std::make_unique<InitializePreLaunchChecksCommand>());
    return commands;
}

StartupCommandsBuilder::Commands StartupCommandsBuilder::launchCommands()
{
    Commands commands;
    commands.push_back(std::make_unique<InitializeDebugCommand>());
    commands.push_back(std::make_unique<RegisterDefaultsCommand>());
    commands.push_back(std::make_unique<InitializeThirdPartiesCommand>());
    commands.push_back(std::make_unique<InitializeAnalitycsCommand>());
    return commands;
}

} // namespace vtt

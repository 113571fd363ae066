#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "contracts/AppFlow.h"

namespace vtt {

class UserSession;
class UserSessionStorage;
class UserApiServicing;

// Ends every other running instance of the application (either edition),
// never a route command waiting to hand its route over, then offers to make
// the application reachable from the applications menu.
struct InitializePreLaunchChecksCommand final : AppDelegateCommand {
    static constexpr const char *directDownloadBundleIdentifier = "com.vantrel.troving-tool-noappstore";
    static constexpr const char *storeBundleIdentifier = "com.vantrel.troving-tool";
    // How long the ended instances are waited for before start-up goes on.
    static constexpr int otherInstanceExitWaitMs = 3000;

    void execute() override;
    // The other instances: the holder of the desktop's instance name and
    // the processes started without a route option. One line per instance
    // ended on standard output: "Force terminated other Vantrel app
    // successfully" (or "unsuccessfully"). Then waits, at most
    // otherInstanceExitWaitMs, until the ended ones have exited.
    static void terminateOtherInstances();
};

// Registers "NSApplicationCrashOnExceptions" = true.
struct InitializeDebugCommand final : AppDelegateCommand {
    void execute() override;
};

// First-run defaults, the stored session made current, the output-format
// settings loaded.
struct RegisterDefaultsCommand final : AppDelegateCommand {
    void execute() override;
    // The session kept between runs, built from the stored token, e-mail and
    // records; none without a stored token. Its 12-hour refresh runs; with
    // makeCurrent it becomes UserSession::current().
    static std::shared_ptr<UserSession> restoreSession(const std::shared_ptr<UserSessionStorage> &storage,
                                                       const std::shared_ptr<UserApiServicing> &apiService,
                                                       bool makeCurrent);
    // The same from a token already read.
    static std::shared_ptr<UserSession> restoreSession(const QString &token,
                                                       const std::shared_ptr<UserSessionStorage> &storage,
                                                       const std::shared_ptr<UserApiServicing> &apiService,
                                                       bool makeCurrent);
};

// Configures the crash and usage report client.
struct InitializeThirdPartiesCommand final : AppDelegateCommand {
    void execute() override;
};

// The install event (once per installation) and, with a session, the
// app-start event.
struct InitializeAnalitycsCommand final : AppDelegateCommand {
    void execute() override;
};

// The two ordered lists of start-up commands.
class StartupCommandsBuilder {
public:
    using Commands = std::vector<std::unique_ptr<AppDelegateCommand>>;
    static Commands preLaunchCommands();
    static Commands launchCommands();
};

} // namespace vtt

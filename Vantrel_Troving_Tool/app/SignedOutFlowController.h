#pragma once

#include <QString>

namespace vtt {

// The flow of a signed-out user. The routines below work on the
// installation rather than on a sign-in and need no instance.
class SignedOutFlowController {
public:
    // Removes the local database, the output-format settings, the image
    // cache, the user defaults and the stored access token (each removal that
    // fails is skipped), then relaunches the application. No confirmation.
    static void onResetAllAppData();

    // Starts a script that waits for this process to end and then starts the
    // application again, and ends this process 0.2 s later. When the script
    // cannot be written, marked executable or started, the application ends
    // at once, without a relaunch.
    static void restartApp();

    // The relaunch script: waits while process `pid` exists, checking every
    // 0.1 s, then starts `executablePath` (quoted for the shell).
    static QString restartScript(qint64 pid, const QString &executablePath);
};

} // namespace vtt

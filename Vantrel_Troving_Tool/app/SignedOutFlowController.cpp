#include "app/SignedOutFlowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "platform/Application.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

// A text as one word for the shell: single quotes, with each single quote
// of the text closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void logRestartFailure(const QString &description)
{
    AppLogger::log(QStringLiteral("Error restarting app: ") + description, AppLogger::LIFECYCLE);
}

} // namespace

QString SignedOutFlowController::restartScript(qint64 pid, const QString &executablePath)
{
    const QStringList lines{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("# Wait for old process to exit"),
        QStringLiteral("while kill -0 %1 2>/dev/null; do").arg(pid),
        QStringLiteral("    sleep 0.1"),
        QStringLiteral("done"),
        QStringLiteral("# Launch new instance"),
        QStringLiteral("exec ") + shellQuoted(executablePath),
    };
    return lines.join(QLatin1Char('\n'));
}

void SignedOutFlowController::onResetAllAppData()
{
    const QString support = FileLocations::applicationSupportDirectory();
    const QString caches = FileLocations::cachesDirectory();
    if (!support.isEmpty()) {
        removeItem(support + QStringLiteral("/Database"));
        removeItem(support + QStringLiteral("/Preferences.plist"));
    }
    if (!caches.isEmpty())
        removeItem(caches + QStringLiteral("/Images"));
    // The user-defaults file goes through the defaults object, so that no
    // value it still holds is written back before the application ends.
    ApplicationController::userDefaults().removePersistentDomain();
    ApplicationControllerStorage::removeStoredAccessToken();
    restartApp();
}

void SignedOutFlowController::restartApp()
{
    const QString path = FileLocations::temporaryDirectory() + QStringLiteral("/restart-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".sh");
    const QString script = restartScript(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());

    if (const auto written = AtomicFile::write(path, script.toUtf8()); written.isFailure()) {
        logRestartFailure(written.error().description);
        Application::terminate();
        return;
    }
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                         | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
        logRestartFailure(QStringLiteral("The script could not be made executable."));
        Application::terminate();
        return;
    }
    QString error;
    if (!Application::launchDetached(QStringLiteral("/bin/bash"), {path}, &error)) {
        logRestartFailure(error);
        Application::terminate();
        return;
    }
    MainQueue::asyncAfter(0.2, [] { Application::terminate(); });
}

} // namespace vtt

#include "platform/RunningApplications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bundle.h"

namespace vtt::RunningApplications {

namespace {
ProcessTable &table()
{
    static ProcessTable instance;
    return instance;
}

std::vector<RunningApplication> sameExecutableProcesses()
{
    std::vector<RunningApplication> found;
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (executable.isEmpty())
        return found;
    const QByteArray display = qgetenv("DISPLAY");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        if (QFileInfo(dir + QStringLiteral("/exe")).canonicalFilePath() != executable)
            continue;
        QFile environment(dir + QStringLiteral("/environ"));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        if (displayInEnvironment(environment.readAll()) == display)
            found.push_back({pid});
    }
    return found;
}
} // namespace

std::vector<RunningApplication> withBundleIdentifier(const QString &bundleIdentifier)
{
    if (table().withBundleIdentifier)
        return table().withBundleIdentifier(bundleIdentifier);
    if (bundleIdentifier != Bundle::main().bundleIdentifier())
        return {};
    return sameExecutableProcesses();
}

RunningApplication current()
{
    return {QCoreApplication::applicationPid()};
}

bool forceTerminate(const RunningApplication &application)
{
    if (table().forceTerminate)
        return table().forceTerminate(application);
    if (application.processIdentifier <= 0 || application.processIdentifier == QCoreApplication::applicationPid())
        return false;
    return ::kill(pid_t(application.processIdentifier), SIGKILL) == 0;
}

QByteArray displayInEnvironment(const QByteArray &environment)
{
    for (const QByteArray &entry : environment.split('\0'))
        if (entry.startsWith("DISPLAY="))
            return entry.mid(8);
    return {};
}

void setProcessTable(ProcessTable replacement)
{
    table() = std::move(replacement);
}

} // namespace vtt::RunningApplications

/*
 * Walks /proc for processes of the same user, executable and display, reads their command lines,
 * kills them and polls until they have ended. A process is passed around as a bare pid, so a
 * result describes the moment of the call and may be out of date soon after. The lookup by bundle
 * identifier, the arguments, the kill and the running check first consult a replaceable table of
 * functions; othersOfThisExecutable() and current() go to the system directly.
 */
#include "platform/RunningApplications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bundle.h"
#include "platform/DesktopSession.h"

namespace vtt::RunningApplications {

namespace {
ProcessTable &table()
{
    static ProcessTable instance;
    return instance;
}

// The calling process can be in the result as well; othersOfThisExecutable() filters it out.
std::vector<RunningApplication> sameExecutableProcesses()
{
    std::vector<RunningApplication> found;
    // Read from the process itself: route commands ask before any
    // application object exists.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // An unreadable exe link also gives an empty path, so with an empty path here such processes
    // would compare equal to this one below.
    if (executable.isEmpty())
        return found;
    const QByteArray display = DesktopSession::normalizedDisplay(qgetenv("DISPLAY"));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        struct stat st {};
        // A process that ended after the listing fails the stat and is skipped.
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        if (QFileInfo(dir + QStringLiteral("/exe")).canonicalFilePath() != executable)
            continue;
        QFile environment(dir + QStringLiteral("/environ"));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        // environ shows the block the process was started with, not a DISPLAY it set later.
        if (DesktopSession::normalizedDisplay(displayInEnvironment(environment.readAll())) == display)
            found.push_back({pid});
    }
    return found;
}

// Whether the process still runs: it exists and is not a zombie.
bool processRuns(const RunningApplication &application)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(application.processIdentifier));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    // In "42 (a) b) Z 1" the last parenthesis is at index 8 and the state at 10, so the name's own
    // parenthesis does no harm. A line too short to hold a state counts as running, so
    // waitForExit() keeps waiting.
    return close < 0 || close + 2 >= line.size() || (line.at(close + 2) != 'Z' && line.at(close + 2) != 'X');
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

std::vector<RunningApplication> othersOfThisExecutable()
{
    std::vector<RunningApplication> others;
    const qint64 self = QCoreApplication::applicationPid();
    for (const RunningApplication &application : sameExecutableProcesses())
        if (application.processIdentifier != self)
            others.push_back(application);
    return others;
}

QStringList arguments(const RunningApplication &application)
{
    if (table().arguments)
        return table().arguments(application);
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(application.processIdentifier));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line = file.readAll();
    // Only the final terminator goes, so a last argument that is empty survives the split.
    if (line.endsWith('\0'))
        line.chop(1);
    QStringList list;
    for (const QByteArray &argument : line.split('\0'))
        list << QString::fromLocal8Bit(argument);
    // Splitting an empty array still yields one empty element, hence the check.
    return line.isEmpty() ? QStringList() : list;
}

RunningApplication current()
{
    return {QCoreApplication::applicationPid()};
}

bool forceTerminate(const RunningApplication &application)
{
    if (table().forceTerminate)
        return table().forceTerminate(application);
    // kill() takes zero and negative pids as process groups, so they are refused, as is this
    // process itself.
    if (application.processIdentifier <= 0 || application.processIdentifier == QCoreApplication::applicationPid())
        return false;
    return ::kill(pid_t(application.processIdentifier), SIGKILL) == 0;
}

bool waitForExit(const std::vector<RunningApplication> &applications, int timeoutMs)
{
    const auto runs = table().isRunning ? table().isRunning : processRuns;
    const QDeadlineTimer deadline(timeoutMs);
    // The processes are checked before the deadline, so a timeout of 0 still gets one look and an
    // empty list returns true at once.
    for (;;) {
        bool anyRuns = false;
        for (const RunningApplication &application : applications)
            anyRuns = anyRuns || runs(application);
        if (!anyRuns)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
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
    // Each function left empty falls back to the real lookup on its own.
    table() = std::move(replacement);
}

} // namespace vtt::RunningApplications

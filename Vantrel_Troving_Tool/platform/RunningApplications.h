#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vtt {

// Other running instances of this application. On Linux an instance of a
// bundle identifier is a process of the same user running the same
// executable as this one on the same desktop (the same DISPLAY): an
// instance on another X server belongs to another session of the user and
// is left alone (":0" and ":0.0" name one display). There is one edition, so only the main bundle's identifier
// has instances.
struct RunningApplication {
    qint64 processIdentifier = 0;
    bool operator==(const RunningApplication &) const = default;
};

namespace RunningApplications {
std::vector<RunningApplication> withBundleIdentifier(const QString &bundleIdentifier);
RunningApplication current();
// The other processes of this executable on this desktop, without asking
// the bundle (usable before the application object exists).
std::vector<RunningApplication> othersOfThisExecutable();
// The process's command line, the program first; empty when it cannot be read.
QStringList arguments(const RunningApplication &application);
// Ends the process at once (SIGKILL); whether the signal was delivered.
bool forceTerminate(const RunningApplication &application);
// Waits, at most the time given, until none of the processes runs any more
// (a process that has exited but is not yet reaped counts as ended); true
// when all of them ended in time.
bool waitForExit(const std::vector<RunningApplication> &applications, int timeoutMs);

// Tests stand in for the process table.
struct ProcessTable {
    std::function<std::vector<RunningApplication>(const QString &)> withBundleIdentifier;
    std::function<bool(const RunningApplication &)> forceTerminate;
    std::function<bool(const RunningApplication &)> isRunning;
    std::function<QStringList(const RunningApplication &)> arguments;
};
void setProcessTable(ProcessTable table); // empty restores the real one

// The value of DISPLAY in a process environment block as /proc/<pid>/environ
// holds it (NUL-separated "NAME=value" entries); empty when it is unset.
QByteArray displayInEnvironment(const QByteArray &environment);
} // namespace RunningApplications

} // namespace vtt

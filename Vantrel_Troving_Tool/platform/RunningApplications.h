#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace vtt {

// Other running instances of this application. On Linux an instance of a
// bundle identifier is a process of the same user running the same
// executable as this one (there is one edition, so only the main bundle's
// identifier has instances).
struct RunningApplication {
    qint64 processIdentifier = 0;
    bool operator==(const RunningApplication &) const = default;
};

namespace RunningApplications {
std::vector<RunningApplication> withBundleIdentifier(const QString &bundleIdentifier);
RunningApplication current();
// Ends the process at once (SIGKILL); whether the signal was delivered.
bool forceTerminate(const RunningApplication &application);

// Tests stand in for the process table.
struct ProcessTable {
    std::function<std::vector<RunningApplication>(const QString &)> withBundleIdentifier;
    std::function<bool(const RunningApplication &)> forceTerminate;
};
void setProcessTable(ProcessTable table); // empty restores the real one
} // namespace RunningApplications

} // namespace vtt

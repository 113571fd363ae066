#pragma once

#include <QString>
#include <optional>

namespace vtt {

// Whether the application is the active one (one of its windows has the
// focus), and the notifications of its changes, posted on the default
// notification centre on the main thread with no object.
namespace ApplicationActivation {

inline const QString didBecomeActiveNotification = QStringLiteral("applicationDidBecomeActiveNotification");
inline const QString didResignActiveNotification = QStringLiteral("applicationDidResignActiveNotification");

bool isActive();
// Starts posting the notifications for the application's state changes
// (once; later calls do nothing). Call on the main thread once the
// application object exists.
void startPosting();
// Tests: fixes what isActive() answers and posts the matching notification;
// nullopt follows the application's real state again and posts nothing.
void setActiveForTesting(std::optional<bool> active);

} // namespace ApplicationActivation
} // namespace vtt

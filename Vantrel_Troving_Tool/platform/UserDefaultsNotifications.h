#pragma once

#include <QString>

namespace vtt {

class NotificationCenter;

// Posted after a value of a UserDefaults domain is set or removed, on the
// centre below (not the default centre, which announces the application's
// own events), with the domain as object (its address) and the key under
// "key" in the user info. Posted on the thread that changed it.
inline const QString userDefaultsDidChangeNotificationName = QStringLiteral("UserDefaultsDidChangeNotification");

// The centre of user-defaults changes; lives as long as the process.
NotificationCenter &userDefaultsChangeCenter();

} // namespace vtt

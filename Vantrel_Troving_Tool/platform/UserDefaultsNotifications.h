#pragma once

#include <QString>

namespace vtt {

// Posted on the default notification centre after a value of a UserDefaults
// domain is set or removed, with the domain as object (its address) and the
// key under "key" in the user info. Posted on the thread that changed it.
inline const QString userDefaultsDidChangeNotificationName = QStringLiteral("UserDefaultsDidChangeNotification");

} // namespace vtt

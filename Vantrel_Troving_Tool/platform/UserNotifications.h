#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace vtt {

// Notifications of the desktop (org.freedesktop.Notifications on the
// session bus). Without a session bus the notification is only logged, as
// is a delivery that nobody answered. Tests replace the deliverer. Main
// thread only.
struct UserNotification {
    QString title;
    QString subtitle;
    std::optional<QString> informativeText;
    // An image of the bundle's images, by name; empty for none.
    QString imageName;
};

namespace UserNotifications {
// Hands the notification to the desktop; false when there is none.
bool deliver(const UserNotification &notification);
// Replaces the desktop (an empty function restores it).
void setDeliverer(std::function<bool(const UserNotification &)> deliverer);
} // namespace UserNotifications

} // namespace vtt

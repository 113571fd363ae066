#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

#include "platform/HotKeyCenter.h"

#include "platform/UserNotifications.h"

namespace vtt {

// The notice of a desktop without a status area: why the application opens
// as an ordinary window, how to get that window back, and how the shortcuts
// work on this session (the hot keys, the desktop's shortcuts, or the route
// commands to bind by hand, and where). Main thread only.
namespace StatusAreaNotice {

inline const QString summary = QStringLiteral("No status area on this desktop");

// The notice's text for the shortcuts as they stand and the desktop named
// by XDG_CURRENT_DESKTOP.
QString body(const DesktopShortcuts &shortcuts, QStringView currentDesktop);

// Shows it as a desktop notification where a notification server takes
// it, otherwise as an ordinary window; either keeps out of the selection
// overlay's way (the notification is withdrawn while the overlay is up and
// listed again, quiet, after it). `shown` is told which (true: the
// notification).
void show(const QString &text, const std::shared_ptr<UserNotifying> &notifier,
          std::function<void(bool asNotification)> shown = {});

} // namespace StatusAreaNotice
} // namespace vtt

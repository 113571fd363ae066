#pragma once

#include "platform/EventMonitor.h"

class QAction;

namespace vtt {

// Makes an action's shortcut work from every window of the application
// while one of them has the keyboard, also while the menu the action sits
// in is closed (a menu's own shortcuts work only while it is open). The
// press triggers the action itself, so it does exactly what choosing the
// entry does; a disabled action, or one whose shortcut does not match,
// lets the press go on. Keys a window monitors for itself (a shortcut being
// recorded) reach that window first. Main thread only; it ends with this
// object or with the action.
class ApplicationShortcut {
public:
    explicit ApplicationShortcut(QAction *action);
    ~ApplicationShortcut();
    ApplicationShortcut(const ApplicationShortcut &) = delete;
    ApplicationShortcut &operator=(const ApplicationShortcut &) = delete;

private:
    EventMonitor::Token m_token;
};

} // namespace vtt

#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QKeyEvent;

namespace vtt {

// Application-local event monitors: a handler sees matching events of the
// application before they reach the widget they are meant for, and decides
// whether they go on. Main thread only.
class EventMonitor {
public:
    using Token = std::uint64_t;
    // Returns the event to pass on (usually the one given) or null to swallow
    // it. A different event returned is delivered in place of the original.
    using KeyDownHandler = std::function<QKeyEvent *(QKeyEvent *)>;

    EventMonitor() = delete;

    // Monitors the key presses that arrive at the window of `view` (whatever
    // widget of it has the focus); presses in other windows are left alone.
    // Monitors run in the order they were added until one swallows the key.
    static Token addLocalKeyDownMonitor(QWidget *view, KeyDownHandler handler);
    // Monitors the key presses that arrive at any window of the application.
    // They run after the monitors of that window, so a window that takes
    // keys for itself (a shortcut being recorded) sees them first.
    static Token addApplicationKeyDownMonitor(KeyDownHandler handler);
    static void removeMonitor(Token token);
    static std::size_t monitorCount();
};

} // namespace vtt

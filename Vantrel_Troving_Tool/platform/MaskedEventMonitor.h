#pragma once

#include <QEvent>
#include <QPoint>
#include <cstdint>
#include <functional>

namespace vtt {

// Application-local monitors of several event kinds at once (the key-down
// monitors of single windows are EventMonitor's). Events are taken where the
// window system hands them to a window, so each is seen once, before the
// window passes it to its widgets. Main thread only.
class MaskedEventMonitor {
public:
    using Token = std::uint64_t;

    // Event kinds by number, for masks of several kinds.
    enum EventType : int {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        leftMouseDragged = 6,
        rightMouseDragged = 7,
        mouseEntered = 8,
        mouseExited = 9,
        keyDown = 10,
        keyUp = 11,
    };
    using EventTypeMask = std::uint64_t;
    static constexpr EventTypeMask maskFor(EventType type) { return EventTypeMask(1) << type; }
    // The kind of a Qt event; 0 for events of no kind above.
    static int eventType(const QEvent *event);

    // Returns the event to pass on, or null to swallow it. A different event
    // returned is delivered in place of the original.
    using Handler = std::function<QEvent *(QEvent *)>;

    MaskedEventMonitor() = delete;
    static Token addLocalMonitor(EventTypeMask mask, Handler handler);
    static void removeLocalMonitor(Token token);
    static std::size_t localMonitorCount();

    // Monitors of the mouse buttons pressed and released in other
    // applications (left and right, down and up; other kinds in the mask are
    // never reported). On X11 they come from the display's raw input events,
    // read on a connection of their own that is open while a global monitor
    // exists; a press over one of this application's windows is not
    // reported. Without an X display the monitors exist but are never called.
    struct GlobalEvent {
        EventType type;
        QPoint globalPosition; // logical pixels
    };
    using GlobalHandler = std::function<void(const GlobalEvent *)>;
    static Token addGlobalMonitor(EventTypeMask mask, GlobalHandler handler);
    static void removeGlobalMonitor(Token token);
    static std::size_t globalMonitorCount();
    // Whether global monitors receive events in this process (an X display).
    static bool globalEventsAvailable();
    // How many button presses of the display were read so far, those over
    // our own windows included (lets a test wait until one was seen).
    static std::uint64_t globalPressesRead();
};

} // namespace vtt

#pragma once

#include <optional>

#include "foundation/AppLogger.h"
#include "platform/MaskedEventMonitor.h"

namespace vtt {

// A monitor of mouse presses in other applications that can be started and
// stopped again; the flows close their popover with it when the user clicks
// anywhere outside the application. Main thread only.
class GlobalEventMonitor {
public:
    using Handler = MaskedEventMonitor::GlobalHandler;

    GlobalEventMonitor(MaskedEventMonitor::EventTypeMask mask, Handler handler)
        : mask(mask), handler(std::move(handler))
    {
    }
    ~GlobalEventMonitor() { stop(); }
    GlobalEventMonitor(const GlobalEventMonitor &) = delete;
    GlobalEventMonitor &operator=(const GlobalEventMonitor &) = delete;

    // Replaces a monitor already running by a new one.
    void start()
    {
        stop();
        AppLogger::log(QStringLiteral("Start EVENT MONITOR"), AppLogger::LIFECYCLE);
        monitor = MaskedEventMonitor::addGlobalMonitor(mask, handler);
    }
    void stop()
    {
        if (!monitor)
            return;
        AppLogger::log(QStringLiteral("Stop EVENT MONITOR"), AppLogger::LIFECYCLE);
        MaskedEventMonitor::removeGlobalMonitor(*monitor);
        monitor.reset();
    }
    bool isRunning() const { return monitor.has_value(); }

    // Left and right mouse down: the mask both flows use.
    static constexpr MaskedEventMonitor::EventTypeMask mouseDownMask =
        MaskedEventMonitor::maskFor(MaskedEventMonitor::leftMouseDown) |
        MaskedEventMonitor::maskFor(MaskedEventMonitor::rightMouseDown);

    std::optional<MaskedEventMonitor::Token> monitor;
    const MaskedEventMonitor::EventTypeMask mask;
    const Handler handler;
};

} // namespace vtt

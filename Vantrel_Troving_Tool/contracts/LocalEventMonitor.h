#pragma once

#include <optional>

#include "foundation/AppLogger.h"
#include "platform/MaskedEventMonitor.h"

namespace vtt {

// An application-local event monitor that can be started and stopped again:
// `mask` selects the event kinds, `handler` sees each one and returns the
// event to pass on, or null to swallow it. Main thread only.
class LocalEventMonitor {
public:
    LocalEventMonitor(MaskedEventMonitor::EventTypeMask mask, MaskedEventMonitor::Handler handler)
        : mask(mask), handler(std::move(handler))
    {
    }
    ~LocalEventMonitor()
    {
        stop();
        AppLogger::log(QStringLiteral("deinit local monitor"), AppLogger::EVENTS);
    }
    LocalEventMonitor(const LocalEventMonitor &) = delete;
    LocalEventMonitor &operator=(const LocalEventMonitor &) = delete;

    // Replaces a monitor already running by a new one.
    void start()
    {
        stop();
        monitor = MaskedEventMonitor::addLocalMonitor(mask, handler);
    }
    void stop()
    {
        if (!monitor)
            return;
        MaskedEventMonitor::removeLocalMonitor(*monitor);
        monitor.reset();
    }
    bool isRunning() const { return monitor.has_value(); }

    std::optional<MaskedEventMonitor::Token> monitor;
    const MaskedEventMonitor::EventTypeMask mask;
    const MaskedEventMonitor::Handler handler;
};

} // namespace vtt

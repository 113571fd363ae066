/*
 * Creates the shared facade and flushes the scheduled events. A flush marks each waiting event as
 * in flight and sends it through the service for its type; the completion then finishes it in the
 * store or leaves it scheduled for another flush. The in-flight list prevents a second request for
 * an event that is still waiting for its answer.
 */
#include "analytics/VantrelAnalytics.h"

#include <algorithm>
#include <mutex>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"

namespace vtt {

namespace {

std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VantrelAnalytics> &sharedInstance()
{
    static std::shared_ptr<VantrelAnalytics> instance;
    return instance;
}

} // namespace

std::shared_ptr<VantrelAnalytics> VantrelAnalytics::shared()
{
    const std::lock_guard lock(sharedMutex());
    auto &instance = sharedInstance();
    // Creation happens under the lock, so two threads asking at once get the same instance.
    if (!instance) {
        APIClient &client = APIClient::shared();
        instance = std::make_shared<VantrelAnalytics>(
            std::make_shared<AppUnathorizedEventsApiService>(client.anonymousSession()),
            std::make_shared<AppLogsApiService>(client.authenticatedSession()),
            std::make_shared<PlistFileBasedEventStore>());
    }
    return instance;
}

void VantrelAnalytics::setShared(std::shared_ptr<VantrelAnalytics> analytics)
{
    const std::lock_guard lock(sharedMutex());
    sharedInstance() = std::move(analytics);
}

VantrelAnalytics::VantrelAnalytics(std::shared_ptr<AppUnathorizedEventsApiServicing> eventsApiService,
                                   std::shared_ptr<AppLogsApiServicing> logsApiService,
                                   std::shared_ptr<EventStore> store)
    : m_eventsApiService(std::move(eventsApiService))
    , m_logsApiService(std::move(logsApiService))
    , m_store(std::move(store))
{
}

void VantrelAnalytics::sendScheduledEvents()
{
    const QList<VantrelEventv2> scheduled = ApplicationController::scheduledEvents<VantrelEventv2>();
    for (const VantrelEventv2 &record : scheduled) {
        const VantrelEvent event(record);
        // Read again for each record, so events marked earlier in this loop are taken into
        // account.
        const QList<VantrelEvent> inFlight = processingEvents();
        const bool isInFlight = std::any_of(inFlight.begin(), inFlight.end(),
                                            [&](const VantrelEvent &e) { return e.isSameEvent(event); });
        if (isInFlight)
            continue;
        // The event is marked before it is sent, so a completion that runs at once finds it in the
        // list to remove.
        QList<VantrelEvent> updated = inFlight;
        updated.append(event);
        setProcessingEvents(std::move(updated));
        send(event);
    }
}

void VantrelAnalytics::send(const VantrelEvent &event)
{
    // A pending request does not keep the facade alive; if it is gone, the event stays in the
    // persistent queue.
    const std::weak_ptr<VantrelAnalytics> weakSelf = weak_from_this();
    auto completion = [weakSelf, event](const std::optional<ApiError> &error) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (!error) {
            if (AppLogger::isEnabled(AppLogger::EVENTS))
                AppLogger::log(QStringLiteral("Did send event : ") + event.description(), AppLogger::EVENTS);
            // Finishing comes before the in-flight mark is removed; the other way round, the event
            // would briefly look unsent.
            self->store().finishEvent(event);
        }
        // The list is fetched afresh, since other events may have joined or left while the request
        // ran.
        QList<VantrelEvent> remaining = self->processingEvents();
        remaining.removeIf([&](const VantrelEvent &e) { return e.isSameEvent(event); });
        self->setProcessingEvents(std::move(remaining));
    };
    if (isAccountLifecycle(event.type()))
        m_eventsApiService->send(event, std::move(completion));
    else
        m_logsApiService->send(event, std::move(completion));
}

} // namespace vtt

#pragma once

#include <QStringList>
#include <memory>

#include "analytics/VantrelAnalytics.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"

namespace vtt::test {

// Empties both analytics lists of the process's user defaults.
inline void clearEventQueue()
{
    UserDefaults::standard().removeObject(DefaultsKey::scheduledEventsKey);
    UserDefaults::standard().removeObject(DefaultsKey::finishedEventsKey);
    UserDefaults::standard().synchronize();
}

// Services that accept every event at once and keep it (or not).
struct AcceptingAnalyticsServices final : AppUnathorizedEventsApiServicing, AppLogsApiServicing {
    explicit AcceptingAnalyticsServices(bool keep = true) : keep(keep) {}
    void send(const VantrelEvent &event, AnalyticsSendCompletion completion) override
    {
        if (keep)
            events.append(event);
        if (completion)
            completion(std::nullopt);
    }
    const bool keep;
    QList<VantrelEvent> events;
};

// The shared analytics of a test process (TestMain installs it): events are
// accepted and dropped, so no test sends one to the real service, and no
// failed send retries on the timers of a later test.
inline std::shared_ptr<VantrelAnalytics> makeQuietAnalytics()
{
    auto services = std::make_shared<AcceptingAnalyticsServices>(false);
    return std::make_shared<VantrelAnalytics>(services, services, std::make_shared<PlistFileBasedEventStore>());
}

// Puts an analytics facade in place of the shared one for its lifetime whose
// services record every event and accept it at once, so nothing leaves the
// process; the shared one comes back afterwards. The analytics queue of the
// user defaults is emptied before and after.
class ScopedRecordingAnalytics {
public:
    ScopedRecordingAnalytics()
    {
        clearEventQueue();
        VantrelAnalytics::setShared(analytics);
    }
    ~ScopedRecordingAnalytics()
    {
        VantrelAnalytics::setShared(m_previous);
        clearEventQueue();
    }
    ScopedRecordingAnalytics(const ScopedRecordingAnalytics &) = delete;
    ScopedRecordingAnalytics &operator=(const ScopedRecordingAnalytics &) = delete;

    // Every event sent, in order.
    const QList<VantrelEvent> &events() const { return m_recorder->events; }
    // The texts of the log-message events.
    QStringList messages() const
    {
        QStringList texts;
        for (const VantrelEvent &event : m_recorder->events)
            if (event.type() == VantrelEventType::customMessage)
                texts.append(event.value(MetadataKey::dataMessage).value_or(QString()));
        return texts;
    }

private:
    const std::shared_ptr<VantrelAnalytics> m_previous = VantrelAnalytics::shared();
    std::shared_ptr<AcceptingAnalyticsServices> m_recorder = std::make_shared<AcceptingAnalyticsServices>();

public:
    const std::shared_ptr<VantrelAnalytics> analytics =
        std::make_shared<VantrelAnalytics>(m_recorder, m_recorder, std::make_shared<PlistFileBasedEventStore>());
};

} // namespace vtt::test

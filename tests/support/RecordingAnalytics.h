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

// Puts an analytics facade in place of the shared one for its lifetime whose
// services record every event and accept it at once, so nothing leaves the
// process. The analytics queue of the user defaults is emptied before and
// after.
class ScopedRecordingAnalytics {
public:
    ScopedRecordingAnalytics()
    {
        clearEventQueue();
        VantrelAnalytics::setShared(analytics);
    }
    ~ScopedRecordingAnalytics()
    {
        VantrelAnalytics::setShared(nullptr);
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
    struct Recorder final : AppUnathorizedEventsApiServicing, AppLogsApiServicing {
        void send(const VantrelEvent &event, AnalyticsSendCompletion completion) override
        {
            events.append(event);
            if (completion)
                completion(std::nullopt);
        }
        QList<VantrelEvent> events;
    };

    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();

public:
    const std::shared_ptr<VantrelAnalytics> analytics =
        std::make_shared<VantrelAnalytics>(m_recorder, m_recorder, std::make_shared<PlistFileBasedEventStore>());
};

} // namespace vtt::test

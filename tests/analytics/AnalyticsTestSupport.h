/*
 * Helpers that build events with fixed field values, read the scheduled and finished lists back
 * through ApplicationController, and write raw JSON under a defaults key. The recording service
 * never completes a send by itself, so the test decides when, and with which result, the facade
 * carries on.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include "analytics/AnalyticsApiServices.h"
#include "analytics/VantrelEvent.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "support/RecordingAnalytics.h"

namespace vtt::test {

inline VantrelEventv2 makeEvent(VantrelEventType type, EventMetadata metadata = {}, QString uid = {})
{
    static int counter = 0;
    VantrelEventv2 event;
    // Without a uid the event gets the next number of a process-wide counter, UID-1, UID-2 and so
    // on. Which number a test sees depends on what ran before it.
    event.uid = uid.isEmpty() ? QStringLiteral("UID-%1").arg(++counter) : uid;
    event.appId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.type = type;
    event.platform = QStringLiteral("mac");
    event.platformVersion = QStringLiteral("6.1.0");
    event.version = QStringLiteral("2.9.1(412)");
    event.metadata = std::move(metadata);
    return event;
}

// Both services in one: records each event and keeps its completion for
// the test to run.
struct HeldAnalyticsService final : AppLogsApiServicing, AppUnathorizedEventsApiServicing {
    void send(const VantrelEvent &event, AnalyticsSendCompletion completion) override
    {
        sent.append(event.uid());
        events.append(event);
        completions.append(std::move(completion));
    }
    QStringList sent;
    QList<VantrelEvent> events;
    QList<AnalyticsSendCompletion> completions;
};

inline QList<VantrelEventv2> scheduledEvents() { return ApplicationController::scheduledEvents<VantrelEventv2>(); }
inline QList<VantrelEventv2> finishedEvents() { return ApplicationController::finishedEvents<VantrelEventv2>(); }

inline void storeRaw(QLatin1StringView key, const QByteArray &json)
{
    UserDefaults::standard().setData(key, json);
    UserDefaults::standard().synchronize();
}

inline QJsonObject objectOf(const std::string &json)
{
    // Text that is not a JSON object yields an empty object, so a malformed body shows up as
    // missing keys.
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

} // namespace vtt::test

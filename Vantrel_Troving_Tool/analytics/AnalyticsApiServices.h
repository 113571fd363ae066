#pragma once

#include <QJsonObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "analytics/VantrelEvent.h"
#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"

namespace vtt {

// Runs on the main queue: no error when the service accepted the event.
using AnalyticsSendCompletion = std::function<void(const std::optional<ApiError> &error)>;

// Sends the account-lifecycle events (install, first sign-up, first sign-in).
class AppUnathorizedEventsApiServicing {
public:
    virtual ~AppUnathorizedEventsApiServicing() = default;
    virtual void send(const VantrelEvent &event, AnalyticsSendCompletion completion) = 0;
};

// Sends every other event as a log entry.
class AppLogsApiServicing {
public:
    virtual ~AppLogsApiServicing() = default;
    virtual void send(const VantrelEvent &event, AnalyticsSendCompletion completion) = 0;
};

// POST <ServerBaseURL>/v1/events with a JSON body and no token.
class AppUnathorizedEventsApiService : public AppUnathorizedEventsApiServicing {
public:
    // The session must outlive the service; it should add no token.
    explicit AppUnathorizedEventsApiService(HttpSession &session) : m_session(session) {}

    // The request started last.
    std::shared_ptr<HttpTask> request() const { return m_request; }
    HttpSession &session() const { return m_session; }

    void send(const VantrelEvent &event, AnalyticsSendCompletion completion) override;

    // {"app_id", "name", "platform", ["platform_version"], "version",
    // ["metadata"]}: the platform version is left out when there is none,
    // the metadata when it is empty; the uid is never sent.
    static QJsonObject body(const VantrelEvent &event);

private:
    HttpSession &m_session;
    std::shared_ptr<HttpTask> m_request;
};

// POST <ServerBaseURL>/v1/logs with {"logs": [entry]}, the bearer token and
// the event's version in the User-Agent.
class AppLogsApiService : public AppLogsApiServicing {
public:
    explicit AppLogsApiService(HttpSession &session) : m_session(session) {}

    // Stays empty: log requests are not kept.
    std::shared_ptr<HttpTask> request() const { return m_request; }
    HttpSession &session() const { return m_session; }

    void send(const VantrelEvent &event, AnalyticsSendCompletion completion) override;

    // The body by type code; none for the account-lifecycle types.
    static std::optional<QJsonObject> parameters(const VantrelEvent &event);
    // Exactly "Authorization" ("Bearer " and the current session's token;
    // "Bearer " alone without a session or when the address may not carry
    // the token) and "User-Agent" ("Vantrel Trov MacOS App v" and the
    // event's version).
    static HttpHeaders headers(const VantrelEvent &event, const QUrl &url);

    // The log entries, one per kind of event.
    static QJsonObject basicPayload(const VantrelEvent &event);
    static QJsonObject createTrovPayload(const VantrelEvent &event);
    static QJsonObject installNewAppVersionPayload(const VantrelEvent &event);
    static QJsonObject upgradePromptActionPayload(const VantrelEvent &event);
    static QJsonObject copyToClipboardPayload(const VantrelEvent &event);
    static QJsonObject customMessagePayload(const VantrelEvent &event);
    static QJsonObject pdfUploadTimeoutPayload(const VantrelEvent &event);
    static QJsonObject trovSyncFailurePayload(const VantrelEvent &event);

private:
    HttpSession &m_session;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt

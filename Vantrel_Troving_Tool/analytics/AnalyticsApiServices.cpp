/*
 * Turns analytics events into HTTP posts and reports the outcome to a completion on the main
 * queue. Both send methods follow the same path: build the body from the event, start the request
 * on the session given at construction, map a failed response to an ApiError and hand over either
 * that error or nothing. The first service posts the event's common fields together with its
 * metadata, while the second picks the shape of a log entry by event type and adds its own
 * headers. Neither response callback touches the service object; what it needs is captured by
 * value.
 */
#include "analytics/AnalyticsApiServices.h"

#include <QJsonArray>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ResponseParsers.h"
#include "foundation/UserSession.h"
#include "platform/MainQueue.h"

namespace vtt {

namespace {

// A missing key becomes empty text, so a field filled through this helper stays in the JSON
// instead of dropping out.
QString text(const VantrelEvent &event, MetadataKey key)
{
    return event.value(key).value_or(QString());
}

// The fallback is 0, so a 0 in a sent entry can mean a measured zero as well as a value that was
// never recorded.
qint64 integer(const VantrelEvent &event, MetadataKey key)
{
    return event.intValue(key, 0);
}

// The entry with "timestamp", "event" and, when given, "data".
QJsonObject entry(const VantrelEvent &event, const std::optional<QJsonObject> &data = std::nullopt)
{
    QJsonObject object{
        {QStringLiteral("timestamp"), integer(event, MetadataKey::timestamp)},
        {QStringLiteral("event"), name(event.type())},
    };
    if (data)
        object.insert(QStringLiteral("data"), *data);
    return object;
}

// Status and size only: a response body never goes into a log line.
QString describeResponse(const HttpDataResponse &response)
{
    // Without a response there is no status to print. With one, a status of 500 and a body of 12
    // bytes read "status 500, 12 bytes".
    if (!response.response)
        return QStringLiteral("none");
    return QStringLiteral("status %1, %2 bytes").arg(response.response->statusCode).arg(response.data.size());
}

} // namespace

// --- /v1/events

QJsonObject AppUnathorizedEventsApiService::body(const VantrelEvent &event)
{
    QJsonObject object{
        {QStringLiteral("app_id"), event.appId()},
        {QStringLiteral("name"), name(event.type())},
        {QStringLiteral("platform"), event.platform()},
        {QStringLiteral("version"), event.version()},
    };
    if (const auto platformVersion = event.platformVersion())
        object.insert(QStringLiteral("platform_version"), *platformVersion);
    // The whole metadata map goes out here, whereas the log entries pick their keys by event type.
    if (!event.metadata().isEmpty())
        object.insert(QStringLiteral("metadata"), metadataJson(event.metadata()));
    return object;
}

// Each call replaces m_request, so when several events are flushed in a row only the last one's
// task can be reached through request().
void AppUnathorizedEventsApiService::send(const VantrelEvent &event, AnalyticsSendCompletion completion)
{
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/events")));
    request.setJsonBody(body(event));
    const QString eventName = name(event.type());
    // The callback keeps the event's name rather than the event, as the name is all the log line
    // needs.
    m_request = m_session.request(std::move(request), [eventName, completion = std::move(completion)](
                                                          const HttpDataResponse &response) {
        std::optional<ApiError> error;
        if (!response.isSuccess())
            error = APIClient::mapError(response);
        // The error is worked out before the hop, so the response need not outlive the callback;
        // the log line and the completion then run together on the main queue. The completion
        // updates the event store and the in-flight list, which belong to the main thread.
        MainQueue::async([eventName, error, completion] {
            AppLogger::log(QStringLiteral("did send event ") + eventName + QStringLiteral(" - error ") +
                               (error ? localizedDescription(*error) : QStringLiteral("nil")) + QLatin1Char('.'),
                           AppLogger::EVENTS);
            if (completion)
                completion(error);
        });
    });
}

// --- /v1/logs

HttpHeaders AppLogsApiService::headers(const VantrelEvent &event, const QUrl &url)
{
    // The header is present even without a token. Both conditions must hold before the token is
    // added: a session exists, and the target address is one that may carry it.
    QByteArray authorization = QByteArrayLiteral("Bearer ");
    if (const auto token = UserSession::currentToken(); token && AuthInterceptor::mayCarryToken(url))
        authorization += token->toUtf8();
    // The version comes from the event and not from the running app, so an event queued before an
    // update still reports the version that produced it.
    return HttpHeaders{
        {QByteArrayLiteral("Authorization"), authorization},
        {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vantrel Trov MacOS App v") + event.version().toUtf8()},
    };
}

// Chooses the entry builder by type and wraps its single result in the "logs" array. The switch
// has no default: a type without a case would leave logEntry empty and go out as {"logs": [{}]},
// so a new type needs its own case here.
std::optional<QJsonObject> AppLogsApiService::parameters(const VantrelEvent &event)
{
    QJsonObject logEntry;
    switch (event.type()) {
    case VantrelEventType::install:
    case VantrelEventType::initialSignup:
    case VantrelEventType::initialLogin:
        // These types go to the events service. If one is passed to this service anyway, send()
        // posts it without a body.
        return std::nullopt;
    case VantrelEventType::appStart:
    case VantrelEventType::checkNewAppVersion:
    case VantrelEventType::foundNewAppVersion:
    case VantrelEventType::upgradePrompt:
    case VantrelEventType::logout:
        logEntry = basicPayload(event);
        break;
    case VantrelEventType::createTrov: logEntry = createTrovPayload(event); break;
    case VantrelEventType::installNewAppVersion: logEntry = installNewAppVersionPayload(event); break;
    case VantrelEventType::upgradePromptAction: logEntry = upgradePromptActionPayload(event); break;
    case VantrelEventType::copyToClipboard: logEntry = copyToClipboardPayload(event); break;
    case VantrelEventType::customMessage: logEntry = customMessagePayload(event); break;
    case VantrelEventType::pdfUploadTimeout: logEntry = pdfUploadTimeoutPayload(event); break;
    case VantrelEventType::trovSyncFailure: logEntry = trovSyncFailurePayload(event); break;
    }
    return QJsonObject{{QStringLiteral("logs"), QJsonArray{logEntry}}};
}

QJsonObject AppLogsApiService::basicPayload(const VantrelEvent &event)
{
    return entry(event);
}

// The identifiers and the status go under "data", while the timings form a separate "time_ms"
// object beside it, at the top level of the entry. It is therefore inserted after entry() has
// built the rest.
QJsonObject AppLogsApiService::createTrovPayload(const VantrelEvent &event)
{
    QJsonObject object = entry(event, QJsonObject{
                                          {QStringLiteral("request_id"), text(event, MetadataKey::dataRequestID)},
                                          {QStringLiteral("status_code"), integer(event, MetadataKey::dataStatusCode)},
                                          {QStringLiteral("trov_id"), text(event, MetadataKey::dataTrovID)},
                                          {QStringLiteral("input_type"), text(event, MetadataKey::dataInputType)},
                                      });
    object.insert(QStringLiteral("time_ms"),
                  QJsonObject{
                      {QStringLiteral("server_read_request_body"),
                       integer(event, MetadataKey::timeMsServerReadRequestBody)},
                      {QStringLiteral("server_ocr_api_response"),
                       integer(event, MetadataKey::timeMsServerOcrApiResponse)},
                      {QStringLiteral("trov_api_response"), integer(event, MetadataKey::timeMsTrovApiResponse)},
                      {QStringLiteral("rendering"), integer(event, MetadataKey::timeMsRendering)},
                  });
    return object;
}

QJsonObject AppLogsApiService::installNewAppVersionPayload(const VantrelEvent &event)
{
    // The prefix is added to the fallback as well: "2.1" is sent as "v2.1", and an event without
    // the key as "vunspecified".
    const QString version = event.value(MetadataKey::dataNewAppVersion).value_or(QStringLiteral("unspecified"));
    return entry(event, QJsonObject{{QStringLiteral("new_app_version"), QLatin1Char('v') + version}});
}

QJsonObject AppLogsApiService::upgradePromptActionPayload(const VantrelEvent &event)
{
    return entry(event, QJsonObject{{QStringLiteral("button_id"), text(event, MetadataKey::dataButtonId)}});
}

// The delimiter decides the shape. With one, both keys are sent and a missing format reads
// "unknown"; without one, only "format" is sent and a missing format is JSON null. The tracking
// side stores a delimiter just for LaTeX-like formats.
QJsonObject AppLogsApiService::copyToClipboardPayload(const VantrelEvent &event)
{
    const auto format = event.value(MetadataKey::dataFormat);
    if (const auto delimiter = event.value(MetadataKey::dataDelimiter)) {
        return entry(event, QJsonObject{
                                {QStringLiteral("format"), format.value_or(QStringLiteral("unknown"))},
                                {QStringLiteral("delimiter"), *delimiter},
                            });
    }
    return entry(event, QJsonObject{{QStringLiteral("format"), format ? QJsonValue(*format) : QJsonValue()}});
}

// Does not go through entry(), because this shape has no "event" key: the message and its level
// stand at the top level, and only the source is nested under "data".
QJsonObject AppLogsApiService::customMessagePayload(const VantrelEvent &event)
{
    return QJsonObject{
        {QStringLiteral("timestamp"), integer(event, MetadataKey::timestamp)},
        {QStringLiteral("message"), text(event, MetadataKey::dataMessage)},
        {QStringLiteral("level"), text(event, MetadataKey::dataLevel)},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("source_object"), text(event, MetadataKey::dataSourceObject)}}},
    };
}

// The numbers were stored as decimal text in the metadata and become JSON numbers again here, so
// an attempt stored as "2" is sent as 2.
QJsonObject AppLogsApiService::pdfUploadTimeoutPayload(const VantrelEvent &event)
{
    return entry(event, QJsonObject{
                            {QStringLiteral("kind"), text(event, MetadataKey::dataKind)},
                            {QStringLiteral("file_size_bytes"), integer(event, MetadataKey::dataFileSizeBytes)},
                            {QStringLiteral("elapsed_ms"), integer(event, MetadataKey::dataElapsedMs)},
                            {QStringLiteral("error_code"), integer(event, MetadataKey::dataErrorCode)},
                            {QStringLiteral("attempt"), integer(event, MetadataKey::dataAttempt)},
                        });
}

// All four values are sent as text; an absent one is an empty string, so the entry keeps the same
// keys for every failure.
QJsonObject AppLogsApiService::trovSyncFailurePayload(const VantrelEvent &event)
{
    return entry(event, QJsonObject{
                            {QStringLiteral("kind"), text(event, MetadataKey::dataKind)},
                            {QStringLiteral("trov_id"), text(event, MetadataKey::dataTrovID)},
                            {QStringLiteral("error_type"), text(event, MetadataKey::dataErrorType)},
                            {QStringLiteral("disposition"), text(event, MetadataKey::dataDisposition)},
                        });
}

void AppLogsApiService::send(const VantrelEvent &event, AnalyticsSendCompletion completion)
{
    // The address is built once because headers() also needs it, to decide whether the token may
    // go along.
    const QUrl url = serviceUrl(QStringLiteral("/v1/logs"));
    HttpRequest request(HttpMethod::Post, url, headers(event, url));
    if (const auto body = parameters(event))
        request.setJsonBody(*body);
    const QString eventName = name(event.type());
    // The returned task is dropped, which is why request() stays empty for this service.
    m_session.request(std::move(request), [eventName, completion = std::move(completion)](
                                              const HttpDataResponse &response) {
        std::optional<ApiError> error;
        if (!response.isSuccess()) {
            error = APIClient::mapError(response);
            // Logging happens straight in the response callback; only the completion is moved to
            // the main queue.
            AppLogger::log(QStringLiteral("failure send event ") + eventName + QStringLiteral(" : ") +
                               localizedDescription(*error) + QStringLiteral(" - response ") +
                               describeResponse(response) + QLatin1Char('.'),
                           AppLogger::EVENTS);
        } else if (!response.data.isEmpty()) {
            // There are two levels of optional: the outer one says whether the body could be
            // parsed, the inner one whether it held a message. An unreadable body only skips the
            // log line; the event still counts as sent, since error stays unset.
            if (const auto message = parseMessageResponse(response.data)) {
                AppLogger::log(QStringLiteral("did send event ") + eventName +
                                   QStringLiteral(" - response message: ") + message->value_or(QString()) +
                                   QLatin1Char('.'),
                               AppLogger::EVENTS);
            }
        }
        MainQueue::async([error, completion] {
            if (completion)
                completion(error);
        });
    });
}

} // namespace vtt

/*
 * Posts one feedback form as JSON over the anonymous session and reports the outcome on the main
 * queue. sendFeedback takes its payload from body and keeps the task in m_request; the session's
 * callback then hops through MainQueue to the static handleResponse, which logs the answer before
 * it calls the completion.
 */
#include "feedback/UnathorizedFeedbackService.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/JsonValues.h"
#include "foundation/ResponseDescription.h"
#include "platform/MainQueue.h"

namespace vtt {

namespace {

QByteArray jsonString(const QString &text)
{
    // QJsonDocument takes an array or an object at its top level, not a bare string, so the text
    // travels in a one-element array: ["hi"] is 6 bytes, and mid(1, 4) leaves "hi" with its quotes
    // and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString UnathorizedFeedbackService::responseDescription(const HttpDataResponse &response)
{
    // The namespace must be named: unqualified, the call would find this member and recurse.
    return vtt::responseDescription(response);
}

UnathorizedFeedbackService::UnathorizedFeedbackService(QString url, HttpSession &session)
    : apiUrl(std::move(url)), m_session(session)
{
}

UnathorizedFeedbackService &UnathorizedFeedbackService::shared()
{
    static UnathorizedFeedbackService service(AppSettings::selectedString(QString::fromLatin1(apiUrlSettingKey)),
                                              APIClient::shared().anonymousSession());
    return service;
}

QByteArray UnathorizedFeedbackService::body(const QString &email, const QString &text, const QString &name)
{
    // Joined by hand because QJsonObject sorts its keys and would put "body" first.
    return "{\"title\":" + jsonString(QStringLiteral("Feedback Form")) + ",\"return_email\":" + jsonString(email) +
           ",\"body\":" + jsonString(text) + ",\"name\":" + jsonString(name) + "}";
}

void UnathorizedFeedbackService::sendFeedback(const QString &email, const QString &text, const QString &name,
                                              Completion completion)
{
    HttpRequest request(HttpMethod::Post, QUrl(apiUrl));
    request.body = body(email, text, name);
    request.headers.set("Content-Type", "application/json");
    m_request = m_session.request(std::move(request), [completion](const HttpDataResponse &response) {
        MainQueue::async([completion, response] { handleResponse(response, completion); });
    });
}

void UnathorizedFeedbackService::handleResponse(const HttpDataResponse &response, const Completion &completion)
{
    AppLogger::log(QStringLiteral("Response: ") + responseDescription(response), AppLogger::MISC);
    if (!completion)
        return;
    if (response.failure) {
        completion(false, std::nullopt, APIClient::mapError(response));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = json::parseServiceJson(response.data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        completion(false, std::nullopt, std::nullopt);
        return;
    }
    // A 201 with a JSON object that gets this far reports false, yet still hands over the object.
    const bool ok = response.response && response.response->statusCode == 200;
    completion(ok, document.object(), std::nullopt);
}

} // namespace vtt

/*
 * Posts a text to the search endpoint and hands back the text found or a mapped error. One search
 * is tracked at a time in m_request: search cancels the previous task, stores the new one, and its
 * handler posts the outcome to the main queue.
 */
#include "capture/TrovSearchApiService.h"

#include <QJsonObject>

#include "foundation/APIClient.h"
#include "foundation/ResponseParsers.h"
#include "platform/MainQueue.h"

namespace vtt {

TrovSearchApiService::TrovSearchApiService(HttpSession *session, QObject *parent)
    : QObject(parent), m_session(session ? session : &APIClient::shared().authenticatedSession())
{
}

void TrovSearchApiService::search(const QString &text, SearchCompletion completion)
{
    if (m_request)
        m_request->cancel();
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/search")));
    request.setJsonBody(QJsonObject{{QStringLiteral("text"), text}});
    // Captures only the completion, not the service, so handling an answer does not depend on this
    // object still existing.
    m_request = m_session->request(std::move(request), [completion](const HttpDataResponse &response) {
        std::optional<QString> found;
        std::optional<ApiError> error;
        if (!response.isSuccess())
            error = APIClient::mapError(response);
        else if (const auto vmd = parseVmdResponse(response.data))
            found = *vmd; // an answer without a "vmd" text gives neither text nor error
        // The results are captured by value because the locals are gone by the time the main queue
        // runs this; an empty completion is allowed and skipped.
        MainQueue::async([completion, found, error] {
            if (completion)
                completion(found, error);
        });
    });
}

} // namespace vtt

/*
 * Posts a LaTeX text to the solve endpoint and delivers the solution or a mapped error.
 * TrovSolveApiService::solve keeps a single tracked task, cancelling the earlier one first, and
 * passes the answer to handleSolveResponse, which logs it, reads it and posts the completion to
 * the main queue.
 */
#include "capture/TrovSolveApiService.h"

#include <QJsonObject>

#include "capture/TrovRecognitionApiService.h"
#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ResponseParsers.h"
#include "platform/MainQueue.h"

namespace vtt {
namespace {

void logSolveApi(const QString &message)
{
    AppLogger::log(message, AppLogger::RECOGNITION);
}

// A free function that needs no service object, so an answer can be handled whether or not the
// service still exists. At most one of solution and error is set, and a caller must be ready for
// neither.
void handleSolveResponse(const HttpDataResponse &response, const SolveCompletion &completion)
{
    logSolveApi(QStringLiteral("Resolve request fields : ") + describeHttpResponse(response.response));
    std::optional<QString> solution;
    std::optional<ApiError> error;
    if (!response.isSuccess()) {
        error = APIClient::mapError(response);
        logSolveApi(QStringLiteral("Resolve error : ") + localizedDescription(*error));
    } else if (const auto summary = parseSolverSummaryResponse(response.data)) {
        // An answer without a usable summary gives neither text nor error.
        solution = *summary;
    }
    MainQueue::async([completion, solution, error] {
        if (completion)
            completion(solution, error);
    });
}

} // namespace

TrovSolveApiService::TrovSolveApiService(HttpSession *session, QObject *parent)
    : QObject(parent), m_session(session ? session : &APIClient::shared().authenticatedSession())
{
}

void TrovSolveApiService::solve(const QString &latex, SolveCompletion completion)
{
    // Cancelled before the new task is stored, since the assignment below drops this object's only
    // handle on the old one.
    if (m_request)
        m_request->cancel();
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/solve")));
    request.setJsonBody(QJsonObject{{QStringLiteral("latex"), latex}});
    m_request = m_session->request(std::move(request), [completion](const HttpDataResponse &response) {
        handleSolveResponse(response, completion);
    });
}

} // namespace vtt

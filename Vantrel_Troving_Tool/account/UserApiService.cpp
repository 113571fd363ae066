/*
 * Sends a signed-in account's requests and turns the answers into completions on the main queue.
 * Each public call builds a request and passes it, with one of four slots, to send, which cancels
 * the slot's previous task and adds the token. Calls that return data go through
 * sendForDictionary, which also decodes the JSON body; the others report only an error or its
 * absence.
 */
#include "account/UserApiService.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>

#include "account/ServiceAnswer.h"
#include "foundation/APIClient.h"
#include "platform/MainQueue.h"

namespace vtt {
namespace {

// Queues the completion instead of calling it inside the response handler, and copies its
// arguments because the handler has returned by the time it runs. An empty completion is skipped;
// an absent error means success.
void completeError(const UserApiServicing::Completion &completion, const std::optional<ApiError> &error)
{
    if (completion)
        MainQueue::async([completion, error] { completion(error); });
}

void completeDictionary(const UserApiServicing::JsonCompletion &completion, const std::optional<QJsonObject> &dictionary,
                        const std::optional<ApiError> &error)
{
    if (completion)
        MainQueue::async([completion, dictionary, error] { completion(dictionary, error); });
}

} // namespace

// Whichever session is used is kept as a plain pointer, so it has to outlive this service.
UserApiService::UserApiService(HttpSession *session)
    : m_session(session ? session : &APIClient::shared().authenticatedSession())
{
}

void UserApiService::send(Slot &slot, HttpRequest request, const QString &token,
                          std::function<void(const HttpDataResponse &)> handler)
{
    // Cancels before the slot is overwritten, as the old task could not be reached through it
    // afterwards. Slots are not cleared when an answer arrives, so this may also reach a finished
    // task.
    if (slot)
        slot->cancel();
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    slot = m_session->request(std::move(request), std::move(handler));
}

void UserApiService::sendForDictionary(Slot &slot, HttpRequest request, const QString &token, JsonCompletion completion)
{
    // Captures the completion but not this, so handling an answer does not depend on the service
    // still existing.
    send(slot, std::move(request), token, [completion](const HttpDataResponse &response) {
        // Checked first, so that the body of a failed answer is not passed on as account data.
        if (const auto error = accountAnswerError(response)) {
            completeDictionary(completion, std::nullopt, error);
            return;
        }
        // Has to precede the parsing, because an empty body is not valid JSON and would be
        // reported as an error.
        if (response.data.isEmpty()) { // 204 or 205
            completeDictionary(completion, std::nullopt, std::nullopt);
            return;
        }
        const auto json = readJsonBody(response.data);
        if (!json) {
            completeDictionary(completion, std::nullopt, ApiError(invalidJsonError()));
            return;
        }
        // Valid JSON that is not an object, such as [1], completes with neither dictionary nor
        // error, just like an empty body. Callers must not take a missing error as proof of a
        // dictionary.
        completeDictionary(completion, json->isObject() ? std::optional<QJsonObject>(json->toObject()) : std::nullopt,
                           std::nullopt);
    });
}

void UserApiService::logout(const QString &token, Completion completion)
{
    send(m_request, HttpRequest(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/user/logout"))), token,
         [completion](const HttpDataResponse &response) { completeError(completion, accountAnswerError(response)); });
}

void UserApiService::sendFeedback(const QString &token, const QString &text, const FeedbackReport &report,
                                  Completion completion)
{
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/user/feedback")));
    request.setMultipart(makeFeedbackForm(text, report));
    request.multipartMemoryThreshold = MultipartFormData::kEncodingMemoryThreshold;
    send(m_feedbackRequest, std::move(request), token,
         [completion](const HttpDataResponse &response) { completeError(completion, accountAnswerError(response)); });
}

void UserApiService::updateSettings(const QJsonObject &settings, const QString &token, JsonCompletion completion)
{
    QJsonObject body;
    const QString key = QStringLiteral("improve_vantrel");
    // Given improve_vantrel and some other entry, only improve_vantrel is copied. If it is
    // missing, the request still goes out, with an empty object as its body.
    if (settings.contains(key))
        body.insert(key, settings.value(key));
    HttpRequest request(HttpMethod::Patch, serviceUrl(QStringLiteral("/v1/user/settings")));
    request.setJsonBody(body);
    sendForDictionary(m_settingsRequest, std::move(request), token, std::move(completion));
}

void UserApiService::fetchSettings(const QString &token, JsonCompletion completion)
{
    // Uses the same slot as updateSettings, so a fetch cancels an update still under way, and the
    // reverse.
    sendForDictionary(m_settingsRequest, HttpRequest(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/user/settings"))),
                      token, std::move(completion));
}

void UserApiService::fetchUserInfo(const QString &token, JsonCompletion completion)
{
    sendForDictionary(m_infoRequest, HttpRequest(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/user"))), token,
                      std::move(completion));
}

MultipartFormData UserApiService::makeFeedbackForm(const QString &text, const FeedbackReport &report)
{
    MultipartFormData form;
    const QMimeDatabase mimeTypes;
    for (const QUrl &attachment : report.attachments) {
        const QString path = attachment.toLocalFile();
        const QString name = QFileInfo(path).fileName();
        // MatchExtension decides by the name alone, without reading the file: "shot.png" gives
        // image/png, and an unknown ending gives application/octet-stream.
        const QString type = mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        form.appendFile(path, name, name, type);
    }
    form.append(text.toUtf8(), QStringLiteral("text"));
    form.append("mac", QStringLiteral("platform"));
    form.append(appShortVersion().toUtf8(), QStringLiteral("version"));
    form.append(report.source.toUtf8(), QStringLiteral("source"));
    form.append(report.supportType.toUtf8(), QStringLiteral("support_type"));
    form.append("vantrel_trov", QStringLiteral("group_id"));
    // Without a category the part is left out entirely, not sent empty.
    if (report.category)
        form.append(report.category->toUtf8(), QStringLiteral("category"));
    return form;
}

} // namespace vtt

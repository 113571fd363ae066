/*
 * Turns each sign-in operation into one request to the service, and the answer into plain optional
 * values plus an error. A handler asks accountAnswerError first and on an error completes with
 * empty values; otherwise it reads what it needs from the body, logs and completes. Operations
 * sent through send share one slot, while the status poll goes directly to the session. The
 * handlers capture copies and not the service object, so an answer can still be handled after the
 * service is gone. Results leave through complete, so a caller's completion does not run inside
 * the handler.
 */
#include "account/AuthService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "account/ServiceAnswer.h"
#include "analytics/VantrelAnalytics.h"
#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ResponseParsers.h"
#include "foundation/TextHelpers.h"
#include "platform/MainQueue.h"

namespace vtt {
namespace {

void logAccount(const QString &message)
{
    AppLogger::log(message, AppLogger::ACCOUNT);
}

// Without a body argument the request's JSON body is left unset, not sent as an empty object;
// resendMFACode relies on this.
HttpRequest post(const QString &path, const std::optional<QJsonObject> &body = std::nullopt)
{
    HttpRequest request(HttpMethod::Post, serviceUrl(path));
    if (body)
        request.setJsonBody(*body);
    return request;
}

// Runs the caller's completion on a later turn of the main queue.
template <typename Completion, typename... Values>
void complete(const Completion &completion, Values... values)
{
    if (!completion)
        return;
    // The values are captured by copy, because the response and the handler's locals are gone when
    // the completion runs.
    MainQueue::async([completion, values...] { completion(values...); });
}

// Escapes everything but letters, digits and the marks "-", ".", "_" and "~", so an id cannot
// break out of its place in the address: "a/b?c" becomes "a%2Fb%3Fc". The result is plain ASCII,
// which makes the Latin-1 conversion exact.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The strings of an error object, or none when a value is not a string.
std::optional<QJsonObject> stringObject(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A single value of another type rejects the whole object: an "id" of "x" beside a "code" of 5
    // gives none. An empty object passes.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    return object;
}

std::optional<QString> stringValue(const QJsonObject &object, const QString &key)
{
    // A missing key reads as undefined, so missing, null and numeric values all give none. An
    // empty string still counts as a value, and a caller that cannot use one must test for it.
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

// A null session selects the shared client's, so m_session is set from here on and session() can
// dereference it. A session passed in must outlive the service, which keeps only the pointer.
AuthService::AuthService(HttpSession *session, InitialLoginTracker trackInitialLogin)
    : m_session(session ? session : &APIClient::shared().authenticatedSession()),
      m_trackInitialLogin(std::move(trackInitialLogin))
{
    if (!m_trackInitialLogin)
        m_trackInitialLogin = [](const QString &email) { VantrelAnalytics::shared()->trackInitialLogin(email); };
}

void AuthService::send(HttpRequest request, std::function<void(const HttpDataResponse &)> handler)
{
    // The slot is not emptied when an answer arrives, so the task cancelled here may already have
    // finished.
    if (m_request)
        m_request->cancel();
    m_request = m_session->request(std::move(request), std::move(handler));
}

void AuthService::sendWithoutAnswer(HttpRequest request, const QString &logLine, ErrorCompletion completion)
{
    send(std::move(request), [logLine, completion](const HttpDataResponse &response) {
        // The same optional decides both outcomes: empty means success, which writes the log line,
        // and it is passed on unchanged as the completion's result.
        const std::optional<ApiError> error = accountAnswerError(response);
        if (!error)
            logAccount(logLine);
        complete(completion, error);
    });
}

void AuthService::login(const QString &email, const QString &password, LoginCompletion completion)
{
    const InitialLoginTracker track = m_trackInitialLogin;
    send(post(QStringLiteral("/v1/user/login"),
              QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}),
         [email, track, completion](const HttpDataResponse &response) {
             if (const auto error = accountAnswerError(response)) {
                 complete(completion, std::optional<QString>(), std::optional<QString>(), error);
                 return;
             }
             // A body that is not an object is an answer without token and method.
             const LoginResponse answer = parseLoginResponse(response.data).value_or(LoginResponse{});
             logAccount(QStringLiteral("Login succeeded"));
             // Runs at once inside the handler, before the completion gets its turn on the main
             // queue. It runs for every accepted password, also when the answer names an MFA
             // method and a further step is still due.
             if (track)
                 track(email);
             complete(completion, answer.token, answer.mfaMethod, std::optional<ApiError>());
         });
}

void AuthService::sendVerificationEmail(const QString &email, ErrorCompletion completion)
{
    sendWithoutAnswer(post(QStringLiteral("/v1/user/verification_email"), QJsonObject{{QStringLiteral("email"), email}}),
                      QStringLiteral("Resend Verify Email"), std::move(completion));
}

void AuthService::verifyMFACode(const QString &code, ErrorCompletion completion)
{
    sendWithoutAnswer(post(QStringLiteral("/v1/user/verify_mfa_code"), QJsonObject{{QStringLiteral("pass_code"), code}}),
                      QStringLiteral("Verified MFACode successfully"), std::move(completion));
}

void AuthService::resendMFACode(ErrorCompletion completion)
{
    sendWithoutAnswer(post(QStringLiteral("/v1/user/resend_mfa_code")), QStringLiteral("Resent MFACode successfully"),
                      std::move(completion));
}

void AuthService::forgotPassword(const QString &email, ErrorCompletion completion)
{
    sendWithoutAnswer(post(QStringLiteral("/v1/user/forgot_password"), QJsonObject{{QStringLiteral("email"), email}}),
                      QStringLiteral("Reset password link sent"), std::move(completion));
}

void AuthService::verifyBackupCode(const QString &backupCode, BackupCodeCompletion completion)
{
    send(post(QStringLiteral("/v1/user/verify_backup_code"), QJsonObject{{QStringLiteral("backup_code"), backupCode}}),
         [completion](const HttpDataResponse &response) {
             if (const auto error = accountAnswerError(response)) {
                 complete(completion, std::optional<QStringList>(), error);
                 return;
             }
             logAccount(QStringLiteral("Verified Backup_Code successfully"));
             // The parser's result is an optional inside an optional: the outer one is empty for a
             // body it could not read, the inner one for an answer without codes. Both become "no
             // codes" without an error, since the service has already accepted the backup code.
             const auto parsed = parseBackupCodesResponse(response.data);
             const std::optional<QStringList> codes = parsed ? *parsed : std::nullopt;
             complete(completion, codes, std::optional<ApiError>());
         });
}

QString AuthService::ssoCheckLogLine(const QString &email, bool enabled)
{
    return QStringLiteral("SSO check for ") + maskedEmail(email) + QStringLiteral(": enabled=") +
           (enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

void AuthService::checkSSO(const QString &email, const std::optional<QString> &loginProcessId, SSOCompletion completion)
{
    QJsonObject body{{QStringLiteral("email"), email}};
    // Without a login process the key is left out altogether, not sent as null.
    if (loginProcessId)
        body.insert(QStringLiteral("login_id"), *loginProcessId);
    send(post(QStringLiteral("/v1/sso/check"), body), [email, completion](const HttpDataResponse &response) {
        if (const auto error = accountAnswerError(response)) {
            complete(completion, false, std::optional<QString>(), error);
            return;
        }
        const auto json = readJsonBody(response.data);
        // Unlike in login, an unreadable body is an error here. Valid JSON that is not an object
        // goes on below and reads as SSO disabled with no address.
        if (!json) {
            complete(completion, false, std::optional<QString>(), std::optional<ApiError>(invalidJsonError()));
            return;
        }
        bool enabled = false;
        std::optional<QString> address;
        if (json->isObject()) {
            const QJsonObject object = json->toObject();
            const QJsonValue flag = object.value(QStringLiteral("sso_enabled"));
            // Only a JSON true enables SSO; the string "true", the number 1 or a missing key leave
            // it off.
            enabled = flag.isBool() && flag.toBool();
            address = stringValue(object, QStringLiteral("authorization_url"));
        }
        logAccount(ssoCheckLogLine(email, enabled));
        complete(completion, enabled, address, std::optional<ApiError>());
    });
}

void AuthService::createLoginProcess(const QString &clientId, LoginProcessCompletion completion)
{
    send(post(QStringLiteral("/v1/user/logins"), QJsonObject{{QStringLiteral("client_id"), clientId}}),
         [completion](const HttpDataResponse &response) {
             if (const auto error = accountAnswerError(response)) {
                 complete(completion, std::optional<QString>(), error);
                 return;
             }
             const auto json = readJsonBody(response.data);
             std::optional<QString> id;
             if (json && json->isObject())
                 id = stringValue(json->toObject(), QStringLiteral("id"));
             // The id becomes a path segment of the status poll, so an answer without a usable one
             // is reported as an error even though the request itself succeeded.
             if (!id || id->isEmpty()) {
                 complete(completion, std::optional<QString>(), std::optional<ApiError>(invalidJsonError()));
                 return;
             }
             logAccount(QStringLiteral("Generated login process ID: ") + *id);
             complete(completion, id, std::optional<ApiError>());
         });
}

void AuthService::fetchLoginProcessStatus(const QString &loginProcessId, const QString &clientId,
                                          LoginProcessStatusCompletion completion)
{
    // Both ids go into the address as one path segment and one query value.
    HttpRequest request(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/user/logins/") + encoded(loginProcessId) +
                                                    QStringLiteral("?client_id=") + encoded(clientId)));
    // The poll has no slot: it neither cancels nor is cancelled by the others.
    m_session->request(std::move(request), [completion](const HttpDataResponse &response) {
        // Starts with all four fields empty, and the same object is handed over on each path, so
        // the completion can read it next to an error.
        LoginProcessStatus status;
        if (const auto error = accountAnswerError(response)) {
            complete(completion, status, error);
            return;
        }
        const auto json = readJsonBody(response.data);
        if (!json) {
            complete(completion, status,
                     std::optional<ApiError>(invalidJsonError(QStringLiteral("Invalid JSON response body syntax"))));
            return;
        }
        std::optional<ApiError> error;
        if (json->isObject()) {
            const QJsonObject object = json->toObject();
            status.status = stringValue(object, QStringLiteral("status"));
            status.token = stringValue(object, QStringLiteral("token"));
            status.email = stringValue(object, QStringLiteral("email"));
            // An answer that passed accountAnswerError may still list errors in its body. The
            // completion then receives the fields read above together with the error.
            const QJsonValue errors = object.value(QStringLiteral("errors"));
            if (errors.isArray() && !errors.toArray().isEmpty()) {
                QList<QJsonObject> entries;
                for (const QJsonValue &entry : errors.toArray()) {
                    const auto strings = stringObject(entry);
                    if (!strings) {
                        // One entry that is not an object of strings discards the whole list,
                        // including sound entries before it, and no error is taken from the list.
                        entries.clear();
                        break;
                    }
                    entries.append(*strings);
                }
                if (!entries.isEmpty()) {
                    status.errorId = stringValue(entries.first(), QStringLiteral("id"));
                    error = VantrelApiError::initFromJSON(entries.first());
                }
            }
        }
        complete(completion, status, error);
    });
}

} // namespace vtt

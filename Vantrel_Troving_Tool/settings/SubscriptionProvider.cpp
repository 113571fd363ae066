/*
 * Posts an address to the mailing list's member endpoint as a form and reduces the answer to a
 * single success flag. subscribe() checks that the endpoint may receive the credentials, sends the
 * request, and passes the answer through decode() and isSuccess() to the completion. A refused
 * endpoint takes the same path with an empty answer, so callers see one kind of failure.
 */
#include "settings/SubscriptionProvider.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/JsonValues.h"
#include "foundation/ResponseDescription.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"

namespace vtt {

namespace {

constexpr AppLogger::Category kSubscriptionLog{64};

QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

// A missing or null key is accepted and left empty, while a key of the wrong type rejects the
// whole answer. So {} decodes to an empty response, {"member":{"subscribed":1}} gives 1, and
// {"member":{"subscribed":true}} gives nothing.
std::optional<SubscriptionProvider::MailgunMemberResponse>
SubscriptionProvider::MailgunMemberResponse::decode(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = json::parseServiceJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    MailgunMemberResponse response;
    const QJsonValue member = object.value(QStringLiteral("member"));
    if (member.isObject()) {
        Member decoded;
        const QJsonValue subscribed = member.toObject().value(QStringLiteral("subscribed"));
        if (subscribed.isDouble()) {
            const double value = subscribed.toDouble();
            // JSON numbers arrive as doubles. A fraction such as 1.5 is refused, and the limit
            // stays below 2^53, up to which a double holds whole numbers exactly, so the cast
            // loses nothing.
            if (value != std::floor(value) || std::fabs(value) > 9.0e15)
                return std::nullopt;
            decoded.subscribed = qint64(value);
        } else if (!subscribed.isUndefined() && !subscribed.isNull()) {
            return std::nullopt; // a Boolean or a text is not the integer field
        }
        response.member = decoded;
    } else if (!member.isUndefined() && !member.isNull()) {
        return std::nullopt;
    }
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (message.isString())
        response.message = message.toString();
    else if (!message.isUndefined() && !message.isNull())
        return std::nullopt;
    return response;
}

// Absent values are written as nil, for example: MailgunMemberResponse(member: Member(subscribed:
// 1), message: nil).
QString SubscriptionProvider::MailgunMemberResponse::description() const
{
    QString text = QStringLiteral("MailgunMemberResponse(member: ");
    if (member)
        text += QStringLiteral("Member(subscribed: ") +
                (member->subscribed ? QString::number(*member->subscribed) : QStringLiteral("nil")) +
                QStringLiteral(")");
    else
        text += QStringLiteral("nil");
    text += QStringLiteral(", message: ") + (message ? QStringLiteral("\"") + *message + QStringLiteral("\"")
                                                     : QStringLiteral("nil"));
    return text + QStringLiteral(")");
}

SubscriptionProvider::SubscriptionProvider(QString credentials, QString mailGunUrl, HttpSession &session)
    : credentials(std::move(credentials)), mailGunUrl(std::move(mailGunUrl)), m_session(session)
{
}

// Only the task of the latest subscribe() call is held, so that is the one cancelled.
SubscriptionProvider::~SubscriptionProvider()
{
    if (m_request)
        m_request->cancel();
}

// The session is declared first, so it is destroyed after the provider, which keeps a reference to
// it and cancels its request on destruction. The settings are read once, on the first call.
SubscriptionProvider &SubscriptionProvider::shared()
{
    static HttpSession session;
    static SubscriptionProvider provider(AppSettings::selectedString(QString::fromLatin1(credentialsSettingKey)),
                                         AppSettings::selectedString(QString::fromLatin1(urlSettingKey)), session);
    return provider;
}

QByteArray SubscriptionProvider::formBody(const QString &address)
{
    return formField("subscribed", QStringLiteral("true")) + '&' + formField("address", address) + '&' +
           formField("description", QStringLiteral("User"));
}

// An address already on the list counts as success even without a member in the answer. The
// message is matched as a case-sensitive part of the text.
bool SubscriptionProvider::isSuccess(const std::optional<MailgunMemberResponse> &response)
{
    if (!response)
        return false;
    if (response->member && response->member->subscribed && *response->member->subscribed == 1)
        return true;
    return response->message && response->message->contains(QStringLiteral("Address already exists"));
}

void SubscriptionProvider::subscribe(const QString &address, Completion completion)
{
    // Holds the completion by value and does not use the provider, so it can still run after the
    // provider is gone.
    auto finish = [completion](const HttpDataResponse &response) {
        // The log names the answer's status and address only: no header,
        // so no credentials, and no body.
        AppLogger::log(QStringLiteral("Response: ") + responseDescription(response), kSubscriptionLog);
        const auto decoded =
            response.response ? MailgunMemberResponse::decode(response.data) : std::nullopt;
        // Success implies a decoded answer, so the dereferences below are valid. An address that
        // was already listed can succeed without the second log entry.
        const bool success = isSuccess(decoded);
        if (success && decoded->member && decoded->member->subscribed == 1)
            AppLogger::log(QStringLiteral("subscribed response: ") + decoded->description(), kSubscriptionLog);
        if (completion)
            completion(success);
    };
    // The request carries the list's key: never in the clear to another machine.
    const QUrl url(mailGunUrl);
    if (!mayCarryCredentials(url)) {
        AppLogger::log(QStringLiteral("subscription refused: the mailing list has no https address"), kSubscriptionLog);
        HttpDataResponse refused;
        // Queued instead of called directly, so the completion does not run inside subscribe(),
        // just as with a real answer. The empty response decodes to nothing and reports failure.
        MainQueue::async([finish, refused] { finish(refused); });
        return;
    }
    HttpRequest request(HttpMethod::Post, url);
    request.headers.set("Authorization", "Basic " + credentials.toUtf8());
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = formBody(address);
    // Error answers are judged by their body like any other.
    request.validatesStatus = false;
    // The session's callback only passes the answer on to the main queue, so the completion runs
    // there whichever thread the session calls from.
    m_request = m_session.request(std::move(request), [finish](const HttpDataResponse &response) {
        MainQueue::async([finish, response] { finish(response); });
    });
}

} // namespace vtt

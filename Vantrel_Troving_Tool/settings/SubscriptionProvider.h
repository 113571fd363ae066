#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vtt {

class HttpSession;
class HttpTask;

// Subscribes an address to the product-update mailing list of the outside
// mailing-list service: a form request with basic authorisation to the
// list's member endpoint. The credentials and the address are settings
// ("MailingListCredentials", "MailingListURL"); neither is ever logged.
class SubscriptionProvider {
public:
    // The service's answer; both keys optional.
    struct MailgunMemberResponse {
        struct Member {
            std::optional<qint64> subscribed;
        };
        std::optional<Member> member;
        std::optional<QString> message;

        // None when the body is not a JSON object of these keys and types.
        static std::optional<MailgunMemberResponse> decode(const QByteArray &body);
        QString description() const;
    };
    using Completion = std::function<void(bool success)>;

    static inline const char *credentialsSettingKey = "MailingListCredentials";
    static inline const char *urlSettingKey = "MailingListURL";

    SubscriptionProvider(QString credentials, QString mailGunUrl, HttpSession &session);
    ~SubscriptionProvider();
    // Made on first use from the selected settings, on a plain session (no
    // service token).
    static SubscriptionProvider &shared();

    // What follows "Basic " in the Authorization header.
    QString credentials;
    // The list's member endpoint.
    QString mailGunUrl;

    // The form body: subscribed, address and description, in that order.
    static QByteArray formBody(const QString &address);
    // Success for a decoded answer: a subscribed member, or an address that
    // was already on the list.
    static bool isSuccess(const std::optional<MailgunMemberResponse> &response);

    // Sends the subscription; the completion runs once, on the main queue.
    void subscribe(const QString &address, Completion completion);

private:
    HttpSession &m_session;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt

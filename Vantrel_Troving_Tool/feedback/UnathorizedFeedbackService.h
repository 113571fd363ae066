#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"

namespace vtt {

// Sends a message of a signed-out user to the maker's e-mail endpoint.
class UnathorizedFeedbackServicing {
public:
    // Runs on the main queue: whether the endpoint took the message, its
    // JSON answer, and for a failure what went wrong when that is known (a
    // transport failure or the service's refusal; none for an answer that
    // is not a JSON object).
    using Completion = std::function<void(bool success, const std::optional<QJsonObject> &answer,
                                          const std::optional<ApiError> &error)>;
    virtual ~UnathorizedFeedbackServicing() = default;
    virtual void sendFeedback(const QString &email, const QString &text, const QString &name,
                              Completion completion) = 0;
};

// POSTs {"title": "Feedback Form", "return_email", "body", "name"} as JSON
// to `apiUrl` on a session that adds no token. Main thread only.
class UnathorizedFeedbackService final : public UnathorizedFeedbackServicing {
public:
    // The settings entry that holds the endpoint's address (its path is
    // "/send-email").
    static constexpr const char *apiUrlSettingKey = "FeedbackEmailURL";

    // The session must outlive the service.
    UnathorizedFeedbackService(QString apiUrl, HttpSession &session);

    // Made on first use over the service client's anonymous session and the
    // address of the selected settings list.
    static UnathorizedFeedbackService &shared();

    const QString apiUrl;

    void sendFeedback(const QString &email, const QString &text, const QString &name,
                      Completion completion) override;

    // The request body, keys in the order above.
    static QByteArray body(const QString &email, const QString &text, const QString &name);
    // Turns the answer into the completion's values: success only for the
    // status 200 with a JSON object as its body.
    static void handleResponse(const HttpDataResponse &response, const Completion &completion);
    // What the log says of an answer: its status and address (no query, no
    // user part) or the failure; never the body, which may repeat what the
    // user wrote, and never the request.
    static QString responseDescription(const HttpDataResponse &response);

private:
    HttpSession &m_session;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt

#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "foundation/UserApiServicing.h"
#include "foundation/UserFeedbackServicing.h"
#include "platform/HttpSession.h"

namespace vtt {

// The client of a signed-in account's endpoints. Every request names its
// user with the token the caller passes, in its own "Authorization" header.
// One request per slot (sign-out, settings, account information, feedback):
// a new call cancels the one in its slot, which then completes with the
// cancellation. Completions run on the main queue. Main thread only.
class UserApiService final : public UserApiServicing, public UserFeedbackServicing {
public:
    using Completion = UserApiServicing::Completion; // the same type in both interfaces
    using JsonCompletion = UserApiServicing::JsonCompletion;

    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit UserApiService(HttpSession *session = nullptr);

    HttpSession &session() override { return *m_session; }

    void logout(const QString &token, Completion completion) override;
    void sendFeedback(const QString &token, const QString &text, const FeedbackReport &report,
                      Completion completion) override;
    // Sends only the "improve_vantrel" entry of the settings.
    void updateSettings(const QJsonObject &settings, const QString &token, JsonCompletion completion) override;
    void fetchSettings(const QString &token, JsonCompletion completion) override;
    void fetchUserInfo(const QString &token, JsonCompletion completion) override;

    // The multipart form of a report: one part per attachment (named by its
    // file name), then text, platform, version, source, support_type,
    // group_id and category.
    static MultipartFormData makeFeedbackForm(const QString &text, const FeedbackReport &report);

private:
    using Slot = std::shared_ptr<HttpTask>;
    void send(Slot &slot, HttpRequest request, const QString &token,
              std::function<void(const HttpDataResponse &)> handler);
    void sendForDictionary(Slot &slot, HttpRequest request, const QString &token, JsonCompletion completion);

    HttpSession *m_session;
    Slot m_request;
    Slot m_settingsRequest;
    Slot m_infoRequest;
    Slot m_feedbackRequest;
};

} // namespace vtt

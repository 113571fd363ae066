#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "foundation/UserApiServicing.h"
#include "platform/HttpSession.h"

namespace vtt {

// A feedback report in the values the service takes: the support type's and
// the category's server texts (no category part without one), the attached
// files and the sending client's source ("trov-macos" from the form).
struct FeedbackReport {
    QString supportType; // "general", "report_a_bug", ...; empty for none
    std::optional<QString> category;
    QList<QUrl> attachments; // file addresses
    QString source;
};

// The client of a signed-in account's endpoints. Every request names its
// user with the token the caller passes, in its own "Authorization" header.
// One request per slot (sign-out, settings, account information, feedback):
// a new call cancels the one in its slot, which then completes with the
// cancellation. Completions run on the main queue. Main thread only.
class UserApiService final : public UserApiServicing {
public:
    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit UserApiService(HttpSession *session = nullptr);

    HttpSession &session() override { return *m_session; }

    void logout(const QString &token, Completion completion) override;
    void sendFeedback(const QString &token, const QString &text, const FeedbackReport &report, Completion completion);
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

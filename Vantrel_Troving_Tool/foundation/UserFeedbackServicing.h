#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "foundation/NetworkError.h"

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

// The account service's feedback upload, as the feedback form uses it.
class UserFeedbackServicing {
public:
    using Completion = std::function<void(const std::optional<ApiError> &)>;
    virtual ~UserFeedbackServicing() = default;
    // POST /v1/user/feedback as a multipart form; a request still running is
    // cancelled first. No error means the service took the report.
    virtual void sendFeedback(const QString &token, const QString &text, const FeedbackReport &report,
                              Completion completion) = 0;
};

} // namespace vtt

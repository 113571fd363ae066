/*
 * Builds a one-line text about an answer from its status, its shortened address and its failure,
 * as far as each is there.
 */
#include "foundation/ResponseDescription.h"

#include "platform/HttpSession.h"

namespace vtt {

QString responseDescription(const HttpDataResponse &response)
{
    QString text;
    if (response.response)
        text = QStringLiteral("status %1 from %2")
                   .arg(response.response->statusCode)
                   .arg(response.response->url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment |
                                                        QUrl::RemoveUserInfo)
                            .toString());
    // With both parts present a comma joins them, as in "status 500 from <address>, failed:
    // <reason>"; with neither the text is "none".
    if (response.failure)
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("failed: ") +
                response.failure->description();
    return text.isEmpty() ? QStringLiteral("none") : text;
}

} // namespace vtt

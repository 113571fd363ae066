#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/NetworkError.h"

namespace vtt {

class HttpSession;

// The account service as the signed-in session uses it. Every call carries
// the session's token; completions run on the main queue.
class UserApiServicing {
public:
    using JsonCompletion = std::function<void(const std::optional<QJsonObject> &, const std::optional<ApiError> &)>;
    using Completion = std::function<void(const std::optional<ApiError> &)>;

    virtual ~UserApiServicing() = default;

    // The HTTP session the service's requests run on (the authenticated
    // session of the service client).
    virtual HttpSession &session() = 0;

    // GET /v1/user/settings.
    virtual void fetchSettings(const QString &token, JsonCompletion completion) = 0;
    // PATCH /v1/user/settings with {"improve_vantrel": value}.
    virtual void updateSettings(const QJsonObject &settings, const QString &token, JsonCompletion completion) = 0;
    // GET /v1/user.
    virtual void fetchUserInfo(const QString &token, JsonCompletion completion) = 0;
    // POST /v1/user/logout.
    virtual void logout(const QString &token, Completion completion) = 0;
};

} // namespace vtt

/*
 * Turns raw request bodies and optional API errors into values a test can compare directly, and
 * gives fixtures a local service with a session to it. The error helpers answer false or nullopt
 * when the error is absent or of another kind, so a comparison fails where std::get would throw.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <variant>

#include "foundation/NetworkError.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"
#include "platform/HttpSession.h"

namespace vtt::test {

inline QJsonObject jsonObjectOf(const std::string &json)
{
    // Text that is not a JSON object gives an empty object, just as an empty body does.
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

inline bool isCancellation(const std::optional<ApiError> &error)
{
    return error && std::holds_alternative<NetworkError>(*error) &&
           std::get<NetworkError>(*error).kind() == NetworkError::Case::requestCanceled;
}

inline std::optional<VantrelApiError::ErrorType> apiErrorType(const std::optional<ApiError> &error)
{
    if (!error || !std::holds_alternative<VantrelApiError>(*error))
        return std::nullopt;
    return std::get<VantrelApiError>(*error).type;
}

inline std::optional<QString> apiErrorMessage(const std::optional<ApiError> &error)
{
    if (!error || !std::holds_alternative<VantrelApiError>(*error))
        return std::nullopt;
    return std::get<VantrelApiError>(*error).message;
}

// A loopback service that the settings lists name as the server, and a plain
// session to it.
class AccountServiceFixture {
protected:
    LoopbackService service;
    // Declared after the service, whose baseUrl() its initializer calls.
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
};

} // namespace vtt::test

/*
 * Sorts an account service's answer into error or success, then reads the body. accountAnswerError
 * judges status and emptiness, readJsonBody parses the bytes, and invalidJsonError supplies an
 * error for a body that could not be read.
 */
#include "account/ServiceAnswer.h"

#include <QJsonDocument>

#include "foundation/APIClient.h"
#include "foundation/JsonValues.h"

namespace vtt {

std::optional<ApiError> accountAnswerError(const HttpDataResponse &response)
{
    if (!response.isSuccess())
        return APIClient::mapError(response);
    // Without response details the status counts as 0, so an empty body is still an error. A 200
    // with no bytes gives emptyAnswer with statusCode 200; a 204 gives none.
    const int status = response.response ? response.response->statusCode : 0;
    if (response.data.isEmpty() && status != 204 && status != 205) {
        VantrelApiError empty = VantrelApiError::emptyAnswer();
        empty.statusCode = status;
        return empty;
    }
    return std::nullopt;
}

std::optional<QJsonValue> readJsonBody(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = json::parseServiceJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    // Only an array can be left here: failed, null and object documents have already returned.
    return QJsonValue(document.array());
}

VantrelApiError invalidJsonError(std::optional<QString> message)
{
    return VantrelApiError(std::nullopt, std::move(message), VantrelApiError::ErrorType::invalidJson);
}

} // namespace vtt

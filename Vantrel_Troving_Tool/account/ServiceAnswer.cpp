#include "account/ServiceAnswer.h"

#include <QJsonDocument>

#include "foundation/APIClient.h"
#include "foundation/JsonValues.h"

namespace vtt {

std::optional<ApiError> accountAnswerError(const HttpDataResponse &response)
{
    if (!response.isSuccess())
        return APIClient::mapError(response);
    const int status = response.response ? response.response->statusCode : 0;
    if (response.data.isEmpty() && status != 204 && status != 205) {
        HttpFailure failure;
        failure.kind = HttpFailure::Kind::Underlying;
        failure.underlying = Error{QStringLiteral("vtt.response"), 1,
                                   QStringLiteral("Response could not be serialized, input data was nil or zero length."),
                                   {}};
        return APIClient::mapError(response.response, response.data, std::nullopt, failure);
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
    return QJsonValue(document.array());
}

VantrelApiError invalidJsonError(std::optional<QString> message)
{
    return VantrelApiError(std::nullopt, std::move(message), VantrelApiError::ErrorType::invalidJson);
}

} // namespace vtt

#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <optional>

#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"

namespace vtt {

// The account services' rule for an answer: a status of 200 to 299 with a
// body; 204 and 205 may come without one. Anything else is the error
// APIClient::mapError gives for it; an empty body of another success status
// is VantrelApiError::emptyAnswer.
std::optional<ApiError> accountAnswerError(const HttpDataResponse &response);

// A successful body read as JSON without bare fragments: none when the bytes
// are not a JSON object or array.
std::optional<QJsonValue> readJsonBody(const QByteArray &body);

// The error an account service gives for a body it cannot read: no id, the
// type invalidJson, and the message when one is given.
VantrelApiError invalidJsonError(std::optional<QString> message = std::nullopt);

} // namespace vtt

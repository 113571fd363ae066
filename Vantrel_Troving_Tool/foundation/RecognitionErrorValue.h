#pragma once

#include <optional>
#include <variant>

#include "foundation/NetworkError.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/VantrelApiError.h"
#include "platform/Result.h"

namespace vtt {

// Why a recognition request gave no item: the transport or the service
// refused it (from the error mapping of the service client), or the body
// reported recognition errors.
using RecognitionError = std::variant<NetworkError, VantrelApiError, RecognitionApiError>;

// A recognition failure as the error value that error handlers receive: the
// kind's name as the domain ("NetworkError", "VantrelApiError",
// "RecognitionApiError"), the case or type as the code, the text shown to
// people as the description, and what else the value holds in the user info,
// so that recognitionErrorFromError gives the same value back.
Error toError(const RecognitionError &error);
std::optional<RecognitionError> recognitionErrorFromError(const Error &error);

} // namespace vtt

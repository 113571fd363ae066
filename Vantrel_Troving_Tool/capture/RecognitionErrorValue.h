#pragma once

#include <optional>

#include "capture/TrovRecognitionApiService.h"
#include "platform/Result.h"

namespace vtt {

// A recognition failure as the error value that error handlers receive: the
// kind's name as the domain ("NetworkError", "VantrelApiError",
// "RecognitionApiError"), the case or type as the code, the text shown to
// people as the description, and what else the value holds in the user info,
// so that recognitionErrorFromError gives the same value back.
Error toError(const RecognitionError &error);
std::optional<RecognitionError> recognitionErrorFromError(const Error &error);

} // namespace vtt

#pragma once

#include <optional>

#include "platform/Result.h"

namespace vtt {

// What a failed recognition was working on.
enum class RecognitionOperationTag {
    regular, // an image
    canvas,  // a drawing
};

// The signed-in flow's error handler as the capture and recognition code
// reach it: an absent error does nothing.
class ErrorHandling {
public:
    virtual ~ErrorHandling() = default;
    virtual void handleError(const std::optional<Error> &error, bool copiedImage, RecognitionOperationTag tag) = 0;
};

} // namespace vtt

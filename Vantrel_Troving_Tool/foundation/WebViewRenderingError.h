/*
 * Carries a rendering failure as a kind plus an optional message; two errors compare equal when
 * both parts match, and an absent message differs from an empty one.
 */
#pragma once

#include <QString>
#include <optional>

namespace vtt {

// The error of all rendering.
struct WebViewRenderingError {
    enum class ErrorType { renderError, takeScreenshotError, getDataFormatsError, unexpectedError };

    std::optional<QString> message;
    ErrorType type = ErrorType::unexpectedError;

    bool operator==(const WebViewRenderingError &other) const
    {
        return message == other.message && type == other.type;
    }
};

} // namespace vtt

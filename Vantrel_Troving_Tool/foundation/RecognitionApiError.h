#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "foundation/VantrelApiError.h"

namespace vtt {

// An error the recognition service reports inside a response body.
class RecognitionApiError : public ApiBackendError {
public:
    enum class ErrorType {
        httpUnauthorized,
        httpMaxRequests,
        jsonSyntax,
        imageMissing,
        imageDownloadError,
        imageDecodeError,
        imageNoContent,
        imageNotSupported,
        imageMaxSize,
        sysException,
        trovMaxLimit,
        unknownError,
    };

    RecognitionApiError() = default;
    RecognitionApiError(std::optional<QString> id, std::optional<QString> message, ErrorType type)
        : ApiBackendError(std::move(id), std::move(message)), type(type) {}

    ErrorType type = ErrorType::unknownError;

    // Exact-case lookup of the service's error ids.
    static const QHash<QString, ErrorType> &errorTypeById();
    // One entry of a response's "errors" list (strings only).
    static RecognitionApiError initFromJSON(const QHash<QString, QString> &object);

    bool operator==(const RecognitionApiError &other) const { return type == other.type; }
};

} // namespace vtt

/*
 * Builds a recognition error from one entry of a response, using a single table to turn the
 * entry's id into an ErrorType.
 */
#include "foundation/RecognitionApiError.h"

namespace vtt {

using Type = RecognitionApiError::ErrorType;

const QHash<QString, Type> &RecognitionApiError::errorTypeById()
{
    // Built on the first call and shared by reference afterwards. The key `imageNotSupported` is
    // spelled unlike its neighbours, and `image_not_supported` would not match it.
    static const QHash<QString, Type> table = {
        {QStringLiteral("http_unauthorized"), Type::httpUnauthorized},
        {QStringLiteral("http_max_requests"), Type::httpMaxRequests},
        {QStringLiteral("json_syntax"), Type::jsonSyntax},
        {QStringLiteral("image_missing"), Type::imageMissing},
        {QStringLiteral("image_download_error"), Type::imageDownloadError},
        {QStringLiteral("image_decode_error"), Type::imageDecodeError},
        {QStringLiteral("image_no_content"), Type::imageNoContent},
        {QStringLiteral("imageNotSupported"), Type::imageNotSupported},
        {QStringLiteral("image_max_size"), Type::imageMaxSize},
        {QStringLiteral("sys_exception"), Type::sysException},
        {QStringLiteral("trov_max_limit"), Type::trovMaxLimit},
    };
    return table;
}

RecognitionApiError RecognitionApiError::initFromJSON(const QHash<QString, QString> &object)
{
    const auto id = object.constFind(QStringLiteral("id"));
    const auto message = object.constFind(QStringLiteral("message"));
    // Both members are needed: an entry with the id `json_syntax` but no message loses its id too
    // and becomes `unknownError`.
    if (id == object.constEnd() || message == object.constEnd())
        return RecognitionApiError(std::nullopt, std::nullopt, Type::unknownError);
    // An id that is not in the table is kept with its message; just the type falls back.
    return RecognitionApiError(*id, *message, errorTypeById().value(*id, Type::unknownError));
}

} // namespace vtt

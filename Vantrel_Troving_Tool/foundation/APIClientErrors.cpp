/*
 * Turns a failed request into the error its caller receives. The two response overloads unpack
 * their parts for the four-argument mapError, which chooses the error by the kind of failure;
 * answering then passes a service error to answeringRequest, which records whether the session's
 * token went along and may reword a refusal. Transport errors skip that last step.
 */
#include "foundation/APIClient.h"

#include "foundation/ImageEncoding.h"
#include "foundation/UserSession.h"

namespace vtt {

namespace {

// The shortest text of a Double that reads back the same, always with a
// fractional digit ("640.0", "640.5").
QString decimalText(double value)
{
    // The shortest form of 640 is "640", which gains ".0" below; 640.5 stays as it is.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// The types whose words (the service's id, or "Invalid access token" of a
// bare 401) speak of the session's token.
bool refusesToken(VantrelApiError::ErrorType type)
{
    using Type = VantrelApiError::ErrorType;
    return type == Type::invalidAccessToken || type == Type::missingAccessToken || type == Type::mfaRequired;
}

} // namespace

NetworkError::UserInfo APIClient::imageDiagnostics(const std::optional<QImage> &image)
{
    // A null QImage counts as no image and reports "0.0 / 0.0" and "0".
    const bool present = image && !image->isNull();
    // Pixels divided by the device pixel ratio: 1280 x 960 at ratio 2 reports "640.0 / 480.0".
    const QSizeF points = present ? image->deviceIndependentSize() : QSizeF(0, 0);
    std::optional<QByteArray> jpeg;
    if (present)
        jpeg = encodedData(*image, BitmapFileType::jpeg, 0.5, 72);
    return NetworkError::UserInfo{
        {QStringLiteral("imageDimensionKey"), decimalText(points.width()) + QStringLiteral(" / ") + decimalText(points.height())},
        {QStringLiteral("imageSizeKey"), QString::number(jpeg ? jpeg->size() : 0)},
    };
}

ApiError APIClient::mapError(const std::optional<HttpResponse> &response, const QByteArray &data,
                             const std::optional<QImage> &image, const HttpFailure &failure)
{
    switch (failure.kind) {
    case HttpFailure::Kind::StatusValidation: {
        // Stays empty when no response arrived, and withStatus then stores that empty value in the
        // error.
        std::optional<int> status;
        if (response)
            status = response->statusCode;
        const auto withStatus = [status](VantrelApiError error) {
            error.statusCode = status;
            return error;
        };
        // The body comes first, as it can say more than the status; the first decoded error is
        // used. An empty or undecodable body falls back to the status code, then to "Unknown
        // error".
        if (!data.isEmpty()) {
            const auto errors = decodeErrorBody(data);
            if (errors && !errors->isEmpty())
                return withStatus(errors->first());
        }
        if (auto error = VantrelApiError::initFromStatusCode(status))
            return withStatus(*error);
        return withStatus(
            VantrelApiError(std::nullopt, QStringLiteral("Unknown error"), VantrelApiError::ErrorType::unknownError));
    }
    case HttpFailure::Kind::Cancelled:
        return NetworkError::requestCanceled();
    case HttpFailure::Kind::Underlying:
        // The diagnostics are built before the call, so a present image is encoded to JPEG for any
        // underlying failure. One that initFromNSError does not recognise leaves the switch and
        // becomes an unknownError below.
        if (auto network = NetworkError::initFromNSError(failure.underlying, imageDiagnostics(image)))
            return *network;
        break;
    }
    const QString description = failure.description();
    return VantrelApiError(std::nullopt, description.isEmpty() ? std::nullopt : std::optional<QString>(description),
                           VantrelApiError::ErrorType::unknownError);
}

VantrelApiError APIClient::answeringRequest(VantrelApiError error, const HttpRequest &sent)
{
    const bool carried = AuthInterceptor::carriesSessionToken(sent);
    // Set before the early return, so errors that keep their wording carry the note too.
    error.sentWithSessionToken = carried;
    const auto token = UserSession::currentToken();
    if (carried || !token || token->isEmpty() || !refusesToken(error.type))
        return error;
    // The signed-in person's token never reached the service with this
    // request: its refusal tells nothing of the sign-in, which stays.
    error.id = QStringLiteral("Request refused");
    error.message = QStringLiteral("The service refused this request. Try again later; if it keeps happening, "
                                   "contact support.");
    return error;
}

ApiError APIClient::mapError(const HttpDataResponse &response, const std::optional<QImage> &image)
{
    // Without a recorded failure, a default HttpFailure is classified by its default kind.
    return answering(mapError(response.response, response.data, image, response.failure.value_or(HttpFailure{})),
                     response.request);
}

ApiError APIClient::mapError(const HttpDownloadResponse &response)
{
    return answering(mapError(response.response, response.data, std::nullopt, response.failure.value_or(HttpFailure{})),
                     response.request);
}

} // namespace vtt

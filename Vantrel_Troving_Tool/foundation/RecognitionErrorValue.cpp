/*
 * Packs the three kinds of recognition failure into the general Error value and unpacks them
 * again. The domain tells the kind, the enumerator's number is the code, and optional parts travel
 * in the user info under keys that both directions share. toError and recognitionErrorFromError
 * must therefore change together.
 */
#include "foundation/RecognitionErrorValue.h"

namespace vtt {
namespace {

const QString networkDomain = QStringLiteral("NetworkError");
const QString serviceDomain = QStringLiteral("VantrelApiError");
const QString recognitionDomain = QStringLiteral("RecognitionApiError");
const QString idKey = QStringLiteral("id");
const QString messageKey = QStringLiteral("message");
const QString descriptionKey = QStringLiteral("description");
const QString userInfoKey = QStringLiteral("userInfo");
const QString sentWithSessionTokenKey = QStringLiteral("sentWithSessionToken");

// Takes the common base, so it serves both service and recognition errors. The description is for
// display and is not read back; id and message travel separately.
Error backendError(const QString &domain, int code, const ApiBackendError &error)
{
    Error made{domain, code, error.description(), {}};
    // An absent value writes no key, which lets stringInfo tell it from an empty text on the way
    // back.
    if (error.id)
        made.userInfo.insert(idKey, *error.id);
    if (error.message)
        made.userInfo.insert(messageKey, *error.message);
    return made;
}

std::optional<QString> stringInfo(const Error &error, const QString &key)
{
    if (!error.userInfo.contains(key))
        return std::nullopt;
    return error.userInfo.value(key).toString();
}

} // namespace

Error toError(const RecognitionError &error)
{
    if (const auto *network = std::get_if<NetworkError>(&error)) {
        // The code is the enumerator's position, so `requestTimeout` gives 1 and reordering Case
        // would change the meaning of stored codes. The shown text is message(); the raw
        // description goes into the user info.
        Error made{networkDomain, int(network->kind()), network->message(), {}};
        if (network->description())
            made.userInfo.insert(descriptionKey, *network->description());
        // An empty map still writes its key and so comes back as a present, empty map.
        if (network->userInfo()) {
            QVariantMap info;
            for (auto it = network->userInfo()->cbegin(); it != network->userInfo()->cend(); ++it)
                info.insert(it.key(), it.value());
            made.userInfo.insert(userInfoKey, info);
        }
        return made;
    }
    if (const auto *service = std::get_if<VantrelApiError>(&error)) {
        Error made = backendError(serviceDomain, int(service->type), *service);
        if (service->sentWithSessionToken)
            made.userInfo.insert(sentWithSessionTokenKey, *service->sentWithSessionToken);
        return made;
    }
    const auto &recognition = std::get<RecognitionApiError>(error);
    return backendError(recognitionDomain, int(recognition.type), recognition);
}

std::optional<RecognitionError> recognitionErrorFromError(const Error &error)
{
    // The code is cast to an enum further down, so negatives are refused here for each domain and
    // the upper bound is tested per domain.
    if (error.code < 0)
        return std::nullopt;
    // The bound is the last enumerator, `requestCanceled`, which is 8: code 8 is accepted and 9
    // ends in no result. A case added after it needs this bound moved.
    if (error.domain == networkDomain && error.code <= int(NetworkError::Case::requestCanceled)) {
        std::optional<NetworkError::UserInfo> info;
        if (error.userInfo.contains(userInfoKey)) {
            info.emplace();
            const QVariantMap map = error.userInfo.value(userInfoKey).toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                info->insert(it.key(), it.value().toString());
        }
        return NetworkError(NetworkError::Case(error.code), stringInfo(error, descriptionKey), info);
    }
    if (error.domain == serviceDomain && error.code <= int(VantrelApiError::ErrorType::unknownError)) {
        VantrelApiError service(stringInfo(error, idKey), stringInfo(error, messageKey),
                                VantrelApiError::ErrorType(error.code));
        // Set just when the key is there, so an unknown state stays distinct from false.
        if (error.userInfo.contains(sentWithSessionTokenKey))
            service.sentWithSessionToken = error.userInfo.value(sentWithSessionTokenKey).toBool();
        return service;
    }
    if (error.domain == recognitionDomain && error.code <= int(RecognitionApiError::ErrorType::unknownError))
        return RecognitionApiError(stringInfo(error, idKey), stringInfo(error, messageKey),
                                   RecognitionApiError::ErrorType(error.code));
    return std::nullopt;
}

} // namespace vtt

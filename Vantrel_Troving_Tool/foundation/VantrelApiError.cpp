/*
 * Turns the failures a service answer can describe into typed errors, from an identifier, an HTTP
 * status or a whole error body. A body is split by decodeErrorBody, each element goes through
 * initFromJSON, and its id is looked up by typeForIdentifier. What is not recognised becomes
 * unknownError. None of these functions fills in statusCode or sentWithSessionToken; until a
 * caller does, concernsSessionToken() answers true.
 */
#include "foundation/VantrelApiError.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "foundation/JsonValues.h"

namespace vtt {

using Type = VantrelApiError::ErrorType;

// Matches the identifier exactly, case included. The table is built once, on the first call.
Type VantrelApiError::typeForIdentifier(const QString &identifier)
{
    // Several identifiers may share a type: both "invalid_trov_id" and "trov_id_not_found" give
    // invalidTrovId. Some types have no identifier here, such as apiCouldNotBeReached, which comes
    // from status 502.
    static const QHash<QString, Type> table = {
        {QStringLiteral("invalid_password"), Type::invalidPassword},
        {QStringLiteral("invalid_json"), Type::invalidJson},
        {QStringLiteral("missing_email"), Type::missingEmail},
        {QStringLiteral("email_not_found"), Type::emailNotFound},
        {QStringLiteral("invalid_access_token"), Type::invalidAccessToken},
        {QStringLiteral("missing_access_token"), Type::missingAccessToken},
        {QStringLiteral("missing_text_and_latex"), Type::missingTextAndLatex},
        {QStringLiteral("email_not_verified"), Type::emailNotVerified},
        {QStringLiteral("email_already_exists"), Type::emailAlreadyExists},
        {QStringLiteral("incorrect_password"), Type::incorrectPassword},
        {QStringLiteral("unexpected_server_error"), Type::unexpectedServerError},
        {QStringLiteral("too_many_requests_minute"), Type::tooManyRequestsMinute},
        {QStringLiteral("too_many_requests_day"), Type::tooManyRequestsDay},
        {QStringLiteral("too_many_requests_month"), Type::tooManyRequestsMonth},
        {QStringLiteral("trov_max_limit"), Type::trovMaxLimit},
        {QStringLiteral("trov_pro_max_limit"), Type::trovProMaxLimit},
        {QStringLiteral("trov_org_max_limit"), Type::trovOrgMaxLimit},
        {QStringLiteral("invalid_trov_id"), Type::invalidTrovId},
        {QStringLiteral("trov_id_not_found"), Type::invalidTrovId},
        {QStringLiteral("unbound_local_error"), Type::invalidSyntax},
        {QStringLiteral("invalid_2fa_code"), Type::invalid2faCode},
        {QStringLiteral("2fa_required"), Type::mfaRequired},
        {QStringLiteral("unknown_conversion_id"), Type::unknownConversionID},
        {QStringLiteral("unknown_login_uuid"), Type::unknownLoginUuid},
        {QStringLiteral("invalid_uuid_path_param"), Type::invalidUuidPathParam},
    };
    return table.value(identifier, Type::unknownError);
}

// Needs both strings. If either is missing, the other is dropped as well and a generic error is
// returned.
VantrelApiError VantrelApiError::initFromJSON(const QJsonObject &object)
{
    const auto id = json::string(object.value(QStringLiteral("id")));
    const auto message = json::string(object.value(QStringLiteral("message")));
    if (!id || !message)
        return VantrelApiError(std::nullopt, QStringLiteral("Unknown error"), Type::unknownError);
    // An unfamiliar id still keeps the service's own id and message, so only the type is lost.
    return VantrelApiError(id, message, typeForIdentifier(*id));
}

// A fallback by status alone, so the type is coarser than one from an identifier: each 403 reads
// as trovMaxLimit, each 429 as the per-minute limit. The 401 entry matters to UserSession::logout,
// which may end the session on invalidAccessToken.
std::optional<VantrelApiError> VantrelApiError::initFromStatusCode(std::optional<int> code)
{
    if (!code || *code == 200 || *code == 201)
        return std::nullopt;
    struct Entry { Type type; const char *message; };
    static const QHash<int, Entry> table = {
        {400, {Type::invalidJson, "Invalid JSON request body syntax"}},
        {401, {Type::invalidAccessToken, "Invalid access token"}},
        {403, {Type::trovMaxLimit, "Trov max limit reached"}},
        {404, {Type::invalidTrovId, "Invalid ID"}},
        {422, {Type::invalidJson, "Validation of request JSON fields failed"}},
        {429, {Type::tooManyRequestsMinute, "Rate limit reached"}},
        {500, {Type::unexpectedServerError, "Unexpected server error"}},
        {502, {Type::apiCouldNotBeReached, "API could not be reached"}},
    };
    const auto it = table.constFind(*code);
    if (it != table.constEnd())
        return VantrelApiError(std::nullopt, QString::fromUtf8(it->message), it->type);
    // Covers each status outside the table: 503 gives "Server error 503", and so does any other
    // success code, as 204 gives "Server error 204".
    return VantrelApiError(std::nullopt, QStringLiteral("Server error %1").arg(*code), Type::unknownError);
}

// Callers must tell the two empty results apart: none means the bytes were not one JSON value, an
// empty list means valid JSON without a usable error list.
std::optional<QList<VantrelApiError>> VantrelApiError::decodeErrorBody(const QByteArray &body)
{
    QJsonParseError parseError;
    // Wrapping lets top-level fragments through the parser.
    const QJsonDocument document = json::parseServiceJson("[" + body + "]", &parseError);
    // The size test catches what the wrapping would let through: an empty body becomes "[]" with 0
    // elements, and "1,2" becomes "[1,2]" with 2.
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    const QJsonValue top = document.array().first();

    QJsonValue list;
    // The object form is tried first. {"errors":[{"id":"invalid_json","message":"Bad"}]} yields
    // one invalidJson error, while {"ok":true} yields an empty list.
    if (top.isObject() && json::isArrayOfStringObjects(top.toObject().value(QStringLiteral("errors"))))
        list = top.toObject().value(QStringLiteral("errors"));
    else if (json::isArrayOfStringObjects(top))
        list = top;
    else
        return QList<VantrelApiError>();

    // Keeps the order in which the service listed the errors.
    QList<VantrelApiError> errors;
    for (const QJsonValue &element : list.toArray())
        errors.append(initFromJSON(element.toObject()));
    return errors;
}

// This and the next two errors differ only in their text. operator== compares types, so they are
// equal to each other and to any other unknownError.
VantrelApiError VantrelApiError::emptyAnswer()
{
    return VantrelApiError(std::nullopt, QStringLiteral("The service's answer was empty. Try again."), Type::unknownError);
}

VantrelApiError VantrelApiError::unreadableAnswer()
{
    return VantrelApiError(std::nullopt, QStringLiteral("The service's answer could not be read. Try again."),
                           Type::unknownError);
}

VantrelApiError VantrelApiError::incompleteItemAnswer()
{
    return VantrelApiError(std::nullopt,
                           QStringLiteral("The service's answer was incomplete. If the item was made, it appears in "
                                          "the history at the next sync."),
                           Type::unknownError);
}

// Tests presence, not content: an empty message still wins over the id.
QString ApiBackendError::description() const
{
    if (message)
        return *message;
    if (id)
        return *id;
    return QStringLiteral("unknow error");
}

} // namespace vtt

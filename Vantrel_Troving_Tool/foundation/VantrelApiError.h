#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vtt {

// What the service's own errors have in common (service errors and the
// recognition errors of a response body): the error's id and message as the
// service sent them.
class ApiBackendError {
public:
    virtual ~ApiBackendError() = default;

    std::optional<QString> id;
    std::optional<QString> message;

    std::optional<QString> errorId() const { return id; }
    std::optional<QString> errorMessage() const { return message; }
    // The message, else the id, else "unknow error".
    QString description() const;

protected:
    ApiBackendError() = default;
    ApiBackendError(std::optional<QString> id, std::optional<QString> message)
        : id(std::move(id)), message(std::move(message)) {}
};

// An error the service reported, by an identifier in an error body or by
// the HTTP status, or an unclassified failure.
class VantrelApiError : public ApiBackendError {
public:
    enum class ErrorType {
        invalidPassword,
        invalidJson,
        missingEmail,
        emailNotFound,
        invalidAccessToken,
        missingAccessToken,
        missingTextAndLatex,
        userNotLoggedIn,
        emailNotVerified,
        emailAlreadyExists,
        incorrectPassword,
        unexpectedServerError,
        apiCouldNotBeReached,
        tooManyRequestsMinute,
        tooManyRequestsDay,
        tooManyRequestsMonth,
        trovMaxLimit,
        trovProMaxLimit,
        trovOrgMaxLimit,
        invalidTrovId,
        invalidSyntax,
        missingParameters,
        invalid2faCode,
        mfaRequired,
        unknownConversionID,
        unknownLoginUuid,
        invalidUuidPathParam,
        unknownError,
    };

    VantrelApiError() = default;
    VantrelApiError(std::optional<QString> id, std::optional<QString> message, ErrorType type)
        : ApiBackendError(std::move(id), std::move(message)), type(type) {}

    ErrorType type = ErrorType::unknownError;
    // The HTTP status of the answer that reported it, when an answer did.
    std::optional<int> statusCode;
    // For an error read off an answer: whether the request it answered (the
    // last one sent, after redirects) carried the current session's token to
    // the service's own origin. None for an error made here.
    std::optional<bool> sentWithSessionToken;

    // Whether a refusal of the token may speak of the session's token: not
    // when it answered a request that went without it (a redirect to another
    // host followed without the token, a request made with no session).
    bool concernsSessionToken() const { return sentWithSessionToken.value_or(true); }

    // What the person reads when an answer of the service cannot be used:
    // it was empty, it could not be read, or an item answer without an id.
    static VantrelApiError emptyAnswer();
    static VantrelApiError unreadableAnswer();
    static VantrelApiError incompleteItemAnswer();

    static ErrorType typeForIdentifier(const QString &identifier);
    // From one error object whose values are all strings.
    static VantrelApiError initFromJSON(const QJsonObject &object);
    // No code, 200 and 201 give no error.
    static std::optional<VantrelApiError> initFromStatusCode(std::optional<int> code);
    // The error list of a body ("errors" list, or a bare list); none when
    // the bytes are not JSON.
    static std::optional<QList<VantrelApiError>> decodeErrorBody(const QByteArray &body);

    bool operator==(const VantrelApiError &other) const { return type == other.type; }
};

} // namespace vtt

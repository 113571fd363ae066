#pragma once

#include <QMap>
#include <QString>
#include <optional>
#include <variant>

#include "foundation/VantrelApiError.h"
#include "platform/Result.h"

namespace vtt {

// A failure of the transport between the application and the service.
class NetworkError {
public:
    enum class Case {
        unknown,
        requestTimeout,
        notReachedServer,
        incorrectDataReturned,
        posix,
        notConnectedToInternet,
        internationalRoamingOff,
        connectionLost,
        requestCanceled,
    };
    using UserInfo = QMap<QString, QString>;

    // The domain of failures that come from the operating system's calls.
    static inline const QString posixErrorDomain = QStringLiteral("POSIXErrorDomain");

    NetworkError() = default;
    explicit NetworkError(Case kind, std::optional<QString> description = std::nullopt,
                          std::optional<UserInfo> userInfo = std::nullopt);

    static NetworkError unknown(std::optional<QString> description = std::nullopt);
    static NetworkError requestTimeout(std::optional<QString> description = std::nullopt,
                                       std::optional<UserInfo> userInfo = std::nullopt);
    static NetworkError notReachedServer(std::optional<QString> description = std::nullopt);
    static NetworkError incorrectDataReturned(std::optional<QString> description = std::nullopt);
    static NetworkError posix(std::optional<QString> description = std::nullopt);
    static NetworkError notConnectedToInternet() { return NetworkError(Case::notConnectedToInternet); }
    static NetworkError internationalRoamingOff() { return NetworkError(Case::internationalRoamingOff); }
    static NetworkError connectionLost() { return NetworkError(Case::connectionLost); }
    static NetworkError requestCanceled() { return NetworkError(Case::requestCanceled); }

    // The case for a transport error of the URL-loading or POSIX domain; none
    // without an error or for any other domain. `userInfo` is kept only by a
    // time-out.
    static std::optional<NetworkError> initFromNSError(const std::optional<Error> &error,
                                                       const std::optional<UserInfo> &userInfo);
    // "Error Domain=<domain> Code=<code> "<description>"".
    static QString debugDescription(const Error &error);

    Case kind() const { return m_case; }
    const std::optional<QString> &description() const { return m_description; }
    const std::optional<UserInfo> &userInfo() const { return m_userInfo; }
    // The URL-loading code of the transport failure this error was made from
    // (initFromNSError); none for one made from its case alone. Several
    // codes share a case: a bad address and an unreadable answer are both
    // `incorrectDataReturned`, a failed TLS handshake is `unknown`.
    const std::optional<int> &transportCode() const { return m_transportCode; }

    // The text shown to the user, in the current language.
    QString message() const;
    // The English text of message().
    QString defaultMessage() const;

    // The transport code takes no part: where a description is kept it
    // names the code, and the other cases have one code each.
    bool operator==(const NetworkError &other) const
    {
        return m_case == other.m_case && m_description == other.m_description && m_userInfo == other.m_userInfo;
    }

private:
    // The case of a URL-loading failure.
    static NetworkError fromUrlError(const Error &error, const std::optional<UserInfo> &userInfo);

    Case m_case = Case::unknown;
    std::optional<QString> m_description;
    std::optional<UserInfo> m_userInfo;
    std::optional<int> m_transportCode;
};

// What a failed service call is mapped to: the service's own error or a
// transport failure.
using ApiError = std::variant<VantrelApiError, NetworkError>;

// A record in a service answer that does not decode.
struct DecodingError {
    QString description;
    bool operator==(const DecodingError &) const = default;
};

// Any error a session operation reports.
using SessionError = std::variant<VantrelApiError, NetworkError, DecodingError>;

// The text that describes the error to people: the service error's
// description, the transport error's message, the decoding reason.
QString localizedDescription(const ApiError &error);
QString localizedDescription(const SessionError &error);

} // namespace vtt

/*
 * Sorts transport errors into the cases of NetworkError and gives the text that people see for a
 * failure. An Error enters through initFromNSError, which looks at its domain first and passes
 * URL-loading errors on to fromUrlError, where the code picks the case. For display, message()
 * sends the English text of defaultMessage() through the localization, and the
 * localizedDescription overloads take the text from whichever alternative the variant holds.
 */
#include "foundation/NetworkError.h"

#include "foundation/ApplicationController.h"

#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/HttpSession.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <array>

namespace vtt {

namespace {

// Declared ahead because message() calls it before its definition near the end; the two unnamed
// namespace blocks are one and the same.
QString placeholderLocalized(const QString &englishText);

} // namespace

NetworkError::NetworkError(Case kind, std::optional<QString> description, std::optional<UserInfo> userInfo)
    : m_case(kind), m_description(std::move(description)), m_userInfo(std::move(userInfo))
{
}

NetworkError NetworkError::unknown(std::optional<QString> description)
{
    return NetworkError(Case::unknown, std::move(description));
}

NetworkError NetworkError::requestTimeout(std::optional<QString> description, std::optional<UserInfo> userInfo)
{
    return NetworkError(Case::requestTimeout, std::move(description), std::move(userInfo));
}

NetworkError NetworkError::notReachedServer(std::optional<QString> description)
{
    return NetworkError(Case::notReachedServer, std::move(description));
}

NetworkError NetworkError::incorrectDataReturned(std::optional<QString> description)
{
    return NetworkError(Case::incorrectDataReturned, std::move(description));
}

NetworkError NetworkError::posix(std::optional<QString> description)
{
    return NetworkError(Case::posix, std::move(description));
}

QString NetworkError::debugDescription(const Error &error)
{
    // The description is filled in last, so a marker such as %1 inside its text is not mistaken
    // for a place to fill.
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(error.domain).arg(error.code).arg(error.description);
}

std::optional<NetworkError> NetworkError::initFromNSError(const std::optional<Error> &error,
                                                          const std::optional<UserInfo> &userInfo)
{
    if (!error)
        return std::nullopt;
    // A POSIX error returns before the transport code is set, so its number survives just in the
    // description text.
    if (error->domain == posixErrorDomain)
        return posix(debugDescription(*error));
    if (error->domain != kUrlErrorDomain)
        return std::nullopt;
    NetworkError mapped = fromUrlError(*error, userInfo);
    // The factories leave the transport code empty, so it is added here. Codes -1003 and -1004
    // both become `notReachedServer`, and this field still tells them apart.
    mapped.m_transportCode = error->code;
    return mapped;
}

NetworkError NetworkError::fromUrlError(const Error &error, const std::optional<UserInfo> &userInfo)
{
    const QString description = debugDescription(error);
    // Codes that share one case and are looked up after the switch. For example, -1100 gives
    // `incorrectDataReturned`, while -1200 is in neither place and ends as `unknown` with its
    // description.
    static constexpr std::array incorrectData{-1000, -1002, -1008, -1010, -1011, -1014,
                                              -1015, -1016, -1017, -1100, -1101, -1103};
    switch (error.code) {
    case -1001:
        return requestTimeout(description, userInfo);
    // The description is dropped here, so two cancellations compare equal whatever their errors
    // said.
    case -999:
        return requestCanceled();
    case -1009:
        return notConnectedToInternet();
    case -1018:
        return internationalRoamingOff();
    case -1005:
        return connectionLost();
    case -1003:
    case -1004:
    case -1006:
        return notReachedServer(description);
    default:
        break;
    }
    if (std::find(incorrectData.begin(), incorrectData.end(), error.code) != incorrectData.end())
        return incorrectDataReturned(description);
    return unknown(description);
}

QString NetworkError::defaultMessage() const
{
    switch (m_case) {
    case Case::requestTimeout:
        return QStringLiteral("Upload took longer than expected. Large or multi-page PDFs can take several minutes "
                              "on slower connections \u2014 please try again.");
    case Case::notConnectedToInternet:
        return QStringLiteral("No internet connection. Check your network and try again.");
    case Case::connectionLost:
        return QStringLiteral("Connection dropped during upload. Please try again.");
    // Cases without a text of their own, `requestCanceled` among them, get this general one.
    default:
        return QStringLiteral("There was a network error. Please check your connection and try again. "
                              "If the issue persists, contact support.");
    }
}

QString NetworkError::message() const
{
    return placeholderLocalized(defaultMessage());
}

QString localizedDescription(const ApiError &error)
{
    if (const auto *api = std::get_if<VantrelApiError>(&error))
        return api->description();
    // With the service error ruled out, one alternative is left, so std::get finds it; a further
    // type in the variant would make this throw.
    return std::get<NetworkError>(error).message();
}

QString localizedDescription(const SessionError &error)
{
    if (const auto *api = std::get_if<VantrelApiError>(&error))
        return api->description();
    if (const auto *network = std::get_if<NetworkError>(&error))
        return network->message();
    return std::get<DecodingError>(error).description;
}

namespace {

QString placeholderLocalized(const QString &englishText)
{
    return ApplicationController::localization().localized(VantrelLocalization::placeholderKey, englishText);
}

} // namespace

} // namespace vtt

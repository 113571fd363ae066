/*
 * Turns an optional API error into log text or a sign-in error, makes client ids and writes
 * account log lines.
 */
#pragma once

// The small helpers the files of SignedOutFlowController share. Not for
// other classes.

#include <QString>
#include <QUuid>
#include <optional>

#include "account/SignInProtocols.h"
#include "foundation/AppLogger.h"
#include "foundation/VantrelApiError.h"

namespace vtt::signedoutflow {

inline QString newClientId()
{
    // Without braces the id has 36 characters, hyphens included; Qt writes its hex digits in lower
    // case, hence toUpper.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline QString describe(const std::optional<ApiError> &error)
{
    return error ? localizedDescription(*error) : QString();
}

inline std::optional<SignInError> toSignInError(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    return signInError(*error);
}

inline void logAccount(const QString &line)
{
    AppLogger::log(line, AppLogger::ACCOUNT);
}

} // namespace vtt::signedoutflow

/*
 * Turns a capture failure into the general Error value and back, with the case as the code and a
 * given description kept in userInfo.
 */
#include "capture/CaptureScreenError.h"

namespace vtt {

const QString CaptureScreenError::domain = QStringLiteral("CaptureScreenError");

Error CaptureScreenError::toError() const
{
    // Indexed by the case's number, so the order must match the enum: code 2 gives
    // "accessDenided".
    static const char *const names[] = {"unknown", "imageFileCreateFail", "accessDenided", "otherActionRunning"};
    Error error;
    error.domain = domain;
    error.code = int(kind);
    error.description = description.value_or(QString::fromLatin1(names[int(kind)]));
    if (description)
        error.userInfo.insert(QStringLiteral("description"), *description);
    return error;
}

std::optional<CaptureScreenError> CaptureScreenError::fromError(const Error &error)
{
    if (error.domain != domain || error.code < 0 || error.code > int(Case::otherActionRunning))
        return std::nullopt;
    CaptureScreenError capture;
    capture.kind = Case(error.code);
    // Absent when toError fell back to the case name, which is then not taken for a description.
    if (error.userInfo.contains(QStringLiteral("description")))
        capture.description = error.userInfo.value(QStringLiteral("description")).toString();
    return capture;
}

} // namespace vtt

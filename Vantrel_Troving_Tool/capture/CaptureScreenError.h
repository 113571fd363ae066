#pragma once

#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// The ways a screen capture fails.
struct CaptureScreenError {
    enum class Case {
        unknown,             // carries a description of what went wrong
        imageFileCreateFail, // a captured or read image could not be made
        accessDenided,       // no permission, or nothing could be read
        otherActionRunning,  // a capture or recognition is already running
    };

    Case kind = Case::unknown;
    std::optional<QString> description;

    static CaptureScreenError unknown(std::optional<QString> description = std::nullopt)
    {
        return {Case::unknown, std::move(description)};
    }
    static CaptureScreenError imageFileCreateFail() { return {Case::imageFileCreateFail, std::nullopt}; }
    static CaptureScreenError accessDenided() { return {Case::accessDenided, std::nullopt}; }
    static CaptureScreenError otherActionRunning() { return {Case::otherActionRunning, std::nullopt}; }

    // The error value handed to error handlers: this domain, the case as the
    // code, the description as the text.
    static const QString domain;
    Error toError() const;
    static std::optional<CaptureScreenError> fromError(const Error &error);

    bool operator==(const CaptureScreenError &) const = default;
};

} // namespace vtt

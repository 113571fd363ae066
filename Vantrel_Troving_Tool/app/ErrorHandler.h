#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "capture/CaptureScreenError.h"
#include "contracts/ErrorHandling.h"
#include "foundation/NetworkError.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/VantrelApiError.h"

namespace vtt {

// The signed-in flow's side of the error handler: the five ways a failure
// reaches the user.
class ErrorFlowOutput {
public:
    virtual ~ErrorFlowOutput() = default;
    // For `canvas`, inside the canvas when one is on screen; otherwise in the
    // popover's failure view (with the copied-image line when asked).
    virtual void showFailure(const QString &title, const QString &message, const std::optional<QString> &informativeText,
                             bool showsCopiedImageAction, RecognitionOperationTag operation) = 0;
    virtual void showUserNotification(const QString &title, const QString &subtitle,
                                      const std::optional<QString> &informativeText) = 0;
    // Ends the signed-in state without a logout request.
    virtual void forceLogout() = 0;
    virtual void showMaxLimitPaywall(const VantrelApiError &error) = 0;
    virtual void showRateLimitWarning(const VantrelApiError &error) = 0;
};

// Turns every failure of the signed-in state into exactly one response: a
// failure message, a usage-limit notice, a forced sign-out followed by a
// message, the screen-capture permission alert, a user notification, or
// nothing. Some failures are also queued as analytics events, whether or
// not a router is present. Main thread only.
class ErrorHandler final : public ErrorHandling {
public:
    std::weak_ptr<ErrorFlowOutput> router;

    // The error value is read back into the typed error it was made from
    // (capture and recognition errors); any other value is handled as
    // itself.
    void handleError(const std::optional<Error> &error, bool showsCopiedImageAction,
                     RecognitionOperationTag operation) override;

    // The errors the handler tells apart, in the order they are matched.
    using HandledError = std::variant<NetworkError, RecognitionApiError, VantrelApiError, CaptureScreenError, Error>;
    static HandledError classify(const Error &error);
    void handle(const HandledError &error, bool showsCopiedImageAction, RecognitionOperationTag operation);

    // The permission alert: opens the desktop's screen-capture settings when
    // its first button closes it.
    static void showScreenRecordingAlert();

    // The analytics line of a time-out that carries upload details.
    static QString uploadTimeoutLine(const NetworkError &error);
    // The generic text of a transport error, which has no text of its own.
    static QString genericDescription(const NetworkError &error);
};

} // namespace vtt

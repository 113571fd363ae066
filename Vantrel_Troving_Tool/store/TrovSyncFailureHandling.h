#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "foundation/VantrelApiError.h"
#include "store/TrovRemoteApiService.h"
#include "store/TrovRemoteDataSource.h"

namespace vtt {

// Refusals that sending again will not change.
inline const QList<VantrelApiError::ErrorType> criticalSyncErrorTypes = {
    VantrelApiError::ErrorType::invalidTrovId,
    VantrelApiError::ErrorType::invalidJson,
    VantrelApiError::ErrorType::missingTextAndLatex,
};

bool isCriticalSyncError(const std::optional<TrovApiError> &error);
// The short name of an error in a failure event: "none", "api_<type>",
// "timeout", "offline", ..., or "ns_<code>".
QString syncErrorName(const std::optional<TrovApiError> &error);
// The transport failures that are not worth an event: the server could not
// be reached, no network, roaming off, or the request was cancelled.
bool isUnreportedSyncFailure(const TrovApiError &error);
// Whether a failed request never reached the service: the failures above, a
// failed TLS handshake, an address the transport cannot use.
bool neverLeftSyncFailure(const TrovApiError &error);
// Whether the service may have made the item of a creation that failed, so
// that the item is looked for before it is sent again: the request may have
// left and no answer says the service did not take it (a 4xx, a 503, the
// service's own 500).
bool creationMayHaveBeenApplied(const TrovApiError &error);
// Whether the service may have taken an OCR verdict whose upload failed, so
// that it counts as sent: only when the request left and its answer was lost
// (a time-out, a dropped connection, an answer that did not read) or a
// gateway passed it on and failed (502, 504).
bool verdictMayHaveArrived(const TrovApiError &error);

// What becomes of a local item or feedback whose upload the service
// refused: an ordinary failure leaves it for the next pass, a critical one
// removes it. Both are reported through the shared analytics facade (a
// failure event; for critical ones also a log line, a log-message event and
// a non-fatal crash report); the user is told nothing. Main thread.
class TrovSyncFailureHandler {
public:
    // Local removals; `done` runs on the main queue once the record is gone
    // (or was not there).
    using RemoveTrov = std::function<void(const Trov &trov, std::function<void()> done)>;
    using RemoveFeedback = std::function<void(const OCRFeedback &feedback, std::function<void()> done)>;

    TrovSyncFailureHandler(RemoveTrov removeTrov, RemoveFeedback removeFeedback);

    // The completion runs exactly once, after any local removal.
    void handleTrovSyncError(const TrovApiError &error, const Trov &trov, TrovSyncFailureKind kind,
                             std::function<void()> completion) const;
    void handleOCRFeedbackSyncError(const TrovApiError &error, const OCRFeedback &feedback,
                                    std::function<void()> completion) const;

private:
    void handle(const TrovApiError &error, TrovSyncFailureKind kind, const QString &trovId,
                const QString &criticalMessage, int crashCode,
                const std::function<void(std::function<void()>)> &removeLocally,
                std::function<void()> completion) const;

    RemoveTrov m_removeTrov;
    RemoveFeedback m_removeFeedback;
};

} // namespace vtt

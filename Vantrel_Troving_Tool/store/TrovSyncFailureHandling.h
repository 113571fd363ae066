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

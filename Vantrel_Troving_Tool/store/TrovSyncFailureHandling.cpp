/*
 * Sorts a failed sync request by what its error implies and carries out the consequence for the
 * local record. The free functions judge the error alone: whether a resend is pointless, whether
 * it is worth an event, and whether the request may still have taken effect at the service. The
 * handler's two public methods wrap their item's removal callback and pass it to one shared
 * routine. That routine either leaves the record for the next pass or reports the loss and removes
 * it, and then lets the caller continue through the completion.
 */
#include "store/TrovSyncFailureHandling.h"

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "platform/CrashReporter.h"
#include "platform/HttpSession.h"

namespace vtt {

namespace {

// The case as declared: "invalidJson", "tooManyRequestsMinute", ...
QString apiErrorTypeName(VantrelApiError::ErrorType type)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added without a name here. A value outside the list takes the return after the
    // switch.
    switch (type) {
    case VantrelApiError::ErrorType::invalidPassword: return QStringLiteral("invalidPassword");
    case VantrelApiError::ErrorType::invalidJson: return QStringLiteral("invalidJson");
    case VantrelApiError::ErrorType::missingEmail: return QStringLiteral("missingEmail");
    case VantrelApiError::ErrorType::emailNotFound: return QStringLiteral("emailNotFound");
    case VantrelApiError::ErrorType::invalidAccessToken: return QStringLiteral("invalidAccessToken");
    case VantrelApiError::ErrorType::missingAccessToken: return QStringLiteral("missingAccessToken");
    case VantrelApiError::ErrorType::missingTextAndLatex: return QStringLiteral("missingTextAndLatex");
    case VantrelApiError::ErrorType::userNotLoggedIn: return QStringLiteral("userNotLoggedIn");
    case VantrelApiError::ErrorType::emailNotVerified: return QStringLiteral("emailNotVerified");
    case VantrelApiError::ErrorType::emailAlreadyExists: return QStringLiteral("emailAlreadyExists");
    case VantrelApiError::ErrorType::incorrectPassword: return QStringLiteral("incorrectPassword");
    case VantrelApiError::ErrorType::unexpectedServerError: return QStringLiteral("unexpectedServerError");
    case VantrelApiError::ErrorType::apiCouldNotBeReached: return QStringLiteral("apiCouldNotBeReached");
    case VantrelApiError::ErrorType::tooManyRequestsMinute: return QStringLiteral("tooManyRequestsMinute");
    case VantrelApiError::ErrorType::tooManyRequestsDay: return QStringLiteral("tooManyRequestsDay");
    case VantrelApiError::ErrorType::tooManyRequestsMonth: return QStringLiteral("tooManyRequestsMonth");
    case VantrelApiError::ErrorType::trovMaxLimit: return QStringLiteral("trovMaxLimit");
    case VantrelApiError::ErrorType::trovProMaxLimit: return QStringLiteral("trovProMaxLimit");
    case VantrelApiError::ErrorType::trovOrgMaxLimit: return QStringLiteral("trovOrgMaxLimit");
    case VantrelApiError::ErrorType::invalidTrovId: return QStringLiteral("invalidTrovId");
    case VantrelApiError::ErrorType::invalidSyntax: return QStringLiteral("invalidSyntax");
    case VantrelApiError::ErrorType::missingParameters: return QStringLiteral("missingParameters");
    case VantrelApiError::ErrorType::invalid2faCode: return QStringLiteral("invalid2faCode");
    case VantrelApiError::ErrorType::mfaRequired: return QStringLiteral("mfaRequired");
    case VantrelApiError::ErrorType::unknownConversionID: return QStringLiteral("unknownConversionID");
    case VantrelApiError::ErrorType::unknownLoginUuid: return QStringLiteral("unknownLoginUuid");
    case VantrelApiError::ErrorType::invalidUuidPathParam: return QStringLiteral("invalidUuidPathParam");
    case VantrelApiError::ErrorType::unknownError: return QStringLiteral("unknownError");
    }
    return QStringLiteral("unknownError");
}

QString networkErrorName(NetworkError::Case kind)
{
    switch (kind) {
    case NetworkError::Case::unknown: return QStringLiteral("unknown_network");
    case NetworkError::Case::requestTimeout: return QStringLiteral("timeout");
    case NetworkError::Case::notReachedServer: return QStringLiteral("no_server");
    case NetworkError::Case::incorrectDataReturned: return QStringLiteral("bad_data");
    case NetworkError::Case::posix: return QStringLiteral("posix");
    case NetworkError::Case::notConnectedToInternet: return QStringLiteral("offline");
    case NetworkError::Case::internationalRoamingOff: return QStringLiteral("roaming_off");
    case NetworkError::Case::connectionLost: return QStringLiteral("connection_lost");
    // Leaves the switch for the final return, which also serves a value that matches no case.
    case NetworkError::Case::requestCanceled: break;
    }
    return QStringLiteral("canceled");
}

// The flag dropped tells the two outcomes apart in the event: false when the record stays for
// another pass, true on the critical path. The cast below relies on both enums keeping equal
// values, so a kind added to one needs the same number in the other.
void trackFailure(TrovSyncFailureKind kind, const QString &trovId, const TrovApiError &error, bool dropped)
{
    // The analytics kinds carry the same integers.
    VantrelAnalytics::shared()->trackTrovSyncFailure(static_cast<VantrelAnalytics::TrovSyncFailureKind>(kind), trovId,
                                                     syncErrorName(error), dropped);
}

} // namespace

bool isCriticalSyncError(const std::optional<TrovApiError> &error)
{
    if (!error)
        return false;
    // get_if yields null for the other alternatives, so a network failure or an unreadable answer
    // is never critical, and neither leads to a removal.
    const auto *api = std::get_if<VantrelApiError>(&*error);
    return api && criticalSyncErrorTypes.contains(api->type);
}

QString syncErrorName(const std::optional<TrovApiError> &error)
{
    if (!error)
        return QStringLiteral("none");
    if (const auto *api = std::get_if<VantrelApiError>(&*error))
        return QStringLiteral("api_") + apiErrorTypeName(api->type);
    if (const auto *network = std::get_if<NetworkError>(&*error))
        return networkErrorName(network->kind());
    // Neither an API nor a network error: the name is built from the converted error's number, so
    // code 12 gives "ns_12".
    return QStringLiteral("ns_") + QString::number(toError(*error).code);
}

bool isUnreportedSyncFailure(const TrovApiError &error)
{
    const auto *network = std::get_if<NetworkError>(&error);
    if (!network)
        return false;
    // Time-outs, lost connections, bad data, posix and unknown failures take the default and are
    // therefore reported.
    switch (network->kind()) {
    case NetworkError::Case::notReachedServer:
    case NetworkError::Case::notConnectedToInternet:
    case NetworkError::Case::internationalRoamingOff:
    case NetworkError::Case::requestCanceled:
        return true;
    default:
        return false;
    }
}

bool neverLeftSyncFailure(const TrovApiError &error)
{
    if (isUnreportedSyncFailure(error))
        return true;
    const auto *network = std::get_if<NetworkError>(&error);
    // Without a transport code there is no proof that the request stayed here, so the answer is
    // false and the callers go on to weigh the other signs.
    if (!network || !network->transportCode())
        return false;
    switch (static_cast<TransportError>(*network->transportCode())) {
    case TransportError::BadUrl:
    case TransportError::UnsupportedUrl:
    case TransportError::SecureConnectionFailed:
        return true;
    default:
        return false;
    }
}

// A transport failure after the request may have left, a gateway's 502 or
// 504, another unknown server error (501, 505, 507, ...) or an answer that
// did not read is looked for; a refusal, a 503 and the service's own 500 made
// nothing.
bool creationMayHaveBeenApplied(const TrovApiError &error)
{
    // Has to come first: the next test answers true for every network error, so an offline failure
    // would otherwise count as a creation that may have been applied.
    if (neverLeftSyncFailure(error))
        return false;
    if (std::holds_alternative<NetworkError>(error))
        return true;
    if (const auto *api = std::get_if<VantrelApiError>(&error)) {
        if (const std::optional<int> status = api->statusCode) {
            // Settled by status before the type is looked at, because a 503 typed
            // apiCouldNotBeReached would otherwise come out as true below. A 404 gives false here
            // and a 502 gives true in the next test.
            if (*status == 503 || (*status >= 400 && *status < 500))
                return false;
            if (*status == 502 || *status == 504)
                return true;
        }
        // Decides for errors without a status and for statuses not settled above. A 500 typed
        // unexpectedServerError gives false, while a 501 typed unknownError gives true.
        return api->type == VantrelApiError::ErrorType::apiCouldNotBeReached ||
               api->type == VantrelApiError::ErrorType::unknownError;
    }
    return true; // an answer that did not read
}

// Every other status says the service did not take the verdict (a refusal,
// 503, 501, 505, 507, its own 500), and so does a transport failure of
// another kind (no answer came that the service could have sent after
// counting it).
bool verdictMayHaveArrived(const TrovApiError &error)
{
    if (neverLeftSyncFailure(error))
        return false;
    // Narrower than the creation check, where any network error that may have left counts. Here
    // true means the verdict is taken as sent, so posix and unknown failures give false.
    if (const auto *network = std::get_if<NetworkError>(&error)) {
        const NetworkError::Case kind = network->kind();
        return kind == NetworkError::Case::requestTimeout || kind == NetworkError::Case::connectionLost ||
               kind == NetworkError::Case::incorrectDataReturned;
    }
    if (const auto *api = std::get_if<VantrelApiError>(&error)) {
        // With a status the answer is final, so a 500 gives false. An API error without one falls
        // through to the last return and gives true.
        if (const std::optional<int> status = api->statusCode)
            return *status == 502 || *status == 504;
    }
    return true; // an answer that did not read
}

// Either callback may be empty; a critical failure of that kind is then reported and completed
// without a local removal.
TrovSyncFailureHandler::TrovSyncFailureHandler(RemoveTrov removeTrov, RemoveFeedback removeFeedback)
    : m_removeTrov(std::move(removeTrov)), m_removeFeedback(std::move(removeFeedback))
{
}

// Every path ends in a single use of done: called directly, or handed to removeLocally, which then
// has to call it exactly once. A removal that drops it leaves the caller waiting for its
// completion.
void TrovSyncFailureHandler::handle(const TrovApiError &error, TrovSyncFailureKind kind, const QString &trovId,
                                    const QString &criticalMessage, int crashCode,
                                    const std::function<void(std::function<void()>)> &removeLocally,
                                    std::function<void()> completion) const
{
    // Calling an empty std::function throws, so the wrapper lets callers pass no completion.
    auto done = [completion = std::move(completion)]() {
        if (completion)
            completion();
    };
    // Critical errors are API errors only, so the filter for unreported network failures matters
    // in this branch alone.
    if (!isCriticalSyncError(error)) {
        // Kept: its local flag puts it into the next pass again.
        if (!isUnreportedSyncFailure(error))
            trackFailure(kind, trovId, error, false);
        done();
        return;
    }
    const QString message = criticalMessage + localizedDescription(error);
    AppLogger::log(message, AppLogger::SYNCHRONIZATION);
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::error, VantrelAnalytics::LogSource::api,
                                                message);
    // The code separates the two sources of this report: 1 for a trov, 2 for OCR feedback.
    CrashReporter::recordError(Error{QStringLiteral("com.vantrel.sync"), crashCode, message,
                                     {{QStringLiteral("NSLocalizedDescription"), message}}});
    trackFailure(kind, trovId, error, true);
    if (removeLocally)
        removeLocally(done);
    else
        done();
}

void TrovSyncFailureHandler::handleTrovSyncError(const TrovApiError &error, const Trov &trov, TrovSyncFailureKind kind,
                                                 std::function<void()> completion) const
{
    // Stays empty when no callback was given, because the shared routine tests it. A lambda set
    // regardless would pass that test and then call an empty function.
    std::function<void(std::function<void()>)> remove;
    // The lambda holds its own copy of the item and dies when this method returns. The callback
    // receives a reference to that copy, so a removal that finishes later must take a copy itself.
    if (m_removeTrov)
        remove = [this, trov](std::function<void()> done) { m_removeTrov(trov, std::move(done)); };
    handle(error, kind, trov.id, QStringLiteral("Trov ") + trov.id + QStringLiteral(" removed due to critical sync error: "),
           1, remove, std::move(completion));
}

void TrovSyncFailureHandler::handleOCRFeedbackSyncError(const TrovApiError &error, const OCRFeedback &feedback,
                                                        std::function<void()> completion) const
{
    std::function<void(std::function<void()>)> remove;
    if (m_removeFeedback)
        remove = [this, feedback](std::function<void()> done) { m_removeFeedback(feedback, std::move(done)); };
    // Feedback is reported under the id of the trov it belongs to, and the fixed kind keeps its
    // events apart from those of the trov itself.
    handle(error, TrovSyncFailureKind::ocrFeedback, feedback.trovID,
           QStringLiteral("OCR feedback for trov ") + feedback.trovID +
               QStringLiteral(" removed due to critical sync error: "),
           2, remove, std::move(completion));
}

} // namespace vtt

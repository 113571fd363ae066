/*
 * Turns an error into what the person sees and what analytics records. handleError takes a plain
 * optional error, classify narrows it to one of the typed alternatives of HandledError, and handle
 * branches on that type. Branches that end in the failure view fill a local Failure, which goes to
 * the flow output at the end; the others call their own output method, open an alert or stay
 * silent, and return early. The output is reached through router, which may have expired: tracking
 * still happens then, but nothing is sent to a flow.
 */
#include "app/ErrorHandler.h"

#include "analytics/VantrelAnalytics.h"
#include "capture/ScreenshotUtility.h"
#include "export/OpenedFiles.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/RecognitionErrorValue.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/MainQueue.h"
#include "platform/ScreenCapture.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

using LogLevel = VantrelAnalytics::LogLevel;
using LogSource = VantrelAnalytics::LogSource;

// Keys are read as Latin-1, so they have to stay plain ASCII literals to match the entries of the
// string table.
QString failureText(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

void trackError(LogSource source, const std::optional<QString> &message)
{
    VantrelAnalytics::shared()->trackLogMessage(LogLevel::error, source, message);
}

// The Swift-style rendering of an optional text: Optional("text") or nil.
QString optionalDebugText(const std::optional<QString> &text)
{
    // A missing text gives nil without quotes, while an empty one gives Optional(""), so a log
    // line tells the two apart.
    if (!text)
        return QStringLiteral("nil");
    QString escaped = *text;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // for a quote would be doubled too: a"b has to become a\"b, not a\\"b.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("Optional(\"") + escaped + QStringLiteral("\")");
}

// The content of one failure view, gathered by the branches of handle. Without details there is
// only a title and a message.
struct Failure {
    QString title;
    QString message;
    std::optional<QString> details;
};

} // namespace

// The number in the text is the integer value of the error's kind, so reordering the cases of
// NetworkError::Case changes what people read and report. A kind with value 3 reads "(NetworkError
// error 3.)".
QString ErrorHandler::genericDescription(const NetworkError &error)
{
    return QStringLiteral("The operation couldn\u2019t be completed. (NetworkError error %1.)").arg(int(error.kind()));
}

QString ErrorHandler::uploadTimeoutLine(const NetworkError &error)
{
    // A missing user info becomes an empty map, so the lookups below fall back to "undefined" one
    // by one. With only a size of 2048 stored, the line reads "dimension (w/h) - undefined, image
    // size - 2048 bytes".
    const NetworkError::UserInfo info = error.userInfo().value_or(NetworkError::UserInfo{});
    const QString undefined = QStringLiteral("undefined");
    return QStringLiteral("Cannot upload image: dimension (w/h) - ") + info.value(QStringLiteral("imageDimensionKey"), undefined)
        + QStringLiteral(", image size - ") + info.value(QStringLiteral("imageSizeKey"), undefined)
        + QStringLiteral(" bytes. Error: ") + error.description().value_or(QStringLiteral("empty")) + QStringLiteral(")");
}

ErrorHandler::HandledError ErrorHandler::classify(const Error &error)
{
    // The conversion yields a variant of its own; the visitor rewraps whichever type it holds as a
    // HandledError.
    if (const auto recognition = recognitionErrorFromError(error))
        return std::visit([](const auto &typed) -> HandledError { return typed; }, *recognition);
    if (const auto capture = CaptureScreenError::fromError(error))
        return *capture;
    // An error that neither conversion recognises keeps its domain and user info, which the last
    // branch of handle reads.
    return error;
}

void ErrorHandler::handleError(const std::optional<Error> &error, bool showsCopiedImageAction,
                               RecognitionOperationTag operation)
{
    // No error means nothing to do, so callers can pass on an optional result unchecked.
    if (!error)
        return;
    handle(classify(*error), showsCopiedImageAction, operation);
}

void ErrorHandler::handle(const HandledError &error, bool showsCopiedImageAction, RecognitionOperationTag operation)
{
    // Locked once, so the output stays alive for the whole call; each use below still checks it
    // for null.
    const std::shared_ptr<ErrorFlowOutput> output = router.lock();
    std::optional<Failure> failure;

    if (const auto *network = std::get_if<NetworkError>(&error)) {
        using Case = NetworkError::Case;
        const QString networkTitle = failureText("failure.errors.network.title");
        const QString networkMessage = failureText("failure.errors.network.message");
        switch (network->kind()) {
        case Case::unknown:
        case Case::incorrectDataReturned:
        case Case::posix:
            trackError(LogSource::network, network->description());
            failure = Failure{networkTitle, networkMessage, genericDescription(*network)};
            break;
        case Case::requestTimeout:
            // With user info, the log gets the upload line with the image's dimensions and size;
            // without it, only the error's own description.
            trackError(LogSource::network, network->userInfo() ? std::optional(uploadTimeoutLine(*network))
                                                               : network->description());
            failure = Failure{failureText("failure.errors.timeout.title"), failureText("failure.errors.timeout.message"),
                              std::nullopt};
            break;
        case Case::notReachedServer:
            trackError(LogSource::network, network->description());
            failure = Failure{failureText("failure.errors.notReachedServer.title"),
                              failureText("failure.errors.notReachedServer.message"), std::nullopt};
            break;
        // A missing connection is shown but not tracked, and it carries no details.
        case Case::notConnectedToInternet:
            failure = Failure{networkTitle, networkMessage, std::nullopt};
            break;
        case Case::internationalRoamingOff:
        case Case::connectionLost:
            failure = Failure{networkTitle, networkMessage, genericDescription(*network)};
            break;
        // A cancelled request ends silently, neither tracked nor shown.
        case Case::requestCanceled:
            return;
        }
    } else if (const auto *recognition = std::get_if<RecognitionApiError>(&error)) {
        if (recognition->type == RecognitionApiError::ErrorType::trovMaxLimit) {
            VantrelAnalytics::shared()->trackUpgradePrompt();
            // Repacked as an API error, so that this limit and the API's own limits open the
            // paywall through the same output method.
            if (output)
                output->showMaxLimitPaywall(
                    VantrelApiError(recognition->id, recognition->message, VantrelApiError::ErrorType::trovMaxLimit));
            return;
        }
        trackError(LogSource::imageDecode, recognition->message);
        failure = Failure{recognition->id.value_or(QStringLiteral("Image Decode Error")),
                          recognition->message.value_or(QStringLiteral("Something wrong")), std::nullopt};
    } else if (const auto *api = std::get_if<VantrelApiError>(&error)) {
        using Type = VantrelApiError::ErrorType;
        // Built before the switch because two outcomes share it: the refused session token and the
        // default case.
        const Failure apiFailure{api->id.value_or(QStringLiteral("Api Error")),
                                 api->message.value_or(QStringLiteral("Something wrong")), std::nullopt};
        switch (api->type) {
        case Type::tooManyRequestsMinute:
        case Type::tooManyRequestsDay:
        case Type::tooManyRequestsMonth:
            // Rate limits get their own warning in place of the failure view, and are not tracked
            // as errors.
            if (output)
                output->showRateLimitWarning(*api);
            return;
        case Type::trovMaxLimit:
        case Type::trovProMaxLimit:
        case Type::trovOrgMaxLimit:
            VantrelAnalytics::shared()->trackUpgradePrompt();
            if (output)
                output->showMaxLimitPaywall(*api);
            return;
        case Type::invalidAccessToken:
        case Type::missingAccessToken:
        case Type::mfaRequired:
            // A refusal of a request that went without the session's token
            // (a redirect to another host) is that request's failure alone.
            if (api->concernsSessionToken()) {
                // The logout comes first and the failure is shown after it, by the call at the
                // end, so the output has to accept showFailure once it has been told to log out.
                if (output)
                    output->forceLogout();
                failure = apiFailure;
                break;
            }
            [[fallthrough]];
        default:
            trackError(LogSource::api, api->message);
            failure = apiFailure;
            break;
        }
    } else if (const auto *capture = std::get_if<CaptureScreenError>(&error)) {
        using Case = CaptureScreenError::Case;
        switch (capture->kind) {
        case Case::imageFileCreateFail:
            failure = Failure{QStringLiteral("Capture Screen Error"),
                              QStringLiteral("Can't create image file. Try restart your computer. If it does not help, "
                                             "please, contact to support."),
                              std::nullopt};
            break;
        case Case::accessDenided: {
            UserDefaults &defaults = ApplicationController::userDefaults();
            // A desktop that refuses through its own portal answered no prompt
            // of ours: the person is told what to allow at once.
            if (ApplicationController::isFirstTakeScreenshotAction() && ScreenCapture::shared().accessAdvice().isEmpty()) {
                // The first refusal ends here with no message from this class; only the flag is
                // stored, and synchronised at once.
                defaults.setBool(DefaultsKey::isFirstTakeScreenshotActionKey, false);
                defaults.synchronize();
            } else {
                // Queued, so this call returns before the modal alert opens instead of blocking
                // its caller until the alert is closed. It needs no output, so it appears even
                // when router has expired.
                MainQueue::async([] { showScreenRecordingAlert(); });
            }
            return;
        }
        case Case::otherActionRunning:
            failure = Failure{QStringLiteral("Warning!"),
                              QStringLiteral("Other trov recognition action is running. Please wait until it finishes."),
                              std::nullopt};
            break;
        case Case::unknown:
            trackError(LogSource::screen,
                       QStringLiteral("Did fail to cupture screen. Error: ") + optionalDebugText(capture->description));
            failure = Failure{QStringLiteral("Capture Screen Error"),
                              QStringLiteral("Something wrong with screen capture, try restart your computer. If it does "
                                             "not help, please, contact to support."),
                              capture->description};
            break;
        }
    } else {
        // The remaining alternative is the plain Error. A new type added to HandledError needs its
        // own branch above, or std::get throws here.
        const Error &other = std::get<Error>(error);
        // A file the desktop did not open: its name, why, and where it is
        // (the failure view shows one text under the title).
        if (other.domain == OpenedFiles::errorDomain) {
            failure = Failure{other.userInfo.value(QStringLiteral("fileName")).toString(),
                              other.description + QStringLiteral(" It is in the folder ") +
                                  other.userInfo.value(QStringLiteral("folder")).toString() + u'.',
                              std::nullopt};
        } else if (other.domain == OpenedFiles::pageErrorDomain) {
            // A page the desktop did not open: its site, why, and the address to open by hand.
            failure = Failure{other.userInfo.value(QStringLiteral("host")).toString(), other.description, std::nullopt};
        } else {
            // Other errors go out as a notification with an empty title, carrying only their
            // description.
            if (output)
                output->showUserNotification(QString(), QString(), other.description);
            return;
        }
    }

    // Only this path uses showsCopiedImageAction and operation; the branches that returned earlier
    // ignore them.
    if (failure && output)
        output->showFailure(failure->title, failure->message, failure->details, showsCopiedImageAction, operation);
}

void ErrorHandler::showScreenRecordingAlert()
{
    // The result is compared with the position in the button list, so the settings button has to
    // stay first. Any other result just closes the alert.
    const int button = Alerts::runModal({Alert::Style::critical, failureText("failure.errors.screenRecording.message"),
                                         ScreenCapture::shared().accessAdvice(),
                                         {failureText("failure.errors.screenRecording.buttons.preferences.title"),
                                          failureText("failure.errors.screenRecording.buttons.close.title")}});
    if (button == 0)
        ScreenshotUtility::openScreenCaptureSettings();
}

} // namespace vtt

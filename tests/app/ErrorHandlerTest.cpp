// The error handler: every kind of failure to its one response, the
// analytics events it queues, and the screen-capture permission alert.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/ErrorHandler.h"
#include "export/OpenedFiles.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/RecognitionErrorValue.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/FakeScreenCapture.h"
#include "platform/UserDefaults.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"

using namespace vtt;

namespace {

using Type = VantrelApiError::ErrorType;

// Stands in for the user interface. Each call becomes one line of text in a shared list, so a
// single comparison checks which methods ran, in what order and with which arguments.
struct RecordingRouter final : ErrorFlowOutput {
    QStringList calls;
    void showFailure(const QString &title, const QString &message, const std::optional<QString> &details,
                     bool copied, RecognitionOperationTag operation) override
    {
        // The arguments go to one arg call, which fills the places in a single pass, so a title or
        // message that itself contains "%2" is recorded as it stands. Missing details become "-",
        // which keeps them apart from details that are present but empty.
        calls << QStringLiteral("failure|%1|%2|%3|%4|%5")
                     .arg(title, message, details.value_or(QStringLiteral("-")), copied ? "copied" : "plain",
                          operation == RecognitionOperationTag::canvas ? "canvas" : "regular");
    }
    void showUserNotification(const QString &title, const QString &subtitle,
                              const std::optional<QString> &text) override
    {
        calls << QStringLiteral("notification|%1|%2|%3").arg(title, subtitle, text.value_or(QStringLiteral("-")));
    }
    void forceLogout() override { calls << QStringLiteral("logout"); }
    void showMaxLimitPaywall(const VantrelApiError &error) override
    {
        // Unlike the details of a failure, a missing id or message is recorded as empty text here,
        // so absent and empty look alike.
        calls << QStringLiteral("paywall|%1|%2").arg(error.id.value_or(QString()), error.message.value_or(QString()));
    }
    void showRateLimitWarning(const VantrelApiError &error) override
    {
        calls << QStringLiteral("rate|%1").arg(error.id.value_or(QString()));
    }
};

QString text(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

class Handler : public ::testing::Test {
protected:
    // The body runs after the members are built, so both the router and the handler exist by now.
    Handler() { handler.router = router; }

    void report(const Error &error, bool copied = false, RecognitionOperationTag tag = RecognitionOperationTag::regular)
    {
        handler.handleError(error, copied, tag);
    }
    // "level|source|message" of each log-message event, and the other event types.
    QStringList events() const
    {
        // The list is rebuilt on each call from everything recorded since the fixture was made, so
        // it only grows during a test. A caller that wants the events of one report has to skip
        // the earlier ones itself.
        QStringList out;
        for (const VantrelEvent &event : analytics.events()) {
            // An event of a type other than the two handled here leaves no entry, so comparisons
            // with this list cover log messages and upgrade prompts only. A missing metadata value
            // reads as empty: a log event without a message ends in "|".
            if (event.type() == VantrelEventType::customMessage)
                out << QStringLiteral("log|%1|%2|%3")
                           .arg(event.value(MetadataKey::dataLevel).value_or(QString()),
                                event.value(MetadataKey::dataSourceObject).value_or(QString()),
                                event.value(MetadataKey::dataMessage).value_or(QString()));
            else if (event.type() == VantrelEventType::upgradePrompt)
                out << QStringLiteral("upgrade_prompt");
        }
        return out;
    }

    // Members are built from top to bottom and destroyed in reverse. The home must come first, so
    // that it is in place when the defaults are reset and outlasts everything declared after it.
    test::TempHome home;
    // The comma expression lets the reset run as a member initialiser, at this point in the order;
    // the stored true has no other use.
    bool defaultsReset = (UserDefaults::resetStandardForTesting(), true);
    test::ScopedRecordingAnalytics analytics;
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    ErrorHandler handler;
};

} // namespace

TEST_F(Handler, TransportErrorsShowTheirLocalisedMessages)
{
    // Guards the comparisons below. If the lookup merely gave the key back, the expected and the
    // recorded text would match without any localised message being there.
    EXPECT_NE(text("failure.errors.network.title"), QStringLiteral("failure.errors.network.title"));
    // Only the start of the expected line. Each case appends its details, the copied flag and the
    // operation, for example "-|plain|regular".
    const QString network = QStringLiteral("failure|%1|%2|").arg(text("failure.errors.network.title"),
                                                                text("failure.errors.network.message"));
    struct Case {
        NetworkError error;
        QString call;
        // Empty means that the case must queue no event, not that it queues one with empty text.
        QString event;
    };
    // The message inside the error goes to the log, not to the user: "boom" is logged, while the
    // details shown are the generic description, the same as for an unknown error made without a
    // message. Being offline or losing the connection logs nothing, and the posix error logs an
    // empty message.
    const std::vector<Case> cases{
        {NetworkError::unknown(QStringLiteral("boom")), network + ErrorHandler::genericDescription(NetworkError::unknown()) + "|plain|regular",
         "log|error|network|boom"},
        {NetworkError::notConnectedToInternet(), network + "-|plain|regular", {}},
        {NetworkError::connectionLost(), network + ErrorHandler::genericDescription(NetworkError::connectionLost()) + "|plain|regular", {}},
        {NetworkError::posix(), network + ErrorHandler::genericDescription(NetworkError::posix()) + "|plain|regular",
         "log|error|network|"},
        {NetworkError::notReachedServer(QStringLiteral("far")),
         QStringLiteral("failure|%1|%2|-|plain|regular")
             .arg(text("failure.errors.notReachedServer.title"), text("failure.errors.notReachedServer.message")),
         "log|error|network|far"},
        {NetworkError::requestTimeout(QStringLiteral("slow")),
         QStringLiteral("failure|%1|%2|-|plain|regular")
             .arg(text("failure.errors.timeout.title"), text("failure.errors.timeout.message")),
         "log|error|network|slow"},
    };
    for (const Case &c : cases) {
        router->calls.clear();
        // The router's calls can be cleared between cases but the recorded events are not, so the
        // count before the report marks where this case's own events start.
        const qsizetype before = events().size();
        report(toError(RecognitionError(c.error)));
        EXPECT_EQ(router->calls, QStringList{c.call});
        const QStringList added = events().mid(before);
        EXPECT_EQ(added, c.event.isEmpty() ? QStringList{} : QStringList{c.event}) << c.call.toStdString();
    }
}

TEST_F(Handler, ATimeOutWithUploadDetailsLogsTheUploadLine)
{
    // The presence of user info selects the upload line; the earlier time-out with "slow" and no
    // user info logs just "slow". Here the dimension is given and the size is not, so the size
    // reads "undefined".
    report(toError(RecognitionError(NetworkError::requestTimeout(
        QStringLiteral("slow"), NetworkError::UserInfo{{QStringLiteral("imageDimensionKey"), QStringLiteral("10x20")}}))));
    // An empty map still counts as upload details. Both values then read "undefined", and the
    // missing message reads "empty".
    report(toError(RecognitionError(NetworkError::requestTimeout(std::nullopt, NetworkError::UserInfo{}))));
    EXPECT_EQ(events(), (QStringList{
                            "log|error|network|Cannot upload image: dimension (w/h) - 10x20, image size - undefined "
                            "bytes. Error: slow)",
                            "log|error|network|Cannot upload image: dimension (w/h) - undefined, image size - "
                            "undefined bytes. Error: empty)",
                        }));
}

TEST_F(Handler, ACancelledRequestOrNoErrorDoesNothing)
{
    report(toError(RecognitionError(NetworkError::requestCanceled())));
    // Passing no error at all must be harmless, even with the copied flag set.
    handler.handleError(std::nullopt, true, RecognitionOperationTag::regular);
    EXPECT_TRUE(router->calls.isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(Handler, ServiceErrorsShowTheirIdAndMessageOrTakeTheirNotice)
{
    // With neither id nor message, the view falls back to "Api Error" and "Something wrong", but
    // the log event keeps the empty message rather than the fallback. The copied flag and the
    // canvas tag must reach the router unchanged.
    report(toError(RecognitionError(VantrelApiError(std::nullopt, std::nullopt, Type::invalidJson))), true,
           RecognitionOperationTag::canvas);
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("too_many_requests_day"), QStringLiteral("wait"),
                                                    Type::tooManyRequestsDay))));
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("trov_pro_max_limit"), QStringLiteral("limit"),
                                                    Type::trovProMaxLimit))));
    // The one error here that makes two calls: the logout comes first, then the failure with its
    // id and message.
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("invalid_access_token"), QStringLiteral("again"),
                                                    Type::invalidAccessToken))));
    EXPECT_EQ(router->calls, (QStringList{
                                 "failure|Api Error|Something wrong|-|copied|canvas",
                                 "rate|too_many_requests_day",
                                 "paywall|trov_pro_max_limit|limit",
                                 "logout",
                                 "failure|invalid_access_token|again|-|plain|regular",
                             }));
    // Four reports give two events: the first is logged and the limit queues an upgrade prompt,
    // while the rate limit and the rejected token queue nothing.
    EXPECT_EQ(events(), (QStringList{"log|error|api|", "upgrade_prompt"}));
}

TEST_F(Handler, RecognitionErrorsShowTheirIdOrAnImageDecodeError)
{
    report(toError(RecognitionError(RecognitionApiError(std::nullopt, QStringLiteral("no content"),
                                                        RecognitionApiError::ErrorType::imageNoContent))),
           true);
    // The paywall method takes a service error, so a recognition error that hits the limit has to
    // arrive there as one, with its id and message kept.
    report(toError(RecognitionError(RecognitionApiError(QStringLiteral("trov_max_limit"), QStringLiteral("max"),
                                                        RecognitionApiError::ErrorType::trovMaxLimit))));
    EXPECT_EQ(router->calls, (QStringList{"failure|Image Decode Error|no content|-|copied|regular",
                                          "paywall|trov_max_limit|max"}));
    EXPECT_EQ(events(), (QStringList{"log|error|image_decode|no content", "upgrade_prompt"}));
}

TEST_F(Handler, WithoutARouterNothingIsShownButTheEventsAreStillQueued)
{
    // Drops the fixture's pointer without touching the handler's, so the test also relies on the
    // handler not keeping the router alive.
    router.reset();
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("trov_max_limit"), {}, Type::trovMaxLimit))));
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("x"), QStringLiteral("m"), Type::invalidSyntax))));
    report(toError(RecognitionError(VantrelApiError(QStringLiteral("invalid_access_token"), {}, Type::invalidAccessToken))));
    // The upgrade prompt and the log entry do not depend on a router being there. The token error
    // adds nothing, just as it does with a router.
    EXPECT_EQ(events(), (QStringList{"upgrade_prompt", "log|error|api|m"}));
}

TEST_F(Handler, CaptureErrorsAndOtherErrors)
{
    report(CaptureScreenError::otherActionRunning().toError(), false, RecognitionOperationTag::canvas);
    report(CaptureScreenError::imageFileCreateFail().toError());
    // The quotes show the two forms of one message: the router gets the text as it is, while the
    // log wraps it in Optional("...") and puts a backslash before each inner quote. Without a
    // message, the next report logs nil and shows no details.
    report(CaptureScreenError::unknown(QStringLiteral("no \"pixels\"")).toError());
    report(CaptureScreenError::unknown().toError());
    // An error from a domain the handler has no case for becomes a notification with empty title
    // and subtitle and the description as its text, and it is not logged.
    report(Error{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("The file doesn't exist."), {}});
    EXPECT_EQ(router->calls,
              (QStringList{
                  "failure|Warning!|Other trov recognition action is running. Please wait until it finishes.|-|plain|canvas",
                  "failure|Capture Screen Error|Can't create image file. Try restart your computer. If it does not "
                  "help, please, contact to support.|-|plain|regular",
                  "failure|Capture Screen Error|Something wrong with screen capture, try restart your computer. If it "
                  "does not help, please, contact to support.|no \"pixels\"|plain|regular",
                  "failure|Capture Screen Error|Something wrong with screen capture, try restart your computer. If it "
                  "does not help, please, contact to support.|-|plain|regular",
                  "notification|||The file doesn't exist.",
              }));
    EXPECT_EQ(events(), (QStringList{"log|error|screen|Did fail to cupture screen. Error: Optional(\"no \\\"pixels\\\"\")",
                                     "log|error|screen|Did fail to cupture screen. Error: nil"}));
}

// A file the desktop did not open shows in the failure view: its name, why,
// and the folder it is in.
TEST_F(Handler, AFileTheDesktopDidNotOpenIsNamedWithWhyAndItsFolder)
{
    // The path is split in two: "Doc-1.docx" becomes the title, and "/home/ada/Downloads" ends the
    // message.
    report(OpenedFiles::failure(QStringLiteral("/home/ada/Downloads/Doc-1.docx"), Workspace::FileOpening::noApplication));
    EXPECT_EQ(router->calls,
              (QStringList{"failure|Doc-1.docx|The file could not be opened: no application is set up to open it. It "
                           "is in the folder /home/ada/Downloads.|-|plain|regular"}));
}

// A page the desktop did not open: its site, why, and the address to open
// by hand, without the query that carries the e-mail address.
TEST_F(Handler, APageTheDesktopDidNotOpenIsNamedWithWhyAndItsAddress)
{
    // The host becomes the title, and the address in the message stops at the path "/", so
    // "expected_email" and its value appear nowhere in the recorded line.
    report(OpenedFiles::pageFailure(QUrl(QStringLiteral("https://app.vantrel.example/?expected_email=ada%40example.com")),
                                    Workspace::FileOpening::noApplication));
    EXPECT_EQ(router->calls,
              (QStringList{"failure|app.vantrel.example|The page could not be opened: no web browser is set up. Open "
                           "https://app.vantrel.example/ in your browser.|-|plain|regular"}));
}

TEST_F(Handler, TheFirstDeniedCaptureShowsNoAlertAndLaterOnesDo)
{
    std::vector<Alert> alerts;
    int answer = 1;
    // Captures by reference, so assigning to answer later changes the button that the next alert
    // reports. The number is an index into the alert's buttons: 0 is preferences, 1 is close.
    ScopedAlertResponder responder([&](const Alert &alert) {
        alerts.push_back(alert);
        return answer;
    });
    FakeScreenCapture screens;
    ScreenCapture::setShared(&screens);

    // Starts from fresh defaults, so this is the first denial: it clears the first-time flag
    // instead of alerting. Events are processed before the check, since an alert still waiting in
    // the queue would otherwise go unnoticed.
    report(CaptureScreenError::accessDenided().toError());
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(ApplicationController::isFirstTakeScreenshotAction());
    UserDefaults::resetStandardForTesting(); // synchronised at once: the file says so too
    EXPECT_FALSE(ApplicationController::isFirstTakeScreenshotAction());

    report(CaptureScreenError::accessDenided().toError());
    EXPECT_TRUE(alerts.empty()); // runs on a later turn of the main queue
    QCoreApplication::processEvents();
    // Must be an ASSERT, because the lines below index the first alert and would read past the end
    // of an empty list.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, Alert::Style::critical);
    EXPECT_EQ(alerts[0].messageText, text("failure.errors.screenRecording.message"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{text("failure.errors.screenRecording.buttons.preferences.title"),
                                              text("failure.errors.screenRecording.buttons.close.title")}));
    // The responder answered 1, the close button, so the settings stay shut. The router is not
    // used for either denial.
    EXPECT_EQ(screens.openSettingsCount, 0);
    EXPECT_TRUE(router->calls.isEmpty());

    // Now the preferences button is chosen, and the third denial opens the settings once.
    answer = 0;
    report(CaptureScreenError::accessDenided().toError());
    QCoreApplication::processEvents();
    EXPECT_EQ(screens.openSettingsCount, 1);
    // The shared pointer refers to a local object, so it is cleared before that object is
    // destroyed.
    ScreenCapture::setShared(nullptr);
}

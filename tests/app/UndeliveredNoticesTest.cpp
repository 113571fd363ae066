// The messages that tell the person of a failure or of their data, from each
// of their senders, on a desktop whose notification server takes them and on
// one where none does: the real application delegate with the real flows
// (the signed-in one over the stand-in presenter and store, the signed-out
// one with its real presenter offscreen). Each message is shown exactly
// once: as a desktop notification where a server takes it, else in the
// application (signed in the failure view, signed out the login screen, and
// a modeless alert where no window can show it).
#include <gtest/gtest.h>
#include <map>

#include "SignedInFlowTestSupport.h"
#include "account/AuthService.h"
#include "account/LoginScenes.h"
#include "account/LoginViewController.h"
#include "account/UserApiService.h"
#include "app/AppDelegate.h"
#include "app/SignedInFlowController.h"
#include "app/SignedOutFlowController.h"
#include "app/SignedOutPresenter.h"
#include "export/OpenedFiles.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/HotKeyCenter.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "platform/Workspace.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Where a message was shown.
enum class Place { notification, failureView, loginScreen, alert };

const char *placeName(Place place)
{
    switch (place) {
    case Place::notification: return "notification";
    case Place::failureView: return "failure view";
    case Place::loginScreen: return "login screen";
    case Place::alert: return "alert";
    }
    return "?";
}

// The senders, each in the state it speaks in.
enum class Sender {
    plainError,         // the error handler's other errors (a refused local write, kept changes not read)
    changesNotKept,     // a sign-in that cleared an earlier account's store and could not keep its changes
    lossNotRemoved,     // a sign-in after a confirmed loss whose kept copy could not be removed
    settingsNoWindow,   // settings not saved, before any flow
    settingsSignedIn,   // the same while signed in
    settingsSignedOut,  // the same while signed out
    settingsSigningUp,  // the same while the signed-out popover shows the sign-up screen
    pageSignedOut,      // a page the desktop did not open, signed out
    signOutNoLoginView, // why the session ended, for a signed-out flow without its login screen
};

struct NoticeCase {
    const char *why;
    Sender sender;
    Place inApp; // where it shows when no notification server takes it
};

const NoticeCase kNoticeCases[] = {
    {"a plain error signed in", Sender::plainError, Place::failureView},
    {"changes of an earlier account not kept", Sender::changesNotKept, Place::failureView},
    {"a kept copy of a confirmed loss not removed", Sender::lossNotRemoved, Place::failureView},
    {"settings not saved before any window", Sender::settingsNoWindow, Place::alert},
    {"settings not saved signed in", Sender::settingsSignedIn, Place::failureView},
    {"settings not saved signed out", Sender::settingsSignedOut, Place::loginScreen},
    {"settings not saved on the sign-up screen", Sender::settingsSigningUp, Place::alert},
    {"a page not opened signed out", Sender::pageSignedOut, Place::loginScreen},
    {"why the session ended without a login screen", Sender::signOutNoLoginView, Place::alert},
};

void PrintTo(const NoticeCase &c, std::ostream *os)
{
    *os << c.why;
}

// The notification server of the desktop: it takes every notification and
// answers an id, or there is none (nothing is taken, the confirmation says
// none), as on a bare window manager.
struct NoticeServer final : UserNotifying {
    std::optional<quint32> answer;
    QStringList taken; // summary and body of each notification a server took

    void deliver(const UserNotification &notification) override
    {
        if (answer)
            taken << notification.summary + QLatin1Char('\n') + notification.body;
    }
    void deliverConfirmed(const UserNotification &notification, Confirmation completion) override
    {
        deliver(notification);
        MainQueue::async([completion = std::move(completion), id = answer] { completion(id); });
    }
};

struct QuietUpdater final : AppUpdater {
    std::shared_ptr<AppFlow> flow;
    std::shared_ptr<AppFlow> activeFlow() const override { return flow; }
    void setActiveFlow(std::shared_ptr<AppFlow> f) override { flow = std::move(f); }
    void checkForUpdates() override {}
};

class UndeliveredNotices : public ::testing::TestWithParam<std::tuple<NoticeCase, bool>> {
protected:
    void SetUp() override
    {
        HotKeyCenter::setCurrent(&center);
        useBuiltTexts();
        UserDefaults::resetStandardForTesting();
        ApplicationController::registerDefaults();
        ApplicationController::userDefaults().setBool(QString(DefaultsKey::firstLaunchKey), false);
        LoginScenes::registerScenes();
        server->answer = std::get<1>(GetParam()) ? std::optional<quint32>(7) : std::nullopt;
        UserNotifications::setShared(server);
        service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":false})"));
        service.route("GET", "/v1/user", Response::json(R"({"email":"ada@example.com","username":"ada"})"));

        AppDelegate::FlowMakers makers;
        makers.signedIn = [this](AppDelegate &host) -> std::shared_ptr<AppFlow> {
            provider = makeTestDataProvider(http, pages);
            SignedInFlowController::Collaborators parts;
            parts.dataProvider = provider;
            parts.store = store;
            parts.presenter = presenter;
            auto flow = SignedInFlowController::make(host, parts);
            signedIn = flow;
            return flow;
        };
        makers.signedOut = [this](AppDelegate &host) -> std::shared_ptr<AppFlow> {
            auto flow = SignedOutFlowController::make(host, std::make_shared<AuthService>(&http),
                                                      std::make_shared<UserApiService>(&http));
            signedOut = flow;
            return flow;
        };
        delegate = std::make_unique<AppDelegate>(std::move(makers), std::make_unique<QuietUpdater>());
    }
    void TearDown() override
    {
        delegate.reset();
        provider.reset();
        UserSession::setCurrent(nullptr);
        UserNotifications::setShared(nullptr);
        HotKeyCenter::setCurrent(nullptr);
        LoginScenes::registerScenes();
        Workspace::setPageFailureReporter({});
    }

    void signIn()
    {
        signInSession(QStringLiteral("ada@example.com"), http);
        delegate->switchToSignedInFlow(true);
        ASSERT_TRUE(signedIn.lock());
    }
    void signOut()
    {
        delegate->switchToSignedOutFlow();
        time.clock.advance(AppDelegate::signedOutFlowStartDelay);
        ASSERT_TRUE(signedOut.lock());
    }
    LoginViewController *loginScreen() const
    {
        const auto flow = signedOut.lock();
        return flow ? flow->output().loginScreen() : nullptr;
    }
    void postSettingsNotSaved(const QString &folder)
    {
        NotificationCenter::defaultCenter().post(UserDefaults::didFailToWriteNotification, {},
                                                 {{QStringLiteral("folder"), folder},
                                                  {QStringLiteral("reason"), QStringLiteral("Read-only file system")}});
    }

    // Sends the case's message; the text it is known by wherever it shows.
    QString send(Sender sender)
    {
        const QString folder = QStringLiteral("/home/ada/.config/com.vantrel.troving-tool");
        const QString settingsText = AppDelegate::settingsNotSavedText(folder, QStringLiteral("Read-only file system"));
        switch (sender) {
        case Sender::plainError:
            signIn();
            signedIn.lock()->errorHandler()->handleError(
                Error{QStringLiteral("vtt.files"), 2, QStringLiteral("The new item could not be saved: the disk is full."), {}},
                false, RecognitionOperationTag::regular);
            return QStringLiteral("The new item could not be saved: the disk is full.");
        case Sender::changesNotKept: {
            ApplicationController::setUnfinishedSignOut(QStringLiteral("bea@example.org"), false);
            signIn();
            if (store->heldUnfinished.size() != 1)
                return QStringLiteral("(no clearing asked for)");
            store->heldUnfinished.takeFirst()(KeptChangesOutcome{0, QStringLiteral("the disk is full")});
            return QStringLiteral("The unsynced changes of bea@example.org could not be kept: the disk is full.");
        }
        case Sender::lossNotRemoved: {
            ApplicationController::setUnfinishedSignOut(QStringLiteral("ada@example.com"), true, true);
            store->discardFailure = QStringLiteral("Permission denied");
            signIn();
            if (store->heldUnfinished.size() != 1)
                return QStringLiteral("(no clearing asked for)");
            store->heldUnfinished.takeFirst()(KeptChangesOutcome{});
            return QStringLiteral("could not be removed (Permission denied)");
        }
        case Sender::settingsNoWindow:
            postSettingsNotSaved(folder);
            return settingsText;
        case Sender::settingsSignedIn:
            signIn();
            postSettingsNotSaved(folder);
            return settingsText;
        case Sender::settingsSignedOut:
            signOut();
            postSettingsNotSaved(folder);
            return settingsText;
        case Sender::settingsSigningUp:
            signOut();
            signedOut.lock()->output().showSignup({});
            postSettingsNotSaved(folder);
            return settingsText;
        case Sender::pageSignedOut: {
            signOut();
            const QUrl page(QStringLiteral("https://accounts.example/signup/"));
            ScopedWorkspaceOpener refusing([](const QUrl &) { return false; });
            Workspace::openUrl(page);
            QCoreApplication::processEvents();
            return OpenedFiles::pageFailure(page, Workspace::FileOpening::failed).description;
        }
        case Sender::signOutNoLoginView:
            Storyboard::registry(QStringLiteral("Login")).removeScene(LoginScenes::loginWindowController);
            delegate->switchToSignedOutFlowWithNotice(
                {QStringLiteral("invalid_access_token"), QStringLiteral("The session ended."),
                 QStringLiteral("Your unsynced changes are kept and will be sent when you sign in again.")});
            return QStringLiteral("Your unsynced changes are kept and will be sent when you sign in again.");
        }
        return {};
    }

    // How many times each place shows a text holding `text`.
    std::map<Place, int> shown(const QString &text) const
    {
        std::map<Place, int> places;
        for (const QString &taken : server->taken)
            places[Place::notification] += taken.contains(text) ? 1 : 0;
        for (const FakePresenter::Failure &failure : presenter->failures)
            places[Place::failureView] +=
                (failure.title + failure.message + failure.informative.value_or(QString())).contains(text) ? 1 : 0;
        if (const LoginViewController *login = loginScreen())
            places[Place::loginScreen] += login->signOutNotice().count(text.toHtmlEscaped());
        for (const Alert &alert : alerts)
            places[Place::alert] += (alert.messageText + alert.informativeText).contains(text) ? 1 : 0;
        std::erase_if(places, [](const auto &entry) { return entry.second == 0; });
        return places;
    }
    static std::string describe(const std::map<Place, int> &places)
    {
        std::string text;
        for (const auto &[place, count] : places)
            text += std::string(placeName(place)) + " x" + std::to_string(count) + "; ";
        return text.empty() ? "shown nowhere" : text;
    }

    ScopedManualClock time;
    FakeHotKeyCenter center;
    ScopedMemorySecureStore secrets;
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()},
                                                  {QStringLiteral("AccountURL"), QStringLiteral("https://accounts.example")}}};
    HttpSession http{APIClient::makeConfiguration(), std::make_shared<AuthInterceptor>(),
                     std::make_shared<TokenPreservingRedirectHandler>()};
    FakeRendererPages pages;
    std::vector<Alert> alerts;
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts.push_back(alert);
        return 0;
    }};
    std::shared_ptr<NoticeServer> server = std::make_shared<NoticeServer>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<TrovDataProvider> provider;
    std::weak_ptr<SignedInFlowController> signedIn;
    std::weak_ptr<SignedOutFlowController> signedOut;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_P(UndeliveredNotices, EachMessageIsShownOnceWhereTheDesktopOrTheApplicationShowsIt)
{
    const auto &[noticeCase, serverAnswers] = GetParam();
    const QString text = send(noticeCase.sender);
    ASSERT_FALSE(HasFatalFailure());
    const Place expected = serverAnswers ? Place::notification : noticeCase.inApp;
    const std::map<Place, int> once{{expected, 1}};
    EXPECT_TRUE(waitUntil([&] { return shown(text) == once; }, std::chrono::seconds(5)))
        << describe(shown(text)) << " for " << text.toStdString();
    // Nothing more comes later (a second road, or an alert after all).
    time.clock.advance(UserNotifications::confirmTimeoutMs / 1000.0 + 1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(shown(text)), describe(once));
}

INSTANTIATE_TEST_SUITE_P(Senders, UndeliveredNotices,
                         ::testing::Combine(::testing::ValuesIn(kNoticeCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<NoticeCase, bool>> &info) {
                             return caseNameFrom(std::get<0>(info.param).why) +
                                    (std::get<1>(info.param) ? "_server" : "_no_server");
                         });

// The signed-out flow with the real authentication service on a loopback
// service: answers that cannot sign anyone in (no usable token, an empty
// body, a completed login process without its token) are said on the screen
// at once, and the form takes the next try.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "account/AuthService.h"
#include "account/LoginScenes.h"
#include "account/LoginViewController.h"
#include "account/SSOAuthViewController.h"
#include "app/SignedOutFlowController.h"
#include "app/SignedOutPresenter.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserApiServicing.h"
#include "foundation/UserSession.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/LoopbackService.h"
#include "ui/LayerView.h"
#include "support/RecordingAnalytics.h"
#include "support/SilentUserApi.h"
#include "support/TempHome.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using Response = test::LoopbackService::Response;

namespace {

// Shared by both tests: an answer that arrives but holds no usable token gets the same sentence on
// the password form and on the browser sign-in screen.
const QString kUnreadable = QStringLiteral("The service's answer could not be read. Try again.");

// Owns the running flow and lets go of it on a successful sign-in. The switch count is how the
// tests tell a sign-in from a refused answer.
struct AnswersHost final : AppFlowHost {
    StatusItem item;
    int signedInSwitches = 0;
    std::shared_ptr<AppFlow> flow;
    StatusItem &statusItem() override { return item; }
    void switchToSignedInFlow(bool) override
    {
        ++signedInSwitches;
        flow.reset();
    }
    void switchToSignedOutFlow() override {}
};

// Runs the real flow, presenter and authentication service against the local HTTP service. Network
// answers need the event loop and are waited for, while the polling timer follows the manual
// clock.
class SignedOutAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        // Marks the first launch as over, so the flow's choice of screen does not depend on a
        // fresh set of defaults.
        ApplicationController::userDefaults().set(QString(DefaultsKey::firstLaunchKey), false);
        LoginScenes::registerScenes();
        auto made = SignedOutFlowController::make(
            host, std::make_shared<AuthService>(&http, [](const QString &) {}), std::make_shared<test::SilentUserApi>());
        // The fixture keeps a weak pointer and the host the owning one. The switch to the
        // signed-in flow can then really end the flow, with no test holding it alive.
        flow = made;
        host.flow = made;
        made->start();
    }
    void TearDown() override
    {
        // Ends the flow while the service, the clock and the stores it uses still exist, then
        // clears the session and defaults, which are global and would reach the next test.
        host.flow.reset();
        UserSession::setCurrent(nullptr);
        UserDefaults::resetStandardForTesting();
    }

    // The locked pointer is a temporary, so the reference is valid only while the host owns the
    // flow. It must not be called after a successful sign-in.
    SignedOutFlowController &theFlow() { return *flow.lock(); }
    SignedOutPresenter &presenter() { return static_cast<SignedOutPresenter &>(theFlow().output()); }

    // The password step as the login button sends it; waits for the answer.
    void signInOnTheForm()
    {
        LoginViewController *login = presenter().loginScreen();
        ASSERT_TRUE(login);
        // Requests add up over the rounds of a test. Counting them first lets the wait below
        // recognise this round's request.
        const std::size_t before = service.requestsTo("POST", "/v1/user/login").size();
        login->emailTextField->setText(QStringLiteral("ada@example.com"));
        login->passwordTextField->setText(QStringLiteral("correct horse"));
        login->startLoading();
        theFlow().login(login->emailTextField->text(), login->passwordTextField->text());
        // Waits for two signs: the request has reached the service, and the status item, disabled
        // while a request is out, is enabled again. The condition reads only the service and the
        // host, since a successful answer releases the flow.
        ASSERT_TRUE(test::waitUntil([&] {
            return service.requestsTo("POST", "/v1/user/login").size() > before && host.item.isEnabled();
        }));
    }

    test::TempHome home;
    // Declared before the resources, whose initialiser asks it for its base address, and before
    // the session, the flow and the host that talk to it.
    test::LoopbackService service;
    test::ScopedSettingsResources resources{{{QStringLiteral("ServerBaseURL"), service.baseUrl()},
                                             {QStringLiteral("AccountURL"), QStringLiteral("https://accounts.example")}}};
    ScopedMemorySecureStore secure;
    ScopedManualClock clockScope;
    test::ScopedRecordingAnalytics analytics;
    ScopedWorkspaceOpener opener{[](const QUrl &) { return true; }};
    HttpSession http;
    AnswersHost host;
    std::weak_ptr<SignedOutFlowController> flow;
};

} // namespace

TEST_F(SignedOutAnswers, ALoginAnswerWithoutAUsableTokenIsSaidAndTheFormTakesTheNextTry)
{
    // One unusable answer and the sentence expected for it. An empty body has its own wording,
    // while a missing token, a token of the wrong type and a non-object share the other.
    struct Case {
        const char *why;
        Response answer;
        QString message;
    };
    const std::vector<Case> cases{
        {"no token", Response::json(R"({"user":"ada"})"), kUnreadable},
        {"a number for a token", Response::json(R"({"token":12345})"), kUnreadable},
        {"a second factor without a token", Response::json(R"({"mfa_method":"email"})"), kUnreadable},
        {"not an object", Response::json(R"(["token"])"), kUnreadable},
        {"an empty body", Response::text(""), QStringLiteral("The service's answer was empty. Try again.")},
    };
    // The rounds run on the same flow and the same form without a reset, so each one also proves
    // that the previous failure left the form ready for use.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        service.route("POST", "/v1/user/login", c.answer);
        signInOnTheForm();
        LoginViewController *login = presenter().loginScreen();
        EXPECT_EQ(login->accountNotExistLabel->text(), c.message);
        EXPECT_TRUE(login->accountNotExistLabel->isVisibleTo(login->view()));
        // The form is usable at once: no spinner over it, the fields take keys.
        EXPECT_FALSE(login->loadingView->isVisibleTo(login->view()));
        EXPECT_FALSE(login->emailTextField->isReadOnly());
        EXPECT_FALSE(login->passwordTextField->isReadOnly());
        EXPECT_FALSE(UserSession::current());
        EXPECT_EQ(host.signedInSwitches, 0);
    }
    // After five refused answers a good one must still get through on the same form. From here on
    // the flow is gone, so the checks turn to the host and the session.
    service.route("POST", "/v1/user/login", Response::json(R"({"token":"tok-1"})"));
    signInOnTheForm();
    EXPECT_EQ(host.signedInSwitches, 1);
    ASSERT_TRUE(UserSession::current());
    EXPECT_EQ(UserSession::current()->credentials().token, QStringLiteral("tok-1"));
}

TEST_F(SignedOutAnswers, ACompletedLoginProcessWithoutItsTokenEndsThePollingWithTheMessage)
{
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"proc-1"})"));
    service.route("GET", "/v1/user/logins/proc-1", Response::json(R"({"status":"completed","email":"ada@example.com"})"));
    theFlow().loginWithBrowser();
    // The login process is created over HTTP first, so polling starts a little later, and the
    // clock must not be advanced before the timer exists.
    ASSERT_TRUE(test::waitUntil([&] { return theFlow().isPolling(); }));
    // One interval makes one tick and thus one status request. Its answer says \"completed\" but
    // has no token, so polling has to stop instead of waiting for more.
    clockScope.clock.advance(SignedOutFlowController::pollingInterval);
    ASSERT_TRUE(test::waitUntil([&] { return !theFlow().isPolling(); }));

    SSOAuthViewController *sso = presenter().ssoAuthScreen();
    ASSERT_TRUE(sso);
    EXPECT_EQ(presenter().currentScreen(), sso);
    EXPECT_EQ(sso->errorLabel->text(), kUnreadable);
    EXPECT_TRUE(sso->errorLabel->isVisibleTo(sso->view()));
    EXPECT_TRUE(sso->goBackButton->isVisibleTo(sso->view()));
    EXPECT_FALSE(UserSession::current());
    // No further status request; the way back leads to the login form.
    clockScope.clock.advance(SignedOutFlowController::pollingInterval * 3);
    // The condition is never true, so this just spends 50 ms of real time running events. A stray
    // status request would have time to reach the service before the count is checked.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(service.requestsTo("GET", "/v1/user/logins/proc-1").size(), 1u);
    theFlow().goBack();
    EXPECT_EQ(presenter().currentScreen(), presenter().loginScreen());
}

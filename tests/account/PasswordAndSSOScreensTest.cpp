// The sign-up, verification, forgot- and reset-password and single-sign-on
// screens: what each hands to the flow and how each shows errors.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "ScreenTestSupport.h"
#include "account/PasswordResetViewControllers.h"
#include "account/SSOAuthViewController.h"
#include "account/SignupViewController.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;
using ErrorType = VantrelApiError::ErrorType;

namespace {

// Drives the account screens through widget events and direct calls, and checks what they ask of
// their delegate and what they show. RecordingFlow plays that delegate: its overrides append a
// short string to calls, followed by the address or URL where one matters, so one comparison
// covers order, count and arguments. Tests set the delegate, show the view as the active window,
// act, then read calls and the widgets. The staging flag lives in the application's user defaults
// rather than in a screen, so tests expecting it to be cleared set it first.
class RecordingFlow final : public AuthVerificationDelegate, public AuthSignupDelegate, public SSOAuthDelegate {
public:
    void showLogin() override { calls << "login"; }
    void sendPasswordReset(const QString &email) override { calls << "reset:" + email; }
    void verifyMFACode(const QString &, MFAMethod, const std::shared_ptr<UserSession> &) override { calls << "verify"; }
    void resendMFACode() override { calls << "resend"; }
    void finishSignInAfterBackupCodes() override { calls << "finish"; }
    void openSignupPage() override { calls << "signupPage"; }
    void openSSOPageInBrowser(const QUrl &url) override { calls << "open:" + url.toString(); }
    void goBack() override { calls << "back"; }
    QStringList calls;
};

// Set this to true before an action that should clear the flag. Otherwise a false left by an
// earlier test would satisfy the check without the screen doing anything.
void setStaging(bool on)
{
    ApplicationController::userDefaults().setBool(QString(DefaultsKey::useStagingApiKey), on);
}

bool staging()
{
    return ApplicationController::userDefaults().boolean(QString(DefaultsKey::useStagingApiKey));
}

// Code and type are fixed and only the message varies. The reset screen's test can share it
// because it looks at the message alone.
VantrelApiError apiError(std::optional<QString> message)
{
    return VantrelApiError(QStringLiteral("email_not_found"), std::move(message), ErrorType::emailNotFound);
}

} // namespace

TEST(SignupScreensTest, ButtonsReachTheFlowAndTheMessageNamesTheAddress)
{
    auto flow = std::make_shared<RecordingFlow>();
    SignupViewController signup;
    signup.delegate = flow;
    ASSERT_TRUE(showActive(signup.view()));
    savePicture(signup.view(), QStringLiteral("signup"));
    EXPECT_EQ(signup.createAccountButton->text(), QStringLiteral("Create Account"));
    signup.showMainMenu(signup.moreButton); // no menu: nothing
    QTest::mouseClick(signup.createAccountButton, Qt::LeftButton);
    QTest::mouseClick(signup.loginButton, Qt::LeftButton);
    // Comparing the whole list also shows that showMainMenu() reported nothing and that each click
    // reported exactly once.
    EXPECT_EQ(flow->calls, (QStringList{"signupPage", "login"}));

    VerificationViewController verification;
    verification.delegate = flow;
    ASSERT_TRUE(showActive(verification.view()));
    EXPECT_EQ(verification.messageLabel->text(), QStringLiteral("We just sent a verification link to ."));
    // The address is assigned while the view is hidden, and the label is read after the next
    // showing. The first showing had no address, which leaves the gap before the full stop.
    verification.view()->hide();
    verification.email = QStringLiteral("a@b.co");
    verification.view()->show();
    EXPECT_EQ(verification.messageLabel->text(), QStringLiteral("We just sent a verification link to a@b.co."));
    savePicture(verification.view(), QStringLiteral("verification"));
    // Drops the test's shared_ptr while both screens still name the flow as their delegate. The
    // click passes by not crashing, as no list is left to inspect.
    flow.reset();
    QTest::mouseClick(verification.continueLoginButton, Qt::LeftButton); // the flow is gone: nothing
}

// Declares flow before screen, so the screen is destroyed first and its delegate outlives it. A
// failed assertion in SetUp() keeps the test body from running on a window that never became
// active.
class ForgotPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen.delegate = flow;
        ASSERT_TRUE(showActive(screen.view()));
    }
    // Adds to the text already there, so clear the field first for a fresh address. With the
    // cursor at the end, typing "m" after an address in ".co" makes it end in ".com".
    void type(const QString &text)
    {
        screen.emailTextField->setFocus();
        QTest::keyClicks(screen.emailTextField, text);
    }
    std::shared_ptr<RecordingFlow> flow = std::make_shared<RecordingFlow>();
    ForgotPasswordViewController screen;
};

// As in the popover: the screen takes the place of the login screen, whose
// field had the keys, in a window that stays active.
TEST(ForgotPasswordFocusTest, TheAddressFieldHasTheKeysWhenTheScreenReplacesAnotherInItsWindow)
{
    QWidget window;
    window.resize(360, 440);
    auto *before = new QLineEdit(&window);
    ASSERT_TRUE(showActive(&window));
    before->setFocus();
    ASSERT_TRUE(before->hasFocus());

    ForgotPasswordViewController screen;
    // Two rounds, because focus given only when the view is first created would pass round 0 and
    // fail round 1.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        before->hide();
        before->setParent(nullptr);
        screen.view()->setParent(&window);
        screen.view()->show();
        // Focus may not have moved yet when show() returns. The typing below goes to whichever
        // widget has focus, so it must not start before this holds.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == screen.emailTextField; },
                              std::chrono::seconds(2)))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a@b.co"));
        // Key clicks add to existing text, so in round 1 this also shows that the address from
        // round 0 did not stay in front of the new one.
        EXPECT_EQ(screen.emailTextField->text(), QStringLiteral("a@b.co"));
        // Away and back again, as after the login screen in between.
        screen.view()->hide();
        screen.view()->setParent(nullptr);
        before->setParent(&window);
        before->show();
        before->setFocus();
    }
    // The last round made this field a child of the window again. Deleting a child takes it out of
    // its parent, so the window won't delete it a second time.
    delete before;
}

TEST_F(ForgotPasswordTest, TheSendButtonFollowsTheAddress)
{
    // An empty field, a domain without a dot and a one-letter ending keep the button disabled. A
    // dotted name with a two-letter ending enables it.
    for (const auto &[address, valid] : std::vector<std::pair<QString, bool>>{
             {"", false}, {"a@bco", false}, {"a@b.c", false}, {"first.last@b.co", true}}) {
        screen.emailTextField->clear();
        type(address);
        // In the first round neither clear() nor typing an empty string changes the field, so the
        // handler is called by hand to have that case evaluated too.
        screen.controlTextDidChange(screen.emailTextField);
        EXPECT_EQ(screen.sendResetLinkButton->isEnabled(), valid) << address.toStdString();
    }
}

TEST_F(ForgotPasswordTest, SendingTurnsStagingOffAndErrorsWaitForAnEdit)
{
    setStaging(true);
    type(QStringLiteral("a@b.co"));
    QTest::keyClick(screen.emailTextField, Qt::Key_Return);
    EXPECT_EQ(flow->calls, QStringList{"reset:a@b.co"});
    EXPECT_FALSE(staging());
    EXPECT_FALSE(screen.overlay.loadingView->isHidden());

    screen.setError(SignInError(apiError(QStringLiteral("No such account"))));
    savePicture(screen.view(), QStringLiteral("forgot-error"));
    EXPECT_TRUE(screen.overlay.loadingView->isHidden());
    EXPECT_FALSE(screen.incorrectEmailLabel->isHidden());
    EXPECT_EQ(screen.incorrectEmailLabel->text(), QStringLiteral("No such account"));
    EXPECT_FALSE(screen.sendResetLinkButton->isEnabled());
    // Return has to respect the disabled button as well: the list must stay at the one entry from
    // the first send.
    QTest::keyClick(screen.emailTextField, Qt::Key_Return);
    EXPECT_EQ(flow->calls.size(), 1);

    // A single edit both hides the error and enables the button, since the address, now ending in
    // ".com", is still well formed.
    type(QStringLiteral("m"));
    EXPECT_TRUE(screen.incorrectEmailLabel->isHidden());
    EXPECT_TRUE(screen.sendResetLinkButton->isEnabled());
}

TEST_F(ForgotPasswordTest, ANetworkFailureKeepsTheOverlayUntilGoingBack)
{
    type(QStringLiteral("a@b.co"));
    screen.sendResetLink();
    // The service error in the previous test takes the overlay away and uses the label by the
    // field. A network error stays in the overlay until the user goes back.
    screen.setError(SignInError(NetworkError::notConnectedToInternet()));
    EXPECT_FALSE(screen.overlay.loadingView->isHidden());
    EXPECT_FALSE(screen.overlay.networkIssueLabel->isHidden());
    QTest::mouseClick(screen.overlay.goBackButton, Qt::LeftButton);
    EXPECT_TRUE(screen.overlay.loadingView->isHidden());
    EXPECT_EQ(screen.emailTextField->text(), QStringLiteral("a@b.co"));
    EXPECT_TRUE(screen.emailTextField->hasFocus());
    // The connection failed, not the address: it can go out again at once.
    EXPECT_TRUE(screen.sendResetLinkButton->isEnabled());
    QTest::keyClick(screen.emailTextField, Qt::Key_Return);
    EXPECT_EQ(flow->calls, (QStringList{"reset:a@b.co", "reset:a@b.co"}));
}

TEST(ResetPasswordScreenTest, ResendsTheStoredAddressAndShowsServiceErrorsInTheOverlay)
{
    auto flow = std::make_shared<RecordingFlow>();
    ResetPasswordViewController screen;
    screen.delegate = flow;
    ASSERT_TRUE(showActive(screen.view()));
    EXPECT_EQ(screen.messageLabel->text(), QStringLiteral("We just sent a password reset link to ."));
    setStaging(true);
    // No address has been set, and the request still goes out with an empty one, hence "reset:"
    // with nothing after the colon.
    screen.resendResetLink();
    EXPECT_EQ(flow->calls, QStringList{"reset:"});
    EXPECT_FALSE(staging());
    EXPECT_FALSE(screen.resendButton->isEnabled());

    // The button was disabled by the resend, and the arriving error enables it again. Unlike on
    // the forgot-password screen, the service's message appears in the overlay.
    screen.setError(SignInError(apiError(QStringLiteral("Too many reset requests"))));
    savePicture(screen.view(), QStringLiteral("reset-error"));
    EXPECT_FALSE(screen.overlay.networkIssueLabel->isHidden());
    EXPECT_EQ(screen.overlay.networkIssueLabel->text(), QStringLiteral("Too many reset requests"));
    EXPECT_TRUE(screen.resendButton->isEnabled());
    QTest::mouseClick(screen.overlay.goBackButton, Qt::LeftButton);
    EXPECT_TRUE(screen.overlay.loadingView->isHidden());

    screen.email = QStringLiteral("a@b.co");
    // The view stays visible here, so the label is refreshed by a direct call instead of by hiding
    // and showing.
    screen.updateMessage();
    EXPECT_EQ(screen.messageLabel->text(), QStringLiteral("We just sent a password reset link to a@b.co."));
    QTest::mouseClick(screen.continueLoginButton, Qt::LeftButton);
    EXPECT_EQ(flow->calls.last(), QStringLiteral("login"));
}

TEST(SSOAuthScreenTest, OpensTheGivenPageAndClearsErrorsOnTheWayBack)
{
    auto flow = std::make_shared<RecordingFlow>();
    SSOAuthViewController screen;
    screen.delegate = flow;
    ASSERT_TRUE(showActive(screen.view()));
    // authUrl is still unset, so the call must not reach the flow.
    screen.openAuthBrowserWindow();
    EXPECT_TRUE(flow->calls.isEmpty());
    screen.authUrl = QUrl(QStringLiteral("https://idp.example/authorize"));
    QTest::mouseClick(screen.openBrowserButton, Qt::LeftButton);
    EXPECT_EQ(flow->calls, QStringList{"open:https://idp.example/authorize"});

    // Taken before any error is set, as the reference for the next checks: a network error and a
    // service error without a message keep this text, and only a service message replaces it.
    const QString ownText = screen.errorLabel->text();
    screen.setError(SignInError(NetworkError::connectionLost()));
    EXPECT_FALSE(screen.errorLabel->isHidden());
    EXPECT_EQ(screen.errorLabel->text(), ownText);
    screen.setError(SignInError(VantrelApiError(std::nullopt, std::nullopt, ErrorType::unknownError)));
    EXPECT_EQ(screen.errorLabel->text(), ownText);
    screen.setError(SignInError(VantrelApiError(std::nullopt, QStringLiteral("Login expired"), ErrorType::unknownError)));
    EXPECT_EQ(screen.errorLabel->text(), QStringLiteral("Login expired"));
    savePicture(screen.view(), QStringLiteral("sso-error"));

    QTest::mouseClick(screen.goBackButton, Qt::LeftButton);
    EXPECT_FALSE(screen.error());
    EXPECT_TRUE(screen.loadingView->isHidden());
    // Going back has already cleared the error, so a new one is set to show that onGoToLogin()
    // clears it by itself.
    screen.setError(SignInError(NetworkError::connectionLost()));
    screen.onGoToLogin();
    EXPECT_FALSE(screen.error());
    EXPECT_EQ(flow->calls, (QStringList{"open:https://idp.example/authorize", "back", "login"}));

    screen.startLoading();
    EXPECT_FALSE(screen.loadingView->isHidden());
    EXPECT_TRUE(screen.errorLabel->isHidden());
    screen.stopLoading();
    EXPECT_TRUE(screen.loadingView->isHidden());
    EXPECT_EQ(SSOAuthenticationService().callbackScheme, QStringLiteral("vantrel-trov"));
    // The service is newly constructed and is given no screen, yet it has to find the view shown
    // by this test.
    EXPECT_EQ(SSOAuthenticationService().presentationAnchor(), screen.view());
}

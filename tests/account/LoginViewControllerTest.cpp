// The login form: validation while typing, the requests it hands to its
// delegate, the staging choice and each error's look.
#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>

#include "ScreenTestSupport.h"
#include "account/LoginViewController.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "support/TestResources.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;
using ErrorType = VantrelApiError::ErrorType;

namespace {

// Writes each call as one text, so a single list comparison covers order, arguments and number of
// calls. It never answers, so after a login the screen stays in its loading state until the test
// calls stopLoading(), calls setError() or goes back.
class RecordingLoginDelegate final : public AuthLoginDelegate {
public:
    void checkSSO(const QString &email) override { calls << "checkSSO:" + email; }
    void login(const QString &email, const QString &password) override { calls << "login:" + email + "/" + password; }
    void loginWithBrowser() override { calls << "browser"; }
    void resendVerificationEmail(const QString &email) override { calls << "resend:" + email; }
    void showForgotPassword() override { calls << "forgot"; }
    void showSignup() override { calls << "signup"; }
    QStringList calls;
};

// The id is the same for each type, so a look chosen by the id instead of the type would show up
// as a failure.
VantrelApiError apiError(ErrorType type, const QString &message = QStringLiteral("Service says no"))
{
    return VantrelApiError(QStringLiteral("id"), message, type);
}

class LoginViewControllerTest : public ::testing::Test {
protected:
    // The focus checks and the typed keys need an active window, so a view that cannot be
    // activated stops the test here.
    void SetUp() override
    {
        screen.delegate = recorder;
        ASSERT_TRUE(showActive(screen.view()));
    }

    // Adds to the text already in the field and does not replace it. One character outside ASCII
    // sends the whole text down the insertion path.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else { // key events carry only ASCII: insert as an input method would
            field->insert(text);
            screen.controlTextDidChange(field);
        }
    }
    // Clears both fields first, because type() appends. The password is typed last, so the focus
    // ends in its field.
    void fill(const QString &email, const QString &password)
    {
        screen.emailTextField->clear();
        screen.passwordTextField->clear();
        type(screen.emailTextField, email);
        type(screen.passwordTextField, password);
    }
    // Reads the stored default and not the checkbox, so it shows what an action has written and
    // not what is ticked at the moment.
    bool stagingRequested() const
    {
        return ApplicationController::userDefaults().boolean(QString(DefaultsKey::useStagingApiKey));
    }

    // Declared before the screen, so the settings are there when it is built and stay until it is
    // gone. The domain and the review address decide who sees the staging checkbox.
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), QStringLiteral("https://example")},
                                                  {QStringLiteral("InternalEmailDomain"), QStringLiteral("vantrel.test")},
                                                  {QStringLiteral("ReviewAccountEmail"), QStringLiteral("review@vantrel.test")}}};
    std::shared_ptr<RecordingLoginDelegate> recorder = std::make_shared<RecordingLoginDelegate>();
    LoginViewController screen;
};

} // namespace

TEST_F(LoginViewControllerTest, AFreshScreenIsInThePasswordStepWaitingForInput)
{
    savePicture(screen.view(), QStringLiteral("login-fresh"));
    EXPECT_FALSE(screen.ssoCheckInProgress);
    EXPECT_EQ(screen.loginButton->text(), QStringLiteral("Log In"));
    EXPECT_FALSE(screen.passwordBackgroundView->isHidden());
    EXPECT_TRUE(screen.emailTextField->text().isEmpty());
    EXPECT_TRUE(screen.passwordTextField->text().isEmpty());
    EXPECT_TRUE(screen.emailTextField->hasFocus());
    // Two empty fields already fail the form check, so nothing can be sent from a fresh screen.
    EXPECT_FALSE(screen.loginButton->isEnabled());
    EXPECT_TRUE(screen.useStagingApiCheckbox->isHidden());
    EXPECT_FALSE(screen.useStagingApiCheckbox->isChecked());
    EXPECT_TRUE(screen.loadingView->isHidden());
}

TEST_F(LoginViewControllerTest, TheFormIsCheckedWhileTyping)
{
    struct Case {
        QString email;
        QString password;
        bool enabled;
    };
    const QString valid = QStringLiteral("user@example.com");
    const std::vector<Case> cases{
        {valid, QString(5, 'x'), false},
        {valid, QString(6, 'x'), true},
        {valid, QString(30, 'x'), true},
        {valid, QString(31, 'x'), false},
        {valid, QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), false}, // five characters, ten code units
        {QStringLiteral("a@b.c"), QString(8, 'x'), false},
        {QStringLiteral("a@b.co"), QString(8, 'x'), true},
        {QStringLiteral("a b@c.co"), QString(8, 'x'), false},
        {QString(), QString(8, 'x'), false},
    };
    for (const Case &c : cases) {
        fill(c.email, c.password);
        // The printed size counts code units, so the row with the accents reports 10.
        EXPECT_EQ(screen.loginButton->isEnabled(), c.enabled) << c.email.toStdString() << " " << c.password.size();
    }
}

TEST_F(LoginViewControllerTest, LoginHandsTheTypedTextsToTheDelegateAndWritesTheStagingChoice)
{
    fill(QStringLiteral(" dev@vantrel.test"), QStringLiteral("secret1"));
    EXPECT_FALSE(screen.loginButton->isEnabled()); // the leading space is kept and fails the pattern
    fill(QStringLiteral("dev@vantrel.test"), QStringLiteral("secret1"));
    // The address lies in the configured internal domain, and typing it is enough to bring up the
    // checkbox.
    EXPECT_FALSE(screen.useStagingApiCheckbox->isHidden());
    screen.useStagingApiCheckbox->setChecked(true);
    QTest::mouseClick(screen.loginButton, Qt::LeftButton);
    EXPECT_EQ(recorder->calls, QStringList{"login:dev@vantrel.test/secret1"});
    EXPECT_TRUE(stagingRequested());
    // A login locks the form: the loading view is up, the address is read-only and the link is
    // disabled. This keeps a second request from starting during the first.
    EXPECT_FALSE(screen.loadingView->isHidden());
    EXPECT_TRUE(screen.emailTextField->isReadOnly());
    EXPECT_FALSE(screen.forgotButton->isEnabled());

    // The recorder never answers, so the form is unlocked by hand. Until then its fields are
    // read-only and would not take the next address.
    screen.stopLoading();
    // This address is in the internal domain too, but as the review account it gets no checkbox.
    // The box was ticked above and the test never unticks it, yet the next action stores false,
    // because the box is hidden.
    fill(QStringLiteral("review@vantrel.test"), QStringLiteral("secret1"));
    EXPECT_TRUE(screen.useStagingApiCheckbox->isHidden());
    screen.onForgotPassword();
    EXPECT_FALSE(stagingRequested());
    EXPECT_EQ(recorder->calls.last(), QStringLiteral("forgot"));
    // Going to the forgotten password screen sends no request from here, so no loading view
    // appears.
    EXPECT_TRUE(screen.loadingView->isHidden());
}

TEST_F(LoginViewControllerTest, ReturnRunsTheLoginOnlyOnAValidForm)
{
    // Three characters are below the minimum of 6, so Return is ignored and the typed text stays.
    // The "456" below is appended to it and makes 123456, exactly the minimum.
    fill(QStringLiteral("user@example.com"), QStringLiteral("123"));
    QTest::keyClick(screen.passwordTextField, Qt::Key_Return);
    EXPECT_TRUE(recorder->calls.isEmpty());
    EXPECT_EQ(screen.passwordTextField->text(), QStringLiteral("123"));
    type(screen.passwordTextField, QStringLiteral("456"));
    QTest::keyClick(screen.passwordTextField, Qt::Key_Return);
    EXPECT_EQ(recorder->calls, QStringList{"login:user@example.com/123456"});
}

TEST_F(LoginViewControllerTest, TheEmailStepAsksForSingleSignOn)
{
    screen.showEmailStep();
    screen.updateLoginControls();
    EXPECT_EQ(screen.loginButton->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(screen.passwordBackgroundView->isHidden());
    type(screen.emailTextField, QStringLiteral("user@example.com"));
    // In this step the address alone decides whether the form is valid, and Return asks for the
    // sign-on check in place of a login.
    QTest::keyClick(screen.emailTextField, Qt::Key_Return);
    EXPECT_EQ(recorder->calls, QStringList{"checkSSO:user@example.com"});
}

TEST_F(LoginViewControllerTest, EachServiceErrorShowsItsLookUntilTheNextEdit)
{
    struct Case {
        ErrorType type;
        // A pointer to member, so the table can name a label without a screen. The loop resolves
        // it with screen.*c.label.
        QLabel *LoginViewController::*label;
        bool resendShown;
    };
    // Seven types share three labels. An unknown error looks like a missing account, and the three
    // types on the verification label are the ones that also offer to send the email again.
    const std::vector<Case> cases{
        {ErrorType::incorrectPassword, &LoginViewController::wrongPasswordLabel, false},
        {ErrorType::invalidPassword, &LoginViewController::wrongPasswordLabel, false},
        {ErrorType::emailNotFound, &LoginViewController::accountNotExistLabel, false},
        {ErrorType::unknownError, &LoginViewController::accountNotExistLabel, false},
        {ErrorType::emailNotVerified, &LoginViewController::verifyEmailLabel, true},
        {ErrorType::tooManyRequestsMinute, &LoginViewController::verifyEmailLabel, true},
        {ErrorType::mfaRequired, &LoginViewController::verifyEmailLabel, true},
    };
    for (const Case &c : cases) {
        fill(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        // Puts the form in the state of a running request, so the hidden loading view below proves
        // that setError() ended it.
        screen.startLoading();
        screen.setError(SignInError(apiError(c.type)));
        QLabel *label = screen.*c.label;
        EXPECT_FALSE(label->isHidden()) << int(c.type);
        EXPECT_EQ(label->text(), QStringLiteral("Service says no"));
        EXPECT_EQ(screen.resendVerificationEmailButton->isHidden(), !c.resendShown) << int(c.type);
        // The texts are still valid, so it is the error alone that keeps the button disabled.
        EXPECT_FALSE(screen.loginButton->isEnabled());
        EXPECT_TRUE(screen.loadingView->isHidden());
        if (c.type == ErrorType::incorrectPassword)
            savePicture(screen.view(), QStringLiteral("login-wrong-password"));
        if (c.type == ErrorType::emailNotVerified)
            savePicture(screen.view(), QStringLiteral("login-not-verified"));

        type(screen.emailTextField, QStringLiteral("m"));
        EXPECT_TRUE(label->isHidden());
        EXPECT_FALSE(screen.error());
        EXPECT_TRUE(screen.loginButton->isEnabled()) << int(c.type);
    }
}

TEST_F(LoginViewControllerTest, FocusKeepsTheRedLookOnlyOnTheFieldTheErrorNames)
{
    fill(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
    screen.passwordTextField->setFocus();
    screen.setError(SignInError(apiError(ErrorType::emailNotVerified)));
    // Qt sends no focus event to a field that already has the focus. Going to the password field
    // first makes the next line a real change of focus.
    screen.passwordTextField->setFocus();
    screen.emailTextField->setFocus();
    EXPECT_EQ(screen.emailContainer->borderColor(), QColor(0xC6, 0x3A, 0x42));

    screen.passwordTextField->setFocus();
    screen.setError(SignInError(apiError(ErrorType::unknownError)));
    // Right after the error the border is red for this type as well. It is the return of the focus
    // that replaces red with the selected look, because this error does not name the address.
    EXPECT_EQ(screen.emailContainer->borderColor(), QColor(0xC6, 0x3A, 0x42));
    screen.passwordTextField->setFocus();
    screen.emailTextField->setFocus();
    EXPECT_EQ(screen.emailContainer->borderColor(), screen.selectedBorderColor);
    EXPECT_EQ(screen.emailBackgroundView->backgroundColor(), screen.selectedBackgroundColor);
}

TEST_F(LoginViewControllerTest, ANetworkIssueWaitsForGoBackAfterWhichTheSameFormCanBeSentAgain)
{
    fill(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
    QTest::mouseClick(screen.loginButton, Qt::LeftButton);
    screen.setError(SignInError(NetworkError::notConnectedToInternet()));
    savePicture(screen.view(), QStringLiteral("login-network-issue"));
    // Unlike a service error, a connection error does not end the loading state. The form stays
    // locked until the user goes back.
    EXPECT_FALSE(screen.loadingView->isHidden());
    EXPECT_FALSE(screen.networkIssueLabel->isHidden());
    EXPECT_FALSE(screen.goBackButton->isHidden());
    EXPECT_TRUE(screen.emailTextField->isReadOnly());

    // The connection failed, not the form: back on it, the same address and
    // password go out again at once.
    QTest::mouseClick(screen.goBackButton, Qt::LeftButton);
    EXPECT_TRUE(screen.loadingView->isHidden());
    EXPECT_FALSE(screen.emailTextField->isReadOnly());
    EXPECT_TRUE(screen.emailTextField->hasFocus());
    EXPECT_EQ(screen.emailContainer->borderColor(), screen.selectedBorderColor) << "the focused field looks focused";
    EXPECT_TRUE(screen.loginButton->isEnabled());
    QTest::keyClick(screen.passwordTextField, Qt::Key_Return);
    // Two equal entries: the first from the mouse click, the second from Return after going back
    // without any edit.
    EXPECT_EQ(recorder->calls.count(QStringLiteral("login:user@example.com/secret1")), 2) << recorder->calls.join(", ").toStdString();
}

TEST_F(LoginViewControllerTest, WithoutDelegateOrMenuTheActionsDoNothing)
{
    screen.menuDidClick(screen.moreButton); // no menu: nothing
    // Drops the fixture's reference to the delegate set in SetUp(). There is no list left to
    // compare, so the test shows just that the actions return.
    recorder.reset();
    // The form is valid, so onLogin() is not already stopped by the form check.
    fill(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
    screen.onLogin();
    screen.onSignup();
    screen.onLoginWithBrowser();
    SUCCEED();
}

TEST_F(LoginViewControllerTest, TheOtherLinksReachTheDelegate)
{
    type(screen.emailTextField, QStringLiteral("user@example.com"));
    screen.onResendVerificationEmail();
    // No answer comes from the recorder, so the loading state is ended by hand before the next
    // action.
    screen.stopLoading();
    screen.onLoginWithBrowser();
    screen.stopLoading();
    QTest::mouseClick(screen.signupButton, Qt::LeftButton);
    EXPECT_EQ(recorder->calls, (QStringList{"resend:user@example.com", "browser", "signup"}));
}

/*
 * Runs the two screens of a password reset: one takes an email address and asks for a reset link,
 * the other confirms the address and can ask for the link again. Both send the request through a
 * weakly held delegate, after clearing the staging flag and covering the screen with a loading
 * overlay. Failures come back through setError, which picks the display by error type and leaves
 * it up until the user edits the address or goes back. On the first screen the stored error also
 * feeds validation, so the order of clearing it and refreshing the send button matters.
 */
#include "account/PasswordResetViewControllers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "account/LoginViewController.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

// References to the shared sign-in colours rather than copies, so the reset screens follow any
// change made to those.
const QColor &kResetAccent = kSignInAccent;
const QColor &kResetFieldText = kSignInFieldText;
const QColor &kResetErrorText = kSignInErrorText;

QWidget *whiteRoot()
{
    return makeSignInRoot(360, 440);
}

} // namespace

// Persistently turns the staging flag off; nothing here turns it back on afterwards. Both send
// paths call this before the delegate, so the setting is already in place when the request is
// made.
void useProductionServiceForReset()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setBool(QString(DefaultsKey::useStagingApiKey), false);
    defaults.synchronize();
}

// --- forgot password ---------------------------------------------------------

ForgotPasswordViewController::ForgotPasswordViewController(QObject *parent) : ViewController(parent) {}

// The view may never have been loaded, hence the null check. Detaching the delegate keeps the
// field from calling back into a controller that is being destroyed.
ForgotPasswordViewController::~ForgotPasswordViewController()
{
    if (emailTextField)
        emailTextField->setDelegate(nullptr);
}

// Qt parent ownership covers every widget made here, so none is deleted by hand. The content sits
// in its own container, which no layout on root manages; its size comes from eventFilter and
// viewDidLoad.
QWidget *ForgotPasswordViewController::loadView()
{
    QWidget *root = whiteRoot();
    mainContainerView = new QWidget(root);
    auto *column = new QVBoxLayout(mainContainerView);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(8);
    headLabel = makeLabel(QStringLiteral("Reset your password"), 20, kResetFieldText, mainContainerView);
    column->addWidget(headLabel);
    column->addWidget(makeLabel(QStringLiteral("Enter your email and we will send you a link to reset your password."),
                                14, QColor(0x67, 0x6D, 0x8E), mainContainerView));
    column->addSpacing(8);
    emailBackgroundView = new LayerView(mainContainerView);
    emailContainer = new LayerView(emailBackgroundView);
    emailTextField = new FocusingTextField(emailContainer);
    emailTextField->setPlaceholderText(QStringLiteral("Email"));
    emailTextField->setAccessibleName(emailTextField->placeholderText());
    nestField(emailTextField, emailContainer, emailBackgroundView, *this);
    column->addWidget(emailBackgroundView);
    incorrectEmailLabel = makeLabel(QString(), 12, kResetErrorText, mainContainerView);
    column->addWidget(incorrectEmailLabel);
    column->addSpacing(8);
    sendResetLinkButton = new RoundedColoredButton(mainContainerView);
    sendResetLinkButton->setFixedHeight(40);
    column->addWidget(sendResetLinkButton);
    column->addStretch();
    goToLoginButton = makeTextButton(QStringLiteral("Back to log in"), 14, kResetAccent, mainContainerView);
    column->addWidget(goToLoginButton, 0, Qt::AlignHCenter);
    // Built after the content container, since later siblings stack above earlier ones in Qt.
    overlay.build(root);
    root->installEventFilter(this);
    return root;
}

bool ForgotPasswordViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded() is tested first because the filter is installed inside loadView, so events
    // can arrive before the view is registered. The event is only observed and still goes on to
    // the base class.
    if (isViewLoaded() && watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        mainContainerView->setGeometry(view()->rect());
        overlay.fit(view()->rect());
    }
    return ViewController::eventFilter(watched, event);
}

void ForgotPasswordViewController::viewDidLoad()
{
    // Sizes are set once here as well, because the filter ignores resizes that come before the
    // view counts as loaded.
    mainContainerView->setGeometry(view()->rect());
    overlay.fit(view()->rect());
    setUpAccentButton(sendResetLinkButton, QStringLiteral("Send password reset link"));
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));
    incorrectEmailLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    overlay.setUp();
    emailTextField->setDelegate(this);

    connect(sendResetLinkButton, &QPushButton::clicked, this, &ForgotPasswordViewController::sendResetLink);
    connect(overlay.goBackButton, &QPushButton::clicked, this, &ForgotPasswordViewController::onGoBack);
    connect(goToLoginButton, &QPushButton::clicked, this, &ForgotPasswordViewController::onGoToLogin);
}

void ForgotPasswordViewController::viewWillAppear()
{
    stopLoading();
    resetEmailField();
    updateSendButton();
    emailTextField->clear();
}

void ForgotPasswordViewController::viewDidAppear()
{
    emailTextField->setFocus(Qt::OtherFocusReason);
}

// Returns the field to its normal look and also takes down the overlay, so callers need not stop
// it separately.
void ForgotPasswordViewController::resetEmailField()
{
    incorrectEmailLabel->setVisible(false);
    emailContainer->setBorderColor(selectedBorderColor);
    emailContainer->setBackgroundColor(Qt::white);
    emailBackgroundView->setBackgroundColor(selectedBackgroundColor);
    setTextColor(emailTextField, kResetFieldText);
    overlay.stop();
}

bool ForgotPasswordViewController::validateEmail() const
{
    const QString text = emailTextField->text();
    return !text.isEmpty() && !m_error && isValidLoginEmail(text);
}

void ForgotPasswordViewController::updateSendButton()
{
    const bool valid = validateEmail();
    sendResetLinkButton->setEnabled(valid);
    // The button's own look already draws a disabled button at reduced opacity.
    sendResetLinkButton->applyAppearance();
}

void ForgotPasswordViewController::sendResetLink()
{
    // A disabled button emits no click, but the Return key reaches this method through doCommand,
    // so the same condition is checked here. It also stops a second request while one is loading.
    if (!sendResetLinkButton->isEnabled())
        return;
    useProductionServiceForReset();
    startLoading();
    if (const auto target = delegate.lock())
        target->sendPasswordReset(emailTextField->text());
}

void ForgotPasswordViewController::startLoading()
{
    overlay.start();
    sendResetLinkButton->setEnabled(false);
}

// Enables the button whatever the field holds; callers that need the real state follow it with
// updateSendButton().
void ForgotPasswordViewController::stopLoading()
{
    overlay.stop();
    sendResetLinkButton->setEnabled(true);
}

void ForgotPasswordViewController::showEmailError(const std::optional<QString> &message)
{
    showFieldError(incorrectEmailLabel, message, emailTextField, emailContainer, emailBackgroundView, *this);
}

void ForgotPasswordViewController::setError(const std::optional<SignInError> &error)
{
    m_error = error;
    // Passing no error only clears the stored one and leaves the display as it is.
    if (!error)
        return;
    // Called for its side effect: the widgets used below must exist even if the screen has not
    // been shown yet.
    view();
    if (const auto *apiError = std::get_if<VantrelApiError>(&*error)) {
        const std::optional<QString> message = apiError->message;
        stopLoading();
        showEmailError(message);
        // Must come after stopLoading(), which has just enabled the button; with m_error set, this
        // disables it again.
        updateSendButton();
    } else if (std::holds_alternative<NetworkError>(*error)) {
        // The send button stays disabled from startLoading() until the user leaves the notice
        // through onGoBack().
        overlay.showNetworkIssue(std::nullopt);
    }
}

void ForgotPasswordViewController::onGoBack()
{
    // Back from the connection notice: the address may go out again at once.
    if (m_error && std::holds_alternative<NetworkError>(*m_error))
        m_error.reset();
    // The typed address is kept. An API error is not cleared above, so in that case
    // updateSendButton() leaves the button disabled.
    stopLoading();
    updateSendButton();
    resetEmailField();
    emailTextField->setFocus();
}

void ForgotPasswordViewController::onGoToLogin()
{
    if (const auto target = delegate.lock())
        target->showLogin();
}

void ForgotPasswordViewController::controlTextDidChange(QLineEdit *)
{
    // Cleared before updateSendButton(), whose validation fails while any error is stored.
    m_error.reset();
    resetEmailField();
    updateSendButton();
}

bool ForgotPasswordViewController::doCommand(QLineEdit *, TextCommand command)
{
    if (command != TextCommand::insertNewline)
        return false;
    sendResetLink();
    // Return counts as handled even when the address is invalid and nothing was sent.
    return true;
}

// --- reset password ----------------------------------------------------------

ResetPasswordViewController::ResetPasswordViewController(QObject *parent) : ViewController(parent) {}

QWidget *ResetPasswordViewController::loadView()
{
    QWidget *root = whiteRoot();
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(12);
    headLabel = makeLabel(QStringLiteral("Check your email"), 20, kResetFieldText, root);
    messageLabel = makeLabel(QString(), 16, kResetFieldText, root);
    column->addWidget(headLabel);
    column->addWidget(messageLabel);
    column->addStretch();
    resendButton = new RoundedColoredButton(root);
    resendButton->setFixedHeight(40);
    continueLoginButton = new RoundedColoredButton(root);
    continueLoginButton->setFixedHeight(40);
    column->addWidget(resendButton);
    column->addWidget(continueLoginButton);
    overlay.build(root);
    root->installEventFilter(this);
    return root;
}

bool ResetPasswordViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The column layout on root places the labels and buttons, so only the overlay needs fitting
    // by hand.
    if (isViewLoaded() && watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        overlay.fit(view()->rect());
    return ViewController::eventFilter(watched, event);
}

void ResetPasswordViewController::viewDidLoad()
{
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));
    messageLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    resendButton->bgColor = QColor(195, 194, 198);
    // Same grey as the enabled colour, so the fill does not change while loading disables the
    // button.
    resendButton->disableColor = QColor(195, 194, 198);
    resendButton->foreColor = QColor(243, 242, 247);
    resendButton->setText(QStringLiteral("Resend reset link"));
    resendButton->applyAppearance();
    setUpAccentButton(continueLoginButton, QStringLiteral("Continue to log in"));
    overlay.fit(view()->rect());
    overlay.setUp();
    connect(resendButton, &QPushButton::clicked, this, &ResetPasswordViewController::resendResetLink);
    connect(continueLoginButton, &QPushButton::clicked, this, &ResetPasswordViewController::onLogin);
    // Going back only restores the screen; it does not cancel a request already handed to the
    // delegate.
    connect(overlay.goBackButton, &QPushButton::clicked, this, &ResetPasswordViewController::stopLoading);
}

void ResetPasswordViewController::viewWillAppear()
{
    stopLoading();
    updateMessage();
}

void ResetPasswordViewController::updateMessage()
{
    view();
    // Rebuilt on each appearance, so an address set while the screen was hidden shows up. An unset
    // address is treated as empty text.
    messageLabel->setText(QStringLiteral("We just sent a password reset link to ") + email.value_or(QString()) +
                          QStringLiteral("."));
}

void ResetPasswordViewController::resendResetLink()
{
    startLoading();
    useProductionServiceForReset();
    if (const auto target = delegate.lock())
        target->sendPasswordReset(email.value_or(QString()));
}

void ResetPasswordViewController::onLogin()
{
    if (const auto target = delegate.lock())
        target->showLogin();
}

void ResetPasswordViewController::startLoading()
{
    overlay.start();
    // Both buttons are locked, so the user can neither send twice nor leave for login until
    // stopLoading() runs.
    continueLoginButton->setEnabled(false);
    resendButton->setEnabled(false);
}

void ResetPasswordViewController::stopLoading()
{
    overlay.stop();
    continueLoginButton->setEnabled(true);
    resendButton->setEnabled(true);
}

void ResetPasswordViewController::setError(const std::optional<SignInError> &error)
{
    m_error = error;
    if (!error)
        return;
    view();
    if (const auto *apiError = std::get_if<VantrelApiError>(&*error)) {
        const std::optional<QString> message = apiError->message;
        stopLoading();
        // There is no input field here to mark, so the server's message goes on the overlay. It
        // has to follow stopLoading(), which would otherwise take the notice down.
        overlay.showNetworkIssue(message);
    } else if (std::holds_alternative<NetworkError>(*error)) {
        // Unlike the branch above, both buttons remain disabled until the overlay's back button
        // calls stopLoading().
        overlay.showNetworkIssue(std::nullopt);
    }
}

} // namespace vtt

/*
 * Shows the sign-in form and turns what the user does into calls on a delegate, which carries out
 * the sign-in. The form has an e-mail step and a password step, told apart by ssoCheckInProgress.
 * validateForm condenses the fields and the pending error into a number, from which
 * updateLoginControls sets the login button and the staging checkbox. Logging in saves the staging
 * choice, covers the form with the loading overlay and calls the delegate. A failure returns
 * through setError, and m_error then blocks the form until a field is edited or the user leaves
 * the connection notice.
 */
#include "account/LoginViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/TextHelpers.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "ui/FocusRing.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

const QColor &kAccent = kSignInAccent;
const QColor &kFieldText = kSignInFieldText;
const QColor &kErrorText = kSignInErrorText;

using ErrorType = VantrelApiError::ErrorType;

} // namespace

bool isValidLoginEmail(const QString &email)
{
    // Compiled once and anchored, so the whole text must match and a space at either end fails.
    // The part after the last dot needs 2 to 64 letters: an address ending in ".c" is refused, one
    // ending in ".co" passes.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}")));
    return pattern.match(email).hasMatch();
}

int graphemeCount(const QString &text)
{
    // Counts characters as the user sees them: an "e" followed by a combining accent is 1 here,
    // while the string's size is 2.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns the position of the next boundary and -1 past the end, so an empty text
    // gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

LoginViewController::LoginViewController(QObject *parent) : ViewController(parent) {}

LoginViewController::~LoginViewController()
{
    // The fields call back into this object as their delegate, so the link is cut before the
    // object goes. The tests cover a view that was never loaded.
    if (emailTextField)
        emailTextField->setDelegate(nullptr);
    if (passwordTextField)
        passwordTextField->setDelegate(nullptr);
}

QWidget *LoginViewController::loadView()
{
    QWidget *root = makeSignInRoot(360, 500);

    mainContainerView = new LayerView(root);
    auto *column = new QVBoxLayout(mainContainerView);
    column->setContentsMargins(28, 28, 28, 20);
    column->setSpacing(6);

    auto *topRow = new QHBoxLayout;
    headLabel = makeLabel(QStringLiteral("Log in"), 35, kFieldText, mainContainerView);
    headLabel->setWordWrap(false);
    moreButton = new FocusRingButton(QStringLiteral("\u22EF"), mainContainerView);
    moreButton->setFlat(true);
    // Shows only "⋯"; named by what it opens, as the signed-in bar's is.
    moreButton->setAccessibleName(QStringLiteral("Settings"));
    moreButton->setFixedSize(28, 28);
    moreButton->setCursor(Qt::PointingHandCursor);
    topRow->addWidget(headLabel);
    topRow->addStretch();
    topRow->addWidget(moreButton, 0, Qt::AlignTop);
    column->addLayout(topRow);
    storeNoticeLabel = makeLabel(m_storeNotice, 12, kFieldText, mainContainerView);
    storeNoticeLabel->setObjectName(QStringLiteral("storeNoticeLabel"));
    storeNoticeLabel->setVisible(!m_storeNotice.isEmpty());
    column->addWidget(storeNoticeLabel);
    signOutNoticeLabel = makeLabel(QString(), 12, kErrorText, mainContainerView);
    signOutNoticeLabel->setObjectName(QStringLiteral("signOutNoticeLabel"));
    // noticeText builds rich text and escapes what it is given, so the format is fixed here before
    // the text is set and not left to Qt's guess.
    signOutNoticeLabel->setTextFormat(Qt::RichText);
    signOutNoticeLabel->setText(m_signOutNotice);
    signOutNoticeLabel->setVisible(!m_signOutNotice.isEmpty());
    column->addWidget(signOutNoticeLabel);
    column->addSpacing(14);

    emailBackgroundView = new LayerView(mainContainerView);
    emailContainer = new LayerView(emailBackgroundView);
    emailTextField = new FocusingTextField(emailContainer);
    emailTextField->setPlaceholderText(QStringLiteral("Email"));
    emailTextField->setAccessibleName(emailTextField->placeholderText());
    nestField(emailTextField, emailContainer, emailBackgroundView, *this);
    column->addWidget(emailBackgroundView);

    accountNotExistLabel = makeLabel(QString(), 12, kErrorText, mainContainerView);
    verifyEmailLabel = makeLabel(QString(), 12, kErrorText, mainContainerView);
    resendVerificationEmailButton = makeTextButton(QStringLiteral("Resend verification email."), 12, kAccent, mainContainerView);
    column->addWidget(accountNotExistLabel);
    column->addWidget(verifyEmailLabel);
    column->addWidget(resendVerificationEmailButton, 0, Qt::AlignLeft);

    passwordDelimiter = new LayerView(mainContainerView);
    passwordDelimiter->setFixedHeight(1);
    column->addSpacing(4);
    column->addWidget(passwordDelimiter);
    column->addSpacing(4);

    passwordBackgroundView = new LayerView(mainContainerView);
    passwordContainer = new LayerView(passwordBackgroundView);
    passwordTextField = new FocusingSecureTextField(passwordContainer);
    passwordTextField->setPlaceholderText(QStringLiteral("Password"));
    passwordTextField->setAccessibleName(passwordTextField->placeholderText());
    nestField(passwordTextField, passwordContainer, passwordBackgroundView, *this);
    column->addWidget(passwordBackgroundView);

    auto *passwordRow = new QHBoxLayout;
    wrongPasswordLabel = makeLabel(QString(), 12, kErrorText, mainContainerView);
    forgotButton = makeTextButton(QStringLiteral("Forgot?"), 12, kAccent, mainContainerView);
    passwordRow->addWidget(wrongPasswordLabel, 1);
    passwordRow->addWidget(forgotButton, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(passwordRow);

    column->addSpacing(10);
    loginButton = new RoundedColoredButton(mainContainerView);
    loginButton->setFixedHeight(40);
    column->addWidget(loginButton);
    useStagingApiCheckbox = new QCheckBox(QStringLiteral("Use staging API"), mainContainerView);
    useStagingApiCheckbox->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    column->addWidget(useStagingApiCheckbox);
    loginWithBrowserButton = makeTextButton(QStringLiteral("Log in with browser"), 14, kAccent, mainContainerView);
    column->addWidget(loginWithBrowserButton, 0, Qt::AlignHCenter);
    column->addStretch();

    auto *signupRow = new QHBoxLayout;
    dontHaveAccountLabel = makeLabel(QStringLiteral("Don\u2019t have an account?"), 14, kFieldText, mainContainerView);
    dontHaveAccountLabel->setWordWrap(false);
    signupButton = makeTextButton(QStringLiteral("Sign up"), 14, kAccent, mainContainerView);
    signupRow->addStretch();
    signupRow->addWidget(dontHaveAccountLabel);
    signupRow->addWidget(signupButton);
    signupRow->addStretch();
    column->addLayout(signupRow);

    // The locked keyring's notice, over the form while it is shown.
    keyringLockedView = new LayerView(root);
    keyringLockedView->setObjectName(QStringLiteral("keyringLockedView"));
    auto *lockedColumn = new QVBoxLayout(keyringLockedView);
    lockedColumn->setContentsMargins(28, 28, 28, 28);
    lockedColumn->setSpacing(14);
    lockedColumn->addStretch();
    keyringLockedLabel = makeLabel(QString(), 16, kFieldText, keyringLockedView);
    keyringLockedLabel->setObjectName(QStringLiteral("keyringLockedLabel"));
    keyringLockedLabel->setAlignment(Qt::AlignCenter);
    lockedColumn->addWidget(keyringLockedLabel);
    tryAgainButton = new RoundedColoredButton(keyringLockedView);
    tryAgainButton->setFixedHeight(40);
    lockedColumn->addWidget(tryAgainButton);
    logInAnywayButton = makeTextButton(QStringLiteral("Log In Anyway"), 14, kAccent, keyringLockedView);
    lockedColumn->addWidget(logInAnywayButton, 0, Qt::AlignHCenter);
    lockedColumn->addStretch();

    overlay.build(root);
    // These members point at the overlay's own widgets, so the loading methods can reach them
    // directly.
    loadingView = overlay.loadingView;
    spinner = overlay.spinner;
    networkIssueLabel = overlay.networkIssueLabel;
    goBackButton = overlay.goBackButton;

    root->installEventFilter(this);
    return root;
}

bool LoginViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed while loadView is still running, so isViewLoaded must be asked
    // before view(). The event is only observed and goes on to the base class.
    if (isViewLoaded() && watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutOverlay();
    return ViewController::eventFilter(watched, event);
}

// The form, the keyring notice and the loading view are siblings without a common layout, so each
// gets the root's full rectangle by hand. The loading view is raised last to cover whichever of
// the other two is showing.
void LoginViewController::layoutOverlay()
{
    const QRect bounds = view()->rect();
    mainContainerView->setGeometry(bounds);
    keyringLockedView->setGeometry(bounds);
    loadingView->setGeometry(bounds);
    loadingView->raise();
}

void LoginViewController::viewDidLoad()
{
    // Places the three sheets at once, without waiting for the first resize or show event.
    layoutOverlay();

    passwordDelimiter->setBackgroundColor(defaultBorderColor);

    const QFont regular14 = namedFont(QStringLiteral("IBMPlexSans-Regular"), 14);
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 35));
    dontHaveAccountLabel->setFont(regular14);

    emailTextField->setDelegate(this);
    passwordTextField->setDelegate(this);

    setUpAccentButton(loginButton, QStringLiteral("Log In"));
    setUpAccentButton(tryAgainButton, QStringLiteral("Try Again"));
    keyringLockedView->setBackgroundColor(Qt::white);
    connect(tryAgainButton, &QPushButton::clicked, this, [this] { takeKeyringLockedChoice(true); });
    connect(logInAnywayButton, &QPushButton::clicked, this, [this] { takeKeyringLockedChoice(false); });

    overlay.setUp();
    spinner->setControlSize(ProgressIndicator::ControlSize::small);

    connect(loginButton, &QPushButton::clicked, this, &LoginViewController::onLogin);
    connect(loginWithBrowserButton, &QPushButton::clicked, this, &LoginViewController::onLoginWithBrowser);
    connect(resendVerificationEmailButton, &QPushButton::clicked, this, &LoginViewController::onResendVerificationEmail);
    connect(forgotButton, &QPushButton::clicked, this, &LoginViewController::onForgotPassword);
    connect(signupButton, &QPushButton::clicked, this, &LoginViewController::onSignup);
    connect(goBackButton, &QPushButton::clicked, this, &LoginViewController::onGoBack);
    connect(moreButton, &QPushButton::clicked, this, [this] { menuDidClick(moreButton); });

    // The second call overrides the first, so the form starts at the password step, with the
    // password field emptied by the first. applyKeyringLocked must come last: it decides whether
    // the form or the notice is visible and where the focus ends up.
    showEmailStep();
    showPasswordStep();
    applyKeyringLocked();
}

void LoginViewController::viewWillAppear()
{
    resetErrors();
    // The staging choice does not carry over from one appearance to the next; it has to be ticked
    // again.
    useStagingApiCheckbox->setChecked(false);
}

void LoginViewController::viewDidAppear()
{
    stopLoading();
    updateLoginControls();
}

void LoginViewController::showEmailStep()
{
    // True means that the form is at its e-mail step, not that a request is running. validateForm
    // and onLogin both branch on it.
    ssoCheckInProgress = true;
    passwordBackgroundView->setVisible(false);
    passwordDelimiter->setVisible(false);
    forgotButton->setVisible(false);
    loginButton->setText(QStringLiteral("Continue"));
    loginButton->applyAppearance();
    passwordTextField->clear();
    emailTextField->setFocus();
}

void LoginViewController::showPasswordStep()
{
    // The e-mail stays in its field, because onLogin sends it along with the password.
    ssoCheckInProgress = false;
    passwordBackgroundView->setVisible(true);
    passwordDelimiter->setVisible(true);
    forgotButton->setVisible(true);
    loginButton->setText(QStringLiteral("Log In"));
    loginButton->applyAppearance();
    passwordTextField->setFocus();
}

// The results 0 and 1 allow sending, and 1 also marks an internal address. 2 stands for a missing
// or malformed entry or a pending error, 3 for a password under 6 characters and 4 for one over
// 30. So 5 characters give 3, while 6 and 30 both pass. The length is tested before the address
// pattern: a malformed address with a 5-character password gives 3, not 2.
int LoginViewController::validateForm() const
{
    const QString email = emailTextField->text();
    if (ssoCheckInProgress) {
        if (email.isEmpty() || !isValidLoginEmail(email) || m_error)
            return 2;
    } else {
        const QString password = passwordTextField->text();
        // A pending error counts like an empty field, so the values that were just refused cannot
        // be sent again unchanged.
        if (email.isEmpty() || password.isEmpty() || m_error)
            return 2;
        const int length = graphemeCount(password);
        if (length < 6)
            return 3;
        if (length > 30)
            return 4;
        if (!isValidLoginEmail(email))
            return 2;
    }
    return isInternalEmail(email) ? 1 : 0;
}

void LoginViewController::updateLoginControls()
{
    const int result = validateForm();
    loginButton->setEnabled(result <= 1);
    loginButton->applyAppearance();
    // Hiding the box does not uncheck it, which is why writeStagingChoice looks at both.
    useStagingApiCheckbox->setVisible(result == 1);
}

void LoginViewController::writeStagingChoice()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    // A box ticked for an internal address may be hidden by a later edit, and then counts as off.
    // isHidden tells whether the box itself was hidden; isVisible would also be false while its
    // window is not on screen.
    defaults.setBool(QString(DefaultsKey::useStagingApiKey),
                     !useStagingApiCheckbox->isHidden() && useStagingApiCheckbox->isChecked());
    defaults.synchronize();
}

void LoginViewController::onLogin()
{
    // Return in a text field arrives here through doCommand without passing the button, so the
    // button's state has to be tested again.
    if (!loginButton->isEnabled())
        return;
    writeStagingChoice();
    // Read before anything else runs, so the call made below matches the step the user submitted.
    const bool emailStep = ssoCheckInProgress;
    startLoading();
    // The delegate is held weakly; the locked pointer keeps it alive for the length of the call.
    const auto target = delegate.lock();
    if (!target)
        return;
    if (emailStep)
        target->checkSSO(emailTextField->text());
    else
        target->login(emailTextField->text(), passwordTextField->text());
}

void LoginViewController::onLoginWithBrowser()
{
    // The form is not validated, since this way in takes nothing from its fields. The staging box
    // still counts, but only when the typed entries have made it visible.
    writeStagingChoice();
    startLoading();
    if (const auto target = delegate.lock())
        target->loginWithBrowser();
}

void LoginViewController::onResendVerificationEmail()
{
    writeStagingChoice();
    startLoading();
    if (const auto target = delegate.lock())
        target->resendVerificationEmail(emailTextField->text());
}

void LoginViewController::onForgotPassword()
{
    writeStagingChoice();
    if (const auto target = delegate.lock())
        target->showForgotPassword();
}

void LoginViewController::onSignup()
{
    if (const auto target = delegate.lock())
        target->showSignup();
}

void LoginViewController::onGoBack()
{
    // The way out of the connection notice: the connection failed, not the
    // form, so the same address and password may go out again at once.
    if (m_error && std::holds_alternative<NetworkError>(*m_error))
        m_error.reset();
    stopLoading();
    resetErrors();
    // The field stopLoading focused shows it again (resetErrors drew both plain).
    if (view()->window()->focusWidget() == emailTextField)
        controlTextDidBeginEditing(emailTextField);
    // Has to follow the reset of m_error above, because validateForm refuses the form while an
    // error is pending.
    updateLoginControls();
}

void LoginViewController::menuDidClick(QPushButton *sender)
{
    popUpMenuBelow(mainMenu, sender);
}

void LoginViewController::startLoading()
{
    // The two fields have different classes, so they are cast to their common base for the list.
    // Without focus and read-only, they keep the submitted values while the request runs.
    for (QLineEdit *field : {static_cast<QLineEdit *>(emailTextField), static_cast<QLineEdit *>(passwordTextField)}) {
        field->clearFocus();
        field->setReadOnly(true);
    }
    spinner->setVisible(true);
    spinner->startAnimation();
    loadingView->setVisible(true);
    loadingView->raise();
    for (QPushButton *button : {static_cast<QPushButton *>(loginButton), moreButton, signupButton,
                                resendVerificationEmailButton, forgotButton})
        button->setEnabled(false);
    // Follows each change of the button's text or enabled state, as in updateLoginControls and the
    // two step methods.
    loginButton->applyAppearance();
}

void LoginViewController::stopLoading()
{
    spinner->setVisible(false);
    spinner->stopAnimation();
    loadingView->setVisible(false);
    emailTextField->setReadOnly(false);
    passwordTextField->setReadOnly(false);
    emailTextField->setFocus();
    // The login button is missing here on purpose: whether it may be enabled depends on
    // validateForm, so whoever calls stopLoading has to call updateLoginControls afterwards.
    for (QPushButton *button : {moreButton, signupButton, resendVerificationEmailButton, forgotButton})
        button->setEnabled(true);
}

void LoginViewController::showNetworkIssue()
{
    // Reuses the loading view as the background of the notice. The fields stay read-only and the
    // buttons disabled, as startLoading left them, until onGoBack calls stopLoading.
    spinner->setVisible(true);
    loadingView->setVisible(true);
    loadingView->raise();
    networkIssueLabel->setVisible(true);
    goBackButton->setVisible(true);
}

// Restores only the look. m_error is left alone, so validateForm goes on refusing the form until
// controlTextDidChange or onGoBack clears it.
void LoginViewController::resetErrors()
{
    verifyEmailLabel->setVisible(false);
    resendVerificationEmailButton->setVisible(false);
    accountNotExistLabel->setVisible(false);
    wrongPasswordLabel->setVisible(false);
    for (LayerView *container : {emailContainer, passwordContainer}) {
        container->setBorderColor(defaultBorderColor);
        container->setBackgroundColor(Qt::white);
    }
    emailBackgroundView->setBackgroundColor(defaultBackgroundColor);
    passwordBackgroundView->setBackgroundColor(defaultBackgroundColor);
    setTextColor(emailTextField, kFieldText);
    setTextColor(passwordTextField, kFieldText);
    overlay.stop();
}

void LoginViewController::showAccountError(const std::optional<QString> &message)
{
    showFieldError(accountNotExistLabel, message, emailTextField, emailContainer, emailBackgroundView, *this);
}

void LoginViewController::showVerifyEmailError(const std::optional<QString> &message)
{
    // Marks the same field as showAccountError but writes to its own label, and offers the resend
    // button along with it.
    showFieldError(verifyEmailLabel, message, emailTextField, emailContainer, emailBackgroundView, *this);
    resendVerificationEmailButton->setVisible(true);
}

void LoginViewController::showPasswordError(const std::optional<QString> &message)
{
    showFieldError(wrongPasswordLabel, message, passwordTextField, passwordContainer, passwordBackgroundView, *this);
    // stopLoading has put the focus into the e-mail field; this moves it to the entry that has to
    // be corrected.
    passwordTextField->setFocus();
}

void LoginViewController::setStoreNotice(const QString &text)
{
    // The text is kept even when there is no label yet; loadView reads the member when it creates
    // one.
    m_storeNotice = text;
    if (storeNoticeLabel) {
        storeNoticeLabel->setText(text);
        storeNoticeLabel->setVisible(!text.isEmpty());
    }
}

void LoginViewController::showKeyringLocked(const QString &text, std::function<void()> tryAgain,
                                            std::function<void()> logInAnyway)
{
    // A second call replaces the text and both callbacks; the earlier callbacks are dropped
    // without being called.
    m_keyringLocked = KeyringLocked{text, std::move(tryAgain), std::move(logInAnyway)};
    applyKeyringLocked();
}

void LoginViewController::hideKeyringLocked()
{
    // Drops both callbacks uncalled and brings the form back.
    m_keyringLocked.reset();
    applyKeyringLocked();
}

void LoginViewController::takeKeyringLockedChoice(bool tryAgain)
{
    if (!m_keyringLocked)
        return;
    // Takes the choices out of the member before calling one. A second click then finds nothing to
    // do, and a callback may call showKeyringLocked again without its new notice being wiped
    // afterwards. The local copy keeps the callback alive while it runs.
    const KeyringLocked choices = *std::exchange(m_keyringLocked, std::nullopt);
    applyKeyringLocked();
    const auto &choice = tryAgain ? choices.tryAgain : choices.logInAnyway;
    if (choice)
        choice();
}

void LoginViewController::applyKeyringLocked()
{
    // Before the view is loaded only m_keyringLocked is kept; viewDidLoad calls this method again
    // to draw it.
    if (!keyringLockedView)
        return;
    const bool locked = m_keyringLocked.has_value();
    keyringLockedLabel->setText(locked ? m_keyringLocked->text : QString());
    // Hidden, the form takes neither Tab nor typing meant for the notice.
    mainContainerView->setVisible(!locked);
    keyringLockedView->setVisible(locked);
    if (locked) {
        keyringLockedView->raise();
        tryAgainButton->setFocus();
    } else {
        emailTextField->setFocus();
    }
}

namespace {

// Between two notices of the notice label.
const QString kNoticeGap = QStringLiteral("<br><br>");

// A notice as the label's rich text: the title in bold, then each line.
QString noticeText(const QString &title, const QString &message, const std::optional<QString> &details)
{
    // Blank lines are skipped: a title with a message of "a", an empty line and "b" gives three
    // lines. Title and text are escaped, so characters such as "<" appear as typed. When
    // everything is empty the result is empty too, which hides the label.
    QStringList lines;
    if (!title.isEmpty())
        lines << QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>");
    for (const QString &text : {message, details.value_or(QString())})
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.toHtmlEscaped();
    return lines.join(QStringLiteral("<br>"));
}

} // namespace

void LoginViewController::setSignOutNotice(const QString &title, const QString &message,
                                           const std::optional<QString> &details)
{
    // Replaces all that the label shows, including notices added by addNotice; empty arguments
    // clear and hide it.
    showNotices(noticeText(title, message, details));
}

void LoginViewController::addNotice(const QString &title, const QString &message, const std::optional<QString> &details)
{
    const QString added = noticeText(title, message, details);
    // noticeText never puts two line breaks next to each other, so splitting at the gap gives back
    // whole notices. Adding the same notice twice therefore leaves one, while a notice that merely
    // contains the text of another is still added.
    if (added.isEmpty() || m_signOutNotice.split(kNoticeGap).contains(added))
        return;
    showNotices(m_signOutNotice.isEmpty() ? added : m_signOutNotice + kNoticeGap + added);
}

void LoginViewController::showNotices(const QString &text)
{
    // The joined text is the only record of the notices: addNotice searches it for repeats, and
    // loadView draws it when the label did not exist yet.
    m_signOutNotice = text;
    if (signOutNoticeLabel) {
        signOutNoticeLabel->setText(m_signOutNotice);
        signOutNoticeLabel->setVisible(!m_signOutNotice.isEmpty());
    }
}

void LoginViewController::setError(const std::optional<SignInError> &error)
{
    // Stored whether or not the view is loaded, since validateForm reads it; drawing needs the
    // widgets.
    m_error = error;
    if (isViewLoaded())
        displayError();
}

void LoginViewController::displayError()
{
    // An empty error draws nothing. Messages already on the form are taken down by resetErrors.
    if (!m_error)
        return;
    if (const auto *apiError = std::get_if<VantrelApiError>(&*m_error)) {
        // Copied, because the calls below move the focus and so can run field callbacks. If one of
        // them reset m_error, apiError would point at a destroyed value.
        const VantrelApiError shown = *apiError;
        // Must come before the message is drawn: it focuses the e-mail field, and beginning to
        // edit can paint the selected colours, which would cover those of the error.
        stopLoading();
        switch (shown.type) {
        case ErrorType::invalidPassword:
        case ErrorType::incorrectPassword:
            showPasswordError(shown.message);
            break;
        // Failures of the service itself have no field of their own and are shown under the e-mail
        // field, like an unknown address.
        case ErrorType::emailNotFound:
        case ErrorType::unexpectedServerError:
        case ErrorType::apiCouldNotBeReached:
        case ErrorType::unknownError:
            showAccountError(shown.message);
            break;
        // All remaining types, emailNotVerified among them, are shown with the button that
        // requests another verification e-mail.
        default:
            showVerifyEmailError(shown.message);
            break;
        }
        // With m_error still set, validateForm returns 2, so the login button is disabled until
        // the user edits a field.
        updateLoginControls();
    } else if (std::holds_alternative<NetworkError>(*m_error)) {
        showNetworkIssue();
    } else {
        showAccountError(localizedDescription(*m_error));
    }
}

// Tells whether the pending error belongs to this field. If so, gaining or losing the focus must
// not paint the ordinary colours over the error's.
bool LoginViewController::errorKeepsLook(QLineEdit *field) const
{
    const auto *apiError = m_error ? std::get_if<VantrelApiError>(&*m_error) : nullptr;
    if (!apiError)
        return false;
    switch (apiError->type) {
    case ErrorType::emailNotVerified:
    case ErrorType::emailNotFound:
        return field == emailTextField;
    case ErrorType::incorrectPassword:
    case ErrorType::invalidPassword:
        return field == passwordTextField;
    // Other types claim neither field, so the ordinary focus colours may replace the error's look.
    default:
        return false;
    }
}

// Gives null for a field that is not one of the two. backgroundOf is null in the same cases, so
// the callbacks below test only the container.
LayerView *LoginViewController::containerOf(QLineEdit *field) const
{
    return field == emailTextField ? emailContainer : field == passwordTextField ? passwordContainer : nullptr;
}

LayerView *LoginViewController::backgroundOf(QLineEdit *field) const
{
    return field == emailTextField ? emailBackgroundView
                                   : field == passwordTextField ? passwordBackgroundView : nullptr;
}

void LoginViewController::controlTextDidBeginEditing(QLineEdit *field)
{
    // Stands before the early return, so it also applies to a field that keeps its error look.
    collapseSelection(field);
    if (errorKeepsLook(field) || !containerOf(field))
        return;
    containerOf(field)->setBorderColor(selectedBorderColor);
    backgroundOf(field)->setBackgroundColor(selectedBackgroundColor);
}

void LoginViewController::controlTextDidEndEditing(QLineEdit *field)
{
    if (errorKeepsLook(field) || !containerOf(field))
        return;
    containerOf(field)->setBorderColor(defaultBorderColor);
    backgroundOf(field)->setBackgroundColor(defaultBackgroundColor);
}

void LoginViewController::controlTextDidChange(QLineEdit *field)
{
    // An edit in either field withdraws the error, whichever field it was about. It has to go
    // first: errorKeepsLook and validateForm both read it further down.
    m_error.reset();
    resetErrors();
    // resetErrors has drawn both fields plain, so the one being typed in announces its editing
    // again to get the selected look back.
    if (auto *textField = qobject_cast<TextField *>(field))
        textField->notifyBeginEditing();
    updateLoginControls();
}

bool LoginViewController::doCommand(QLineEdit *, TextCommand command)
{
    // Return in either field acts like the login button. It counts as handled even when onLogin
    // does nothing because the button is disabled; other commands are left to the field.
    if (command != TextCommand::insertNewline)
        return false;
    onLogin();
    return true;
}

} // namespace vtt

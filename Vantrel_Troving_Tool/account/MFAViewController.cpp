/*
 * Collects a second-factor code, in six digit boxes or one backup-code field, and hands it to the
 * delegate to be checked. Each edit is normalised and tested for completeness, which moves the
 * form between initial and ready; the first complete code is sent by a short timer, later ones by
 * the button or Return. Sending enters checking, and the outcome comes back through setError or
 * finishVerification. applyDisplay only draws a state, while the member that gates typing is
 * assigned separately by its callers, so a change of state needs both. A resendTimer that is set
 * means the resend countdown is running.
 */
#include "account/MFAViewController.h"

#include <QEvent>
#include <QMenu>
#include <QRegularExpression>

#include "account/LoginViewController.h"
#include "foundation/AppLogger.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "platform/ProgressIndicator.h"
#include "platform/Scheduler.h"
#include "account/SignInViews.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

const QColor &kMfaAccent = kSignInAccent;
const QColor &kMfaErrorText = kSignInErrorText;
const QColor kBoxBackground(0xF2, 0xF2, 0xF2);
const QColor kMuted(0x67, 0x6D, 0x8E);
const int kWidth = 360;
const int kHeight = 460;
const int kMfaMargin = 28;
const int kFieldsTop = 120;
const int kFieldsHeight = 48;

using ErrorType = VantrelApiError::ErrorType;

// Four ASCII letters or digits, a hyphen and four more, with nothing before or after: AB12-cd34
// matches, AB12cd34 does not. The static pattern is built once, on first use.
const QRegularExpression &backupCodePattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z]{4}+-[A-Z0-9a-z]{4}")));
    return pattern;
}

// Without the Unicode option \d matches only 0 to 9, so digits of other scripts are refused, and
// so is an empty string.
bool isDigit(const QString &character)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1}")));
    return pattern.match(character).hasMatch();
}

// The first character of a text, as a user sees characters.
QString firstCharacter(const QString &text)
{
    // A character outside the basic plane takes two QChars; both are taken, so half a surrogate
    // pair is not left behind. An empty text gives an empty result.
    return text.left(qMax(1, text.size() > 1 && text.at(0).isHighSurrogate() ? 2 : 1));
}

QString lastCharacter(const QString &text)
{
    // The mirror of firstCharacter: a low surrogate at the end means the last character is two
    // QChars long.
    const qsizetype n = text.size();
    return text.right(n > 1 && text.at(n - 1).isLowSurrogate() ? 2 : 1);
}

QString methodTitle(MFAMethod method)
{
    switch (method) {
    case MFAMethod::email:
        return QStringLiteral("Email");
    case MFAMethod::authenticatorApp:
        return QStringLiteral("Authenticator App");
    case MFAMethod::backupCodes:
        break;
    }
    return QStringLiteral("Backup codes");
}

} // namespace

MFAViewController::MFAViewController(QObject *parent) : ViewController(parent) {}

MFAViewController::~MFAViewController()
{
    // A controller whose view was never made has no timers and no fields, hence the null checks;
    // digitFields is then simply empty.
    if (resendTimer)
        resendTimer->invalidate();
    if (autoContinueTimer)
        autoContinueTimer->invalidate();
    // The fields report to this object, so they are detached first; otherwise a focus change while
    // the widgets are torn down could call into a destroyed controller.
    for (InputReactableTextField *field : digitFields)
        field->setDelegate(nullptr);
    if (txtCombined)
        txtCombined->setDelegate(nullptr);
    if (responderTxtField)
        responderTxtField->setDelegate(nullptr);
    AppLogger::log(QStringLiteral("deinit MFAViewController"), AppLogger::LIFECYCLE);
}

QWidget *MFAViewController::loadView()
{
    auto *root = new QWidget;
    root->setFixedSize(kWidth, kHeight);
    root->setAutoFillBackground(true);
    mainContainerView = new QWidget(root);

    headLabel = makeLabel(QStringLiteral("Two-factor authentication"), 20, Qt::black, mainContainerView);
    descriptionLabel = makeLabel(QString(), 14, kMuted, mainContainerView);

    separatedCodeContainer = new LayerView(mainContainerView);
    // Box i and field i share an index in the two lists. layoutContent places them by it, and
    // digitIndex uses it to find the neighbours of a field.
    for (int i = 0; i < 6; ++i) {
        auto *box = new LayerView(separatedCodeContainer);
        auto *field = new InputReactableTextField(box);
        field->setAlignment(Qt::AlignCenter);
        field->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 22));
        field->setAccessibleName(QStringLiteral("Code digit %1").arg(i + 1));
        digitContainerViews << box;
        digitFields << field;
    }
    combinedCodeContainer = new LayerView(mainContainerView);
    txtCombined = new InputReactableTextField(combinedCodeContainer);
    txtCombined->setAlignment(Qt::AlignCenter);
    txtCombined->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 22));
    txtCombined->setPlaceholderText(QStringLiteral("XXXX-XXXX"));
    txtCombined->setAccessibleName(QStringLiteral("Code"));

    incorrectMFACodeLabel = makeLabel(QString(), 12, kMfaErrorText, mainContainerView);
    continueButton = new RoundedColoredButton(mainContainerView);
    resendCodeButton = makeTextButton(QStringLiteral("Resend code"), 14, kMuted, mainContainerView);
    resendCodeButton->setStyleSheet(resendCodeButton->styleSheet() + QStringLiteral("QPushButton { text-align: left; }"));
    countdownLabel = makeLabel(QString(), 14, kMuted, mainContainerView);
    countdownLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tryAnotherMethodButton = makeTextButton(QString(), 14, Qt::black, mainContainerView);
    goToLoginButton = makeTextButton(QStringLiteral("Back to log in"), 14, kMfaAccent, mainContainerView);

    // Takes the keyboard while a code is checked, so typing cannot reach the
    // code fields; it is too small to be seen.
    responderTxtField = new InputReactableTextField(root);
    responderTxtField->setGeometry(0, 0, 1, 1);
    responderTxtField->setFrame(false);
    responderTxtField->setStyleSheet(QStringLiteral("background: transparent; color: transparent;"));
    responderTxtField->setAccessibleName(QStringLiteral("Checking the code"));

    loadingView = new LayerView(root);
    spinner = new ProgressIndicator(loadingView);
    genericIssueLabel = makeLabel(QString(), 16, Qt::black, loadingView);
    genericIssueLabel->setAlignment(Qt::AlignCenter);
    goBackButton = makeTextButton(QStringLiteral("Go Back"), 16, kMfaAccent, loadingView);

    // The children are placed by hand rather than by a Qt layout, so the root's resize and show
    // events have to trigger layoutContent.
    root->installEventFilter(this);
    return root;
}

bool MFAViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded is tested first, so an event that reaches the root before loading is done does
    // not ask for the view. The event itself is passed on, not swallowed.
    if (isViewLoaded() && watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutContent();
    return ViewController::eventFilter(watched, event);
}

void MFAViewController::layoutContent()
{
    const int width = view()->width();
    const int inner = width - 2 * kMfaMargin;
    mainContainerView->setGeometry(view()->rect());
    loadingView->setGeometry(view()->rect());
    headLabel->setGeometry(kMfaMargin, 28, inner, 30);
    descriptionLabel->setGeometry(kMfaMargin, 66, inner, 44);

    separatedCodeContainer->setGeometry(kMfaMargin, kFieldsTop, inner, kFieldsHeight);
    const int gap = 8;
    // At the width of 360 the inner width is 360 - 56 = 304 and a box is (304 - 40) / 6 = 44 wide;
    // six boxes and five gaps then fill the 304 exactly.
    const int box = (inner - 5 * gap) / 6;
    for (int i = 0; i < 6; ++i) {
        digitContainerViews[i]->setGeometry(i * (box + gap), 0, box, kFieldsHeight);
        // The inset of 3 on each side equals the border width set in viewDidLoad, so the field
        // does not cover the border that marks focus.
        digitFields[i]->setGeometry(3, 3, box - 6, kFieldsHeight - 6);
    }
    combinedCodeContainer->setGeometry(kMfaMargin, kFieldsTop, inner, kFieldsHeight);
    txtCombined->setGeometry(3, 3, inner - 6, kFieldsHeight - 6);

    const int fieldsBottom = kFieldsTop + kFieldsHeight;
    incorrectMFACodeLabel->setGeometry(kMfaMargin, fieldsBottom + 6, inner, 40);
    // The two offsets come from setLayoutRow and make room for the message above the button. With
    // 58 and 12, Continue starts at 168 + 58 = 226 and the next row at 226 + 40 + 12 = 278.
    const int continueTop = fieldsBottom + continueButtonTopConstraint;
    continueButton->setGeometry(kMfaMargin, continueTop, inner, 40);
    int rowTop = continueTop + 40 + resendButtonTopConstraint;
    // isHidden tells whether the button itself was hidden, whereas isVisible would also be false
    // while the window is not yet shown. When it is hidden, the row below moves up into its place.
    if (!resendCodeButton->isHidden()) {
        resendCodeButton->setGeometry(kMfaMargin, rowTop, inner / 2, 24);
        countdownLabel->setGeometry(kMfaMargin + inner / 2, rowTop, inner / 2, 24);
        rowTop += 30;
    }
    tryAnotherMethodButton->setGeometry(kMfaMargin, rowTop, inner, 24);
    goToLoginButton->setGeometry(kMfaMargin, view()->height() - 48, inner, 24);

    spinner->adjustSize();
    spinner->move((width - spinner->width()) / 2, view()->height() / 2 - 40);
    genericIssueLabel->setGeometry(kMfaMargin, view()->height() / 2 - 20, inner, 60);
    goBackButton->setGeometry(kMfaMargin, view()->height() / 2 + 48, inner, 28);
    loadingView->raise();
}

void MFAViewController::viewDidLoad()
{
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);

    for (InputReactableTextField *field : digitFields + QList<InputReactableTextField *>{txtCombined}) {
        field->setFrame(false);
        field->setStyleSheet(QStringLiteral("background: transparent;"));
        field->setDelegate(this);
    }

    setUpAccentButton(continueButton, QStringLiteral("Continue"));

    combinedCodeContainer->setBackgroundColor(kBoxBackground);
    combinedCodeContainer->setCornerRadius(6);
    combinedCodeContainer->setBorderWidth(0);
    combinedCodeContainer->setBorderColor(Qt::transparent);
    for (LayerView *box : digitContainerViews) {
        box->setBackgroundColor(kBoxBackground);
        box->setCornerRadius(6);
        // The border has its full width from the start and is only transparent, so gaining focus
        // changes a colour and not the geometry.
        box->setBorderWidth(3);
        box->setBorderColor(Qt::transparent);
    }

    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));
    incorrectMFACodeLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    continueButton->applyAppearance();
    genericIssueLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    goBackButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));

    loadingView->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.9));
    spinner->setStyle(ProgressIndicator::Style::spinning);
    spinner->setControlSize(ProgressIndicator::ControlSize::small);
    applyTintColor(kMfaAccent, spinner);
    spinner->startAnimation();
    // With this delegate, keys typed during a check arrive at the same handlers as the code
    // fields' keys, and those ignore them in the checking state.
    responderTxtField->setDelegate(this);

    connect(continueButton, &QPushButton::clicked, this, &MFAViewController::onContinue);
    connect(goBackButton, &QPushButton::clicked, this, &MFAViewController::onGoBack);
    connect(goToLoginButton, &QPushButton::clicked, this, &MFAViewController::onGoToLogin);
    connect(resendCodeButton, &QPushButton::clicked, this, &MFAViewController::onResendCode);
    // The target is read when the click comes, so updateTryAnotherMethodButton can change it
    // without connecting again.
    connect(tryAnotherMethodButton, &QPushButton::clicked, this, [this] { selectMethod(m_tryAnotherTarget); });
    // The methods menu opens from a right click on the button.
    tryAnotherMethodButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tryAnotherMethodButton, &QWidget::customContextMenuRequested, this,
            [this] { onTryAnotherMethod(tryAnotherMethodButton); });

    // The method's rows are shown or hidden first, because the layout run from applyDisplay leaves
    // room for the resend row only if its button is not hidden.
    layoutForMethod(currentMFAMethod);
    applyDisplay(VerificationState::initial);
    updateTryAnotherMethodButton();
}

void MFAViewController::viewDidAppear()
{
    focusCodeField();
}

void MFAViewController::startVerification()
{
    view();
    // Without a session, or with one that names no method, the form falls back to backup codes.
    mfaMethod = (session && session->mfaMethod()) ? *session->mfaMethod() : MFAMethod::backupCodes;
    // The method in use must be in the list, since the methods menu is built from it.
    if (!availableMFAMethods.contains(mfaMethod))
        availableMFAMethods.append(mfaMethod);
    selectMethod(mfaMethod);
    setTextColor(incorrectMFACodeLabel, kMfaErrorText);
    countdownLabel->setStyleSheet(QStringLiteral("color: transparent;"));
    startCountdown();
}

// Sets the texts and the visible fields for a method, but neither currentMFAMethod nor state;
// selectMethod is the way to switch completely.
void MFAViewController::layoutForMethod(MFAMethod method)
{
    switch (method) {
    case MFAMethod::email: {
        const QString address = session ? maskedEmail(session->credentials().email)
                                         : QStringLiteral("y******u@example.com");
        descriptionLabel->setText(QStringLiteral("Enter the code sent to ") + address + QStringLiteral("."));
        break;
    }
    case MFAMethod::authenticatorApp:
        descriptionLabel->setText(QStringLiteral("Enter the code from the authenticator app."));
        break;
    case MFAMethod::backupCodes:
        descriptionLabel->setText(QStringLiteral("Enter an unused one-time backup code."));
        break;
    }
    const bool separated = method != MFAMethod::backupCodes;
    separatedCodeContainer->setVisible(separated);
    combinedCodeContainer->setVisible(!separated);
    resendCodeButton->setVisible(method == MFAMethod::email);
    countdownLabel->setVisible(method == MFAMethod::email);
    setTextColor(incorrectMFACodeLabel, kMfaErrorText);
    countdownLabel->setStyleSheet(QStringLiteral("color: transparent;"));
    layoutContent();
}

void MFAViewController::selectMethod(MFAMethod method)
{
    // Set before the rest, because the focus, the row offsets and the other-method button are all
    // worked out from it. The resend countdown is left alone, so it goes on running across a
    // switch.
    currentMFAMethod = method;
    clearCodeFields();
    layoutForMethod(method);
    state = VerificationState::initial;
    showReadyState();
    focusCodeField();
    updateTryAnotherMethodButton();
}

void MFAViewController::updateTryAnotherMethodButton()
{
    // The first listed method that is not the current one wins, so the order of the list matters:
    // with email, then authenticator app, and email current, the button offers the authenticator
    // app. If none differs it offers backup codes, even when the list does not hold them.
    std::optional<MFAMethod> other;
    for (MFAMethod method : availableMFAMethods) {
        if (method != currentMFAMethod) {
            other = method;
            break;
        }
    }
    switch (other.value_or(MFAMethod::backupCodes)) {
    case MFAMethod::email:
        tryAnotherMethodButton->setText(QStringLiteral("Enter Email code"));
        m_tryAnotherTarget = MFAMethod::email;
        break;
    case MFAMethod::authenticatorApp:
        tryAnotherMethodButton->setText(QStringLiteral("Enter TOTP code"));
        m_tryAnotherTarget = MFAMethod::authenticatorApp;
        break;
    case MFAMethod::backupCodes:
        tryAnotherMethodButton->setText(QStringLiteral("Use backup codes instead"));
        m_tryAnotherTarget = MFAMethod::backupCodes;
        break;
    }
    tryAnotherMethodButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
}

void MFAViewController::onTryAnotherMethod(QPushButton *sender)
{
    if (!sender)
        return;
    // Each opening makes a new menu, and the attribute deletes it on closing, so menus do not pile
    // up under the button.
    auto *menu = new QMenu(sender);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The current method is listed too; choosing it clears the fields and starts the entry afresh.
    for (MFAMethod method : availableMFAMethods)
        menu->addAction(methodTitle(method), this, [this, method] { selectMethod(method); });
    popUpMenuBelow(menu, sender);
}

// Clears both kinds of field, whichever is shown, so a switch of method does not bring back an
// earlier entry.
void MFAViewController::clearCodeFields()
{
    for (InputReactableTextField *field : digitFields)
        field->clear();
    txtCombined->clear();
}

void MFAViewController::focusCodeField()
{
    if (currentMFAMethod == MFAMethod::backupCodes)
        txtCombined->setFocus();
    else
        digitFields.first()->setFocus();
}

void MFAViewController::setLayoutRow(LayoutRow row)
{
    const int index = currentMFAMethod == MFAMethod::email ? 0 : currentMFAMethod == MFAMethod::authenticatorApp ? 1 : 2;
    // Rows follow the numeric value of LayoutRow, which must stay within 0 to 2 and in this order;
    // columns are email, authenticator app, backup codes. Row value 1 with the authenticator app
    // gives 44, which puts Continue at 168 + 44 = 212.
    static const int continueTops[3][3] = {{58, 24, 24}, {78, 44, 64}, {96, 44, 44}};
    continueButtonTopConstraint = continueTops[int(row)][index];
    switch (row) {
    case LayoutRow::first:
        resendButtonTopConstraint = 12;
        break;
    case LayoutRow::invalidMFACode:
        resendButtonTopConstraint = 34;
        break;
    case LayoutRow::apiError:
        resendButtonTopConstraint = currentMFAMethod == MFAMethod::email ? 52 : 34;
        break;
    }
    // The offsets are only stored numbers until this call moves the widgets.
    layoutContent();
}

void MFAViewController::applyDisplay(VerificationState display)
{
    // Resending is allowed only while no countdown runs. The value is taken once on entry, so a
    // branch that stops the timer later does not change it.
    const bool countdownRule = !resendTimer;
    auto hideOverlay = [this] {
        loadingView->setVisible(false);
        spinner->stopAnimation();
        spinner->setVisible(false);
        genericIssueLabel->setVisible(false);
        goBackButton->setVisible(false);
    };
    switch (display) {
    case VerificationState::initial:
    case VerificationState::ready:
        incorrectMFACodeLabel->setVisible(false);
        // This is the one difference between the two states: ready enables Continue, initial
        // disables it.
        continueButton->setEnabled(display == VerificationState::ready);
        resendCodeButton->setEnabled(countdownRule);
        hideOverlay();
        setLayoutRow(LayoutRow::first);
        break;
    case VerificationState::checking:
        incorrectMFACodeLabel->setVisible(false);
        continueButton->setEnabled(false);
        resendCodeButton->setEnabled(false);
        loadingView->setVisible(true);
        loadingView->raise();
        spinner->setVisible(true);
        spinner->startAnimation();
        genericIssueLabel->setVisible(false);
        goBackButton->setVisible(false);
        for (InputReactableTextField *field : digitFields)
            field->clearFocus();
        responderTxtField->setFocus();
        setLayoutRow(LayoutRow::first);
        break;
    case VerificationState::success:
        incorrectMFACodeLabel->setVisible(false);
        resendCodeButton->setEnabled(false);
        continueButton->setEnabled(false);
        setLayoutRow(LayoutRow::first);
        stopCountdown();
        resetCountdownLabel();
        // resetCountdownLabel enables the button as soon as no timer is left, so it has to be
        // disabled again after that call.
        resendCodeButton->setEnabled(false);
        hideOverlay();
        break;
    case VerificationState::invalidMFACode:
    case VerificationState::apiError:
        incorrectMFACodeLabel->setVisible(true);
        continueButton->setEnabled(false);
        // After a wrong code another may be requested unless the countdown runs; after an API
        // error the button stays disabled either way.
        resendCodeButton->setEnabled(display == VerificationState::invalidMFACode && countdownRule);
        hideOverlay();
        // Takes the keyboard back from the hidden responder field, so the code can be corrected at
        // once.
        focusCodeField();
        setLayoutRow(display == VerificationState::invalidMFACode ? LayoutRow::invalidMFACode : LayoutRow::apiError);
        break;
    }
    continueButton->applyAppearance();
}

void MFAViewController::showReadyState()
{
    // Despite the method's name this draws the initial state, with Continue disabled.
    applyDisplay(VerificationState::initial);
}

void MFAViewController::finishVerification()
{
    applyDisplay(VerificationState::success);
}

void MFAViewController::showIssueOverlay(const std::optional<QString> &text)
{
    // The overlay is shared with the checking display, so the spinner has to go before the message
    // and Go Back take its place. state is not touched here.
    spinner->stopAnimation();
    spinner->setVisible(false);
    loadingView->setVisible(true);
    loadingView->raise();
    genericIssueLabel->setVisible(true);
    goBackButton->setVisible(true);
    if (text)
        genericIssueLabel->setText(*text);
}

void MFAViewController::resetCountdownLabel()
{
    countdownLabel->clear();
    // The colour and the button both follow resendTimer, so callers must set or clear the timer
    // before they call this. The text stays empty until the next tick.
    countdownLabel->setStyleSheet(resendTimer ? QStringLiteral("color: #676D8E;") : QStringLiteral("color: transparent;"));
    resendCodeButton->setEnabled(!resendTimer);
}

void MFAViewController::stopCountdown()
{
    if (resendTimer)
        resendTimer->invalidate();
    resendTimer.reset();
}

void MFAViewController::restartCountdown()
{
    stopCountdown();
    totalTime = defaultCountdownTime;
    // The callback reaches the controller through a QPointer, so a tick after its destruction does
    // nothing.
    QPointer<MFAViewController> self(this);
    resendTimer = Timer::scheduled(1.0, true, [self](Timer &) {
        if (self)
            self->updateResendTime();
    });
    resetCountdownLabel();
}

void MFAViewController::startCountdown()
{
    // This looks at mfaMethod, the one the session started with, and not at the method now
    // selected.
    if (mfaMethod != MFAMethod::email)
        return;
    stopCountdown();
    resetCountdownLabel();
    restartCountdown();
}

void MFAViewController::updateResendTime()
{
    // Minutes and seconds only: 90 gives 01:30, and whole hours are dropped.
    countdownLabel->setText(QString::asprintf("%02d:%02d", (totalTime % 3600) / 60, totalTime % 60));
    // layoutForMethod makes the label transparent on a switch of method, so each tick has to bring
    // the colour back.
    if (mfaMethod == MFAMethod::email)
        countdownLabel->setStyleSheet(QStringLiteral("color: #676D8E;"));
    // The value is shown first and lowered afterwards, so a start of 3 shows 00:03, 00:02, 00:01
    // and 00:00 on four ticks. The last one stops the timer, empties the label and enables
    // resending.
    if (totalTime == 0) {
        stopCountdown();
        resetCountdownLabel();
    } else {
        --totalTime;
    }
}

QString MFAViewController::enteredCode() const
{
    // A backup code is sent with its hyphen, as the field shows it; the digits are joined in box
    // order.
    if (currentMFAMethod == MFAMethod::backupCodes)
        return txtCombined->text();
    QString code;
    for (const InputReactableTextField *field : digitFields)
        code += field->text();
    return code;
}

void MFAViewController::onContinue()
{
    // The button, the Return key and the delayed submit all end here, so the enabled state is
    // tested again. A digit deleted during the delay has disabled Continue, and nothing is sent.
    if (!continueButton->isEnabled() || !session)
        return;
    // A press during the delay cancels the pending automatic submit, so the same code is not sent
    // a second time.
    if (autoContinueTimer)
        autoContinueTimer->invalidate();
    // The checking state is in place before the delegate is called, so an answer given within that
    // call is not overwritten.
    state = VerificationState::checking;
    applyDisplay(VerificationState::checking);
    if (const auto target = delegate.lock())
        target->verifyMFACode(enteredCode(), currentMFAMethod, session);
}

void MFAViewController::onResendCode()
{
    // The state changes before the fields are cleared, so if clearing reports an edit,
    // controlTextDidChange ignores it instead of going back to initial.
    state = VerificationState::checking;
    applyDisplay(VerificationState::checking);
    clearCodeFields();
    if (const auto target = delegate.lock())
        target->resendMFACode();
}

void MFAViewController::onGoBack()
{
    // The fields are left as they are, so after a failed check the same code can be sent again
    // without retyping.
    state = VerificationState::ready;
    applyDisplay(VerificationState::ready);
}

void MFAViewController::onGoToLogin()
{
    stopCountdown();
    resetCountdownLabel();
    if (const auto target = delegate.lock())
        target->showLogin();
}

void MFAViewController::setError(const std::optional<SignInError> &error)
{
    // An empty error only clears the stored one; the display stays as it is. Rate limits and wrong
    // codes are told under the fields, other errors on the overlay.
    m_error = error;
    if (!error)
        return;
    view();
    if (const auto *apiError = std::get_if<VantrelApiError>(&*error)) {
        switch (apiError->type) {
        case ErrorType::tooManyRequestsMinute:
        case ErrorType::tooManyRequestsDay:
            state = VerificationState::apiError;
            applyDisplay(VerificationState::apiError);
            // A rate limit starts the countdown afresh for whichever method is selected, and
            // resending stays off until it has run out.
            restartCountdown();
            incorrectMFACodeLabel->setText(apiError->message.value_or(QStringLiteral("Rate limit reached")));
            incorrectMFACodeLabel->setVisible(true);
            resendCodeButton->setEnabled(false);
            return;
        case ErrorType::invalid2faCode:
            state = VerificationState::invalidMFACode;
            applyDisplay(VerificationState::invalidMFACode);
            switch (currentMFAMethod) {
            case MFAMethod::email:
                incorrectMFACodeLabel->setText(
                    QStringLiteral("The code didn\u2019t work, try typing it again or resend code."));
                break;
            case MFAMethod::authenticatorApp:
                incorrectMFACodeLabel->setText(
                    QStringLiteral("The code didn\u2019t work, try typing it again or use other code."));
                break;
            case MFAMethod::backupCodes:
                incorrectMFACodeLabel->setText(
                    QStringLiteral("The code didn\u2019t work, try typing it again or use other backup code."));
                break;
            }
            incorrectMFACodeLabel->setVisible(true);
            return;
        default:
            state = VerificationState::ready;
            // This must come before the overlay is shown, because drawing the ready state hides
            // the overlay. It also leaves the form usable once Go Back is pressed.
            applyDisplay(VerificationState::ready);
            showIssueOverlay(apiError->message);
            return;
        }
    }
    if (std::holds_alternative<NetworkError>(*error)) {
        // state is not changed here. After a check it is still checking, so edits and Return stay
        // ignored until Go Back sets it to ready.
        showIssueOverlay(QStringLiteral("There seems to be a connection issue. Please go back and try again."));
        return;
    }
    showIssueOverlay(localizedDescription(*error));
}

int MFAViewController::digitIndex(const QLineEdit *field) const
{
    for (int i = 0; i < digitFields.size(); ++i) {
        if (digitFields[i] == field)
            return i;
    }
    // The combined field and the hidden responder field are not in the list and give -1, so
    // callers must test before using the result as an index.
    return -1;
}

void MFAViewController::controlTextDidBeginEditing(QLineEdit *field)
{
    collapseSelection(field);
    // The border belongs to the box around the field. The responder field sits directly on the
    // root, which is no LayerView, so the cast gives null and nothing is highlighted.
    if (auto *box = qobject_cast<LayerView *>(field->parentWidget()))
        box->setBorderColor(selectedBorderColor);
}

void MFAViewController::controlTextDidEndEditing(QLineEdit *field)
{
    if (auto *box = qobject_cast<LayerView *>(field->parentWidget()))
        box->setBorderColor(Qt::transparent);
}

void MFAViewController::processCombinedText(InputReactableTextField *field)
{
    const QString upper = field->text().toUpper();
    // A complete code needs no regrouping: ab12-cd34 is stored as AB12-CD34 and the steps below
    // are skipped.
    if (backupCodePattern().match(upper).hasMatch()) {
        field->setText(upper);
        previousString = upper;
        return;
    }
    QString result;
    for (const QChar character : upper) {
        if (character.isLetterOrNumber())
            result += character;
    }
    // The hyphen is added only when the text grows to four characters: AB1 to AB12 gives AB12-.
    // When the user deletes that hyphen the previous text had five, so it is not put straight back
    // and deleting can go on.
    if (result.size() == 4 && previousString.size() <= 3)
        result += QLatin1Char('-');
    // The loop above dropped any hyphen, so it is put back after the fourth character: AB12C
    // becomes AB12-C. The test fails only when the step before has just added it.
    if (result.size() >= 5 && result.at(4) != QLatin1Char('-'))
        result.insert(4, QLatin1Char('-'));
    // Nine is four, a hyphen and four: a pasted ab12cd345 becomes AB12-CD345 and is cut to
    // AB12-CD34.
    result.truncate(9);
    field->setText(result);
    previousString = field->text();
}

void MFAViewController::processDigitText(InputReactableTextField *field)
{
    const QString text = field->text();
    const int count = graphemeCount(text);
    const int index = digitIndex(field);
    if (count == 6) {
        static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
        // A whole code pasted into one box is spread over all six: 123456 puts 1 in the first and
        // 6 in the last. No box is left to fill, so the focus is dropped.
        if (sixDigits.match(text).hasMatch()) {
            for (int i = 0; i < 6; ++i)
                digitFields[i]->setText(text.mid(i, 1));
            field->clearFocus();
        }
        return;
    }
    if (count == 1 || count == 2) {
        // Typing into a filled box replaces its digit: 3 followed by 7 gives 37, which keeps 7 and
        // moves on. With 3x the 3 stays and the focus does not move; a lone x is cleared.
        const QString last = lastCharacter(text);
        if (isDigit(last)) {
            field->setText(last);
            // The sixth box has no successor and keeps the focus.
            if (index >= 0 && index < 5)
                digitFields[index + 1]->setFocus();
        } else if (isDigit(firstCharacter(text))) {
            field->setText(firstCharacter(text));
        } else {
            field->clear();
        }
        return;
    }
    // Other lengths keep only a final digit, so 1234 leaves 4 in this box, and the other boxes are
    // not filled.
    const QString last = lastCharacter(text);
    if (isDigit(last))
        field->setText(last);
    else
        field->clear();
    field->clearFocus();
}

bool MFAViewController::isCodeComplete() const
{
    // The backup code must match the whole pattern, so AB12-CD3 is still incomplete; for the digit
    // boxes it is enough that none is empty.
    if (currentMFAMethod == MFAMethod::backupCodes)
        return backupCodePattern().match(txtCombined->text()).hasMatch();
    for (const InputReactableTextField *field : digitFields) {
        if (field->text().isEmpty())
            return false;
    }
    return true;
}

void MFAViewController::controlTextDidChange(QLineEdit *field)
{
    if (state == VerificationState::checking)
        return;
    if (auto *codeField = qobject_cast<InputReactableTextField *>(field)) {
        AppLogger::log(QStringLiteral("controlTextDidChange "), AppLogger::ACCOUNT);
        // Runs before the text is processed, because processing may move the focus to the next
        // box; a highlight set afterwards would stay on the box just left.
        controlTextDidBeginEditing(codeField);
        if (!codeField->text().isEmpty()) {
            if (codeField == txtCombined)
                processCombinedText(codeField);
            else if (digitIndex(codeField) >= 0)
                processDigitText(codeField);
        }
    }
    if (isCodeComplete()) {
        state = VerificationState::ready;
        applyDisplay(VerificationState::ready);
        // Only the first complete code is sent without a press. The flag is cleared at once, so a
        // corrected code waits for the button or Return. The 0.4 seconds let the user still change
        // a digit, and onContinue then finds Continue disabled.
        if (isFirstAttempt) {
            isFirstAttempt = false;
            QPointer<MFAViewController> self(this);
            autoContinueTimer = Timer::scheduled(0.4, false, [self](Timer &) {
                if (self)
                    self->onContinue();
            });
        }
    } else {
        // Any edit that leaves the code incomplete also takes down an error message, since the
        // initial display hides it.
        state = VerificationState::initial;
        showReadyState();
    }
}

bool MFAViewController::doCommand(QLineEdit *field, TextCommand command)
{
    auto *codeField = qobject_cast<InputReactableTextField *>(field);
    if (!codeField)
        return false;
    // During a check commands count as handled and do nothing, so Return cannot send the code
    // twice.
    if (state == VerificationState::checking)
        return true;
    switch (command) {
    case TextCommand::deleteBackward: {
        // Returning false leaves the deletion to the field itself; only an empty field needs the
        // handling below.
        if (!codeField->text().isEmpty())
            return false;
        const int index = digitIndex(codeField);
        // Backspace in an empty box steps back and erases there: with three digits entered and the
        // fourth box focused, it moves to the third and removes its digit. In the first box and in
        // the combined field nothing happens.
        if (index > 0) {
            InputReactableTextField *previous = digitFields[index - 1];
            previous->setFocus();
            if (!previous->text().isEmpty())
                previous->deleteBackward();
        }
        return true;
    }
    case TextCommand::insertNewline:
        // Return sends only a complete code; in any other state it is swallowed.
        if (state == VerificationState::ready)
            onContinue();
        return true;
    }
    return false;
}

} // namespace vtt

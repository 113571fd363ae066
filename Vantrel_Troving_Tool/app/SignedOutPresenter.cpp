/*
 * Puts the sign-in screens one at a time into a single popover under the status item. The
 * constructor makes their window controllers from a storyboard; a show method then fetches its
 * screen through screen(), sets the delegate and data on it and hands it to present(), which
 * switches the popover's content and opens it. Because the screens are reused, a field that a show
 * method does not set keeps its earlier value. Signals of the popover run handlers that the owner
 * may set later, while the feedback and about windows open apart from the popover, after it has
 * closed.
 */
#include "app/SignedOutPresenter.h"

#include "account/LoginScenes.h"
#include "account/LoginViewController.h"
#include "account/MFABackupCodesViewController.h"
#include "account/MFAViewController.h"
#include "account/PasswordResetViewControllers.h"
#include "account/SSOAuthViewController.h"
#include "account/SignupViewController.h"
#include "contracts/AppFlow.h"
#include "app/NotAvailableNotice.h"
#include "foundation/AppLogger.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

namespace vtt {

namespace {

// Gives null when there is no such storyboard or it yields no controller for the identifier.
// Nothing is reported here: screen() passes the null on and the show method for that screen
// returns without touching the popover.
std::unique_ptr<WindowController> instantiate(const QString &identifier)
{
    Storyboard *storyboard = Storyboard::named(LoginScenes::storyboardName);
    if (!storyboard)
        return nullptr;
    return storyboard->instantiateAs<WindowController>(identifier);
}

} // namespace

SignedOutPresenter::SignedOutPresenter(AppFlowHost &host)
    : m_host(host), m_popover(std::make_unique<Popover>())
{
    // The stored handler is looked up when the signal arrives, not now, so it can be set or
    // replaced after construction; while none is set, the signal has no effect.
    QObject::connect(m_popover.get(), &Popover::didLoseFocusToAnotherProgram, this, [this] {
        if (m_popoverLostFocus)
            m_popoverLostFocus();
    });
    QObject::connect(m_popover.get(), &Popover::cancelRequested, this, [this] {
        if (m_popoverCancelled)
            m_popoverCancelled();
    });
    m_loginWindowController = instantiate(LoginScenes::loginWindowController);
    m_signupWindowController = instantiate(LoginScenes::signupWindowController);
    m_verificationWindowController = instantiate(LoginScenes::verificationWindowController);
    m_forgotPasswordWindowController = instantiate(LoginScenes::forgotPasswordWindowController);
    m_resetPasswordWindowController = instantiate(LoginScenes::resetPasswordWindowController);
    m_mfaWindowController = instantiate(LoginScenes::mfaWindowController);
    m_mfaBackupCodesWindowController = instantiate(LoginScenes::mfaBackupCodesWindowController);
    m_ssoAuthWindowController = instantiate(LoginScenes::ssoAuthWindowController);
    // Without this storyboard the about controller stays null and showAbout falls back to a
    // notice.
    if (Storyboard *supplementary = Storyboard::named(QStringLiteral("Supplementary")))
        m_aboutWindowController = supplementary->instantiateAs<WindowController>(QStringLiteral("AboutWindowController"));
}

SignedOutPresenter::~SignedOutPresenter()
{
    // These two windows stand outside the popover, so resetting the popover would not close them.
    if (m_feedbackWindowController)
        m_feedbackWindowController->close();
    if (m_aboutWindowController)
        m_aboutWindowController->close();
    // The popover hands the screen's view back before the screens go.
    m_popover.reset();
    AppLogger::log(QStringLiteral("deinit login presenter"), AppLogger::LIFECYCLE);
}

template <typename Screen>
Screen *SignedOutPresenter::screen(const std::unique_ptr<WindowController> &controller) const
{
    // A missing controller, missing content and content of another class all end as null, so
    // callers need just one check.
    Screen *screen = controller ? qobject_cast<Screen *>(controller->contentViewController()) : nullptr;
    // A screen is handed out with its controls made, so any of its
    // operations can be called on it.
    if (screen)
        screen->view();
    return screen;
}

LoginViewController *SignedOutPresenter::loginScreen() const { return screen<LoginViewController>(m_loginWindowController); }
MFAViewController *SignedOutPresenter::mfaScreen() const { return screen<MFAViewController>(m_mfaWindowController); }
SSOAuthViewController *SignedOutPresenter::ssoAuthScreen() const { return screen<SSOAuthViewController>(m_ssoAuthWindowController); }
SignupViewController *SignedOutPresenter::signupScreen() const { return screen<SignupViewController>(m_signupWindowController); }
VerificationViewController *SignedOutPresenter::verificationScreen() const
{
    return screen<VerificationViewController>(m_verificationWindowController);
}
ForgotPasswordViewController *SignedOutPresenter::forgotPasswordScreen() const
{
    return screen<ForgotPasswordViewController>(m_forgotPasswordWindowController);
}
ResetPasswordViewController *SignedOutPresenter::resetPasswordScreen() const
{
    return screen<ResetPasswordViewController>(m_resetPasswordWindowController);
}
MFABackupCodesViewController *SignedOutPresenter::backupCodesScreen() const
{
    return screen<MFABackupCodesViewController>(m_mfaBackupCodesWindowController);
}

ViewController *SignedOutPresenter::currentScreen() const
{
    return m_popover->contentViewController();
}

bool SignedOutPresenter::isPopoverShown() const
{
    return m_popover->isShown();
}

QMenu *SignedOutPresenter::mainMenu() const
{
    // The provider is asked at each showing of the login or sign-up screen, so a menu made after
    // this presenter still reaches them. Without a provider the screens get null.
    return m_mainMenu ? m_mainMenu() : nullptr;
}

void SignedOutPresenter::present(ViewController *screen)
{
    if (!screen)
        return;
    // Both conditions are needed. If the login screen is the content but the popover is closed, it
    // must still be opened; if the popover is open with the sign-up screen, the content must still
    // change.
    if (m_popover->isShown() && m_popover->contentViewController() == screen)
        return;
    m_popover->setContentViewController(screen);
    // Taken from the new screen's view before opening, so the popover does not keep the size of
    // the screen shown before.
    m_popover->setContentSize(screen->view()->size());
    m_host.statusItem().showPopover(*m_popover);
}

void SignedOutPresenter::showLogin(std::weak_ptr<AuthLoginDelegate> delegate)
{
    LoginViewController *login = loginScreen();
    if (!login)
        return;
    login->mainMenu = mainMenu();
    // Held weakly because the flow owns this presenter, which owns the screens: a shared pointer
    // back to the flow would keep all of them alive.
    login->delegate = std::move(delegate);
    present(login);
}

void SignedOutPresenter::showSignup(std::weak_ptr<AuthSignupDelegate> delegate)
{
    SignupViewController *signup = signupScreen();
    if (!signup)
        return;
    signup->mainMenu = mainMenu();
    signup->delegate = std::move(delegate);
    present(signup);
}

void SignedOutPresenter::showForgotPassword(std::weak_ptr<AuthVerificationDelegate> delegate)
{
    ForgotPasswordViewController *forgot = forgotPasswordScreen();
    if (!forgot)
        return;
    forgot->delegate = std::move(delegate);
    present(forgot);
}

void SignedOutPresenter::showVerification(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate)
{
    VerificationViewController *verification = verificationScreen();
    if (!verification)
        return;
    verification->delegate = std::move(delegate);
    // Replaces the address left from an earlier showing of this same screen object.
    verification->email = email;
    present(verification);
}

void SignedOutPresenter::showResetPassword(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate)
{
    ResetPasswordViewController *reset = resetPasswordScreen();
    if (!reset)
        return;
    reset->view(); // its controls exist from here on
    reset->delegate = std::move(delegate);
    reset->email = email;
    // The kept screen may still be in the loading state of an earlier request. This and the
    // message update run even when the screen is already on show, where present() does nothing.
    reset->stopLoading();
    reset->updateMessage();
    present(reset);
}

void SignedOutPresenter::showMFA(const std::shared_ptr<UserSession> &session,
                                 std::weak_ptr<AuthVerificationDelegate> delegate)
{
    MFAViewController *mfa = mfaScreen();
    if (!mfa)
        return;
    mfa->delegate = std::move(delegate);
    // The session is set before the verification starts, so that it runs for the new session and
    // not for the one left from an earlier sign-in.
    if (session) {
        mfa->session = session;
        mfa->startVerification();
    }
    present(mfa);
}

void SignedOutPresenter::showBackupCodes(const std::optional<QStringList> &codes,
                                         std::weak_ptr<AuthVerificationDelegate> delegate)
{
    MFABackupCodesViewController *backup = backupCodesScreen();
    if (!backup)
        return;
    backup->view();
    backup->delegate = std::move(delegate);
    // Only a missing list leaves the former codes in place; a list that is present but empty
    // replaces them.
    if (codes) {
        backup->backupCodes = *codes;
        backup->showBackupCodes();
    }
    present(backup);
}

void SignedOutPresenter::showSSOAuth(const QUrl &url, std::weak_ptr<SSOAuthDelegate> delegate)
{
    SSOAuthViewController *sso = ssoAuthScreen();
    if (!sso)
        return;
    // Must come before the assignment below, after which the two addresses would always be equal.
    // A new page clears the notice left by the former one, while showing the same page again keeps
    // it.
    if (sso->authUrl != url)
        sso->hidePageNotOpened();
    sso->authUrl = url;
    sso->delegate = std::move(delegate);
    present(sso);
}

void SignedOutPresenter::restartMFACountdown()
{
    MFAViewController *mfa = mfaScreen();
    if (!mfa)
        return;
    mfa->view();
    // The state goes back to initial before the ready display and the countdown are set up again.
    // The session is not touched, so the screen goes on with the one it has.
    mfa->state = MFAViewController::VerificationState::initial;
    mfa->showReadyState();
    mfa->restartCountdown();
    mfa->resetCountdownLabel();
    mfa->focusCodeField();
    present(mfa);
}

void SignedOutPresenter::showPopoverIfHidden()
{
    // Before the first screen has been presented there is no content, and an empty popover is not
    // opened. Otherwise it reopens with the content and size it already has.
    if (m_popover->isShown() || !m_popover->contentViewController())
        return;
    m_host.statusItem().showPopover(*m_popover);
}

void SignedOutPresenter::activatePopover()
{
    // Does not open a hidden popover; showPopoverIfHidden is for that.
    if (m_popover->isShown())
        m_popover->activate();
}

void SignedOutPresenter::closePopover(QObject *sender)
{
    // The content is not cleared here, so what currentScreen() reports does not depend on this
    // method resetting it.
    if (m_popover->isShown())
        m_popover->performClose(sender);
}

void SignedOutPresenter::closeAll(QObject *sender)
{
    // The screens' holders show no windows of their own; closing them only
    // matters for a window a screen may have opened.
    if (m_loginWindowController)
        m_loginWindowController->close();
    if (m_signupWindowController)
        m_signupWindowController->close();
    // The feedback and about windows are not closed here; the destructor does that.
    closePopover(sender);
}

void SignedOutPresenter::showFeedback()
{
    closePopover(this);
    // A new form each time, without a navigation handler: the signed-out
    // window's user-guide button does nothing.
    if (m_feedbackWindowController)
        m_feedbackWindowController->close();
    Storyboard *storyboard = Storyboard::named(QStringLiteral("Supplementary"));
    // The assignment destroys the previous controller, so a pointer taken earlier from
    // feedbackWindowController() must not be used after this call. A missing storyboard and a
    // failed instantiation both give null and lead to the notice below.
    m_feedbackWindowController =
        storyboard ? storyboard->instantiateAs<WindowController>(QStringLiteral("FeedbackWindowController")) : nullptr;
    if (!m_feedbackWindowController) {
        showNotAvailableYet(QStringLiteral("Contact support"));
        return;
    }
    m_feedbackWindowController->showWindow();
}

void SignedOutPresenter::showAbout()
{
    closePopover(this);
    // Unlike the feedback form, this window is not made anew: a later call shows the same
    // controller again, and one that could not be made at construction is not tried again.
    if (!m_aboutWindowController) {
        showNotAvailableYet(QStringLiteral("About Vantrel Troving Tool"));
        return;
    }
    m_aboutWindowController->showWindow();
}

} // namespace vtt

#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "account/SignInProtocols.h"

namespace vtt {

class AppFlowHost;
class ForgotPasswordViewController;
class LoginViewController;
class MFABackupCodesViewController;
class MFAViewController;
class Popover;
class ResetPasswordViewController;
class SSOAuthViewController;
class SignupViewController;
class UserSession;
class VerificationViewController;
class ViewController;
class WindowController;

// What the signed-out flow asks of its presenter: which sign-in screen the
// popover shows, and the popover itself.
class SignedOutPresenterInput {
public:
    virtual ~SignedOutPresenterInput() = default;

    // The status menu handed to the login and sign-up screens (the flow's).
    virtual void setMainMenuProvider(std::function<QMenu *()> provider) = 0;
    // Runs when the shown popover lost the focus to another program on
    // Wayland (see Popover::didLoseFocusToAnotherProgram).
    virtual void setPopoverLostFocusHandler(std::function<void()>) {}
    // Runs on Escape in the popover under the status item
    // (see Popover::cancelRequested).
    virtual void setPopoverCancelHandler(std::function<void()>) {}

    virtual void showLogin(std::weak_ptr<AuthLoginDelegate> delegate) = 0;
    virtual void showSignup(std::weak_ptr<AuthSignupDelegate> delegate) = 0;
    virtual void showForgotPassword(std::weak_ptr<AuthVerificationDelegate> delegate) = 0;
    virtual void showVerification(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate) = 0;
    virtual void showResetPassword(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate) = 0;
    // With a session the screen starts a verification for it; without one it
    // keeps its session, typed digits and countdown.
    virtual void showMFA(const std::shared_ptr<UserSession> &session,
                         std::weak_ptr<AuthVerificationDelegate> delegate) = 0;
    virtual void showBackupCodes(const std::optional<QStringList> &codes,
                                 std::weak_ptr<AuthVerificationDelegate> delegate) = 0;
    virtual void showSSOAuth(const QUrl &url, std::weak_ptr<SSOAuthDelegate> delegate) = 0;
    virtual void restartMFACountdown() = 0;
    virtual void showPopoverIfHidden() = 0;
    // Raises the popover on show and gives it the keyboard.
    virtual void activatePopover() {}
    virtual void closePopover(QObject *sender = nullptr) = 0;
    virtual void closeAll(QObject *sender = nullptr) = 0;
    virtual void showFeedback() = 0;
    virtual void showAbout() = 0;

    virtual bool isPopoverShown() const = 0;
    // The screen the popover holds now (null before the first screen).
    virtual ViewController *currentScreen() const = 0;
    virtual LoginViewController *loginScreen() const = 0;
    virtual MFAViewController *mfaScreen() const = 0;
    virtual SSOAuthViewController *ssoAuthScreen() const = 0;
};

// The window side of the signed-out state: the one popover under the status
// item, in which every sign-in screen is shown. Each screen is made once from
// the "Login" storyboard and kept, so it keeps what was typed, its error and
// its timers between showings. Main thread only.
class SignedOutPresenter final : public QObject, public SignedOutPresenterInput {
    Q_OBJECT
public:
    explicit SignedOutPresenter(AppFlowHost &host);
    ~SignedOutPresenter() override;

    void setMainMenuProvider(std::function<QMenu *()> provider) override { m_mainMenu = std::move(provider); }
    void setPopoverLostFocusHandler(std::function<void()> handler) override { m_popoverLostFocus = std::move(handler); }
    void setPopoverCancelHandler(std::function<void()> handler) override { m_popoverCancelled = std::move(handler); }

    void showLogin(std::weak_ptr<AuthLoginDelegate> delegate) override;
    void showSignup(std::weak_ptr<AuthSignupDelegate> delegate) override;
    void showForgotPassword(std::weak_ptr<AuthVerificationDelegate> delegate) override;
    void showVerification(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate) override;
    void showResetPassword(const QString &email, std::weak_ptr<AuthVerificationDelegate> delegate) override;
    void showMFA(const std::shared_ptr<UserSession> &session,
                 std::weak_ptr<AuthVerificationDelegate> delegate) override;
    void showBackupCodes(const std::optional<QStringList> &codes,
                         std::weak_ptr<AuthVerificationDelegate> delegate) override;
    void showSSOAuth(const QUrl &url, std::weak_ptr<SSOAuthDelegate> delegate) override;
    void restartMFACountdown() override;
    void showPopoverIfHidden() override;
    void activatePopover() override;
    void closePopover(QObject *sender = nullptr) override;
    void closeAll(QObject *sender = nullptr) override;
    void showFeedback() override;
    void showAbout() override;

    bool isPopoverShown() const override;
    ViewController *currentScreen() const override;
    LoginViewController *loginScreen() const override;
    MFAViewController *mfaScreen() const override;
    SSOAuthViewController *ssoAuthScreen() const override;
    SignupViewController *signupScreen() const;
    VerificationViewController *verificationScreen() const;
    ForgotPasswordViewController *forgotPasswordScreen() const;
    ResetPasswordViewController *resetPasswordScreen() const;
    // The feedback window on show (null before the first showFeedback).
    WindowController *feedbackWindowController() const { return m_feedbackWindowController.get(); }
    MFABackupCodesViewController *backupCodesScreen() const;
    // The about window, made once with the sign-in screens.
    WindowController *aboutWindowController() const { return m_aboutWindowController.get(); }

    Popover &popover() const { return *m_popover; }

private:
    template <typename Screen>
    Screen *screen(const std::unique_ptr<WindowController> &controller) const;
    // Steps common to every screen: already on show, nothing; else the
    // screen becomes the content, sized to its view, and the popover opens.
    void present(ViewController *screen);
    QMenu *mainMenu() const;

    AppFlowHost &m_host;
    std::unique_ptr<Popover> m_popover;
    std::function<QMenu *()> m_mainMenu;
    std::function<void()> m_popoverLostFocus;
    std::function<void()> m_popoverCancelled;
    std::unique_ptr<WindowController> m_loginWindowController;
    std::unique_ptr<WindowController> m_signupWindowController;
    std::unique_ptr<WindowController> m_verificationWindowController;
    std::unique_ptr<WindowController> m_forgotPasswordWindowController;
    std::unique_ptr<WindowController> m_resetPasswordWindowController;
    std::unique_ptr<WindowController> m_mfaWindowController;
    std::unique_ptr<WindowController> m_mfaBackupCodesWindowController;
    std::unique_ptr<WindowController> m_ssoAuthWindowController;
    std::unique_ptr<WindowController> m_feedbackWindowController;
    std::unique_ptr<WindowController> m_aboutWindowController;
};

} // namespace vtt

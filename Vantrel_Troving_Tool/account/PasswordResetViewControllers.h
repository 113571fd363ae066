/*
 * Declares the two screens of a password reset: one takes an email address and asks for the link,
 * the other confirms it and can ask again. Both hold an AuthVerificationDelegate, whose
 * sendPasswordReset and showLogin are the ways onward, and both take failures back through
 * setError, which stands for the flow's side of SignedOutErrorPresenting. The widget pointers
 * start out null, so code that touches them has to run after they have been assigned.
 */
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <optional>

#include "account/SignInProtocols.h"
#include "account/SignInViews.h"
#include "platform/ViewController.h"
#include "ui/TextFields.h"

namespace vtt {

class RoundedColoredButton;

// Asks for the address a password reset link goes to.
class ForgotPasswordViewController : public ViewController,
                                     public SignInFieldColors,
                                     public TextFieldDelegate,
                                     public SignedOutErrorPresenting {
    Q_OBJECT
public:
    explicit ForgotPasswordViewController(QObject *parent = nullptr);
    ~ForgotPasswordViewController() override;

    std::weak_ptr<AuthVerificationDelegate> delegate;

    // Returns a reference into this object, so a caller that needs the value beyond the next
    // setError has to copy it.
    const std::optional<SignInError> &error() const override { return m_error; }
    void setError(const std::optional<SignInError> &error) override;

    void sendResetLink();
    void onGoBack();
    void onGoToLogin();
    bool validateEmail() const;
    void updateSendButton();
    void startLoading();
    void stopLoading();

    RoundedColoredButton *sendResetLinkButton = nullptr;
    // Held by value, but its four widget pointers stay null until build runs; setUp, fit, start,
    // stop and showNetworkIssue all dereference them and must come later.
    LoadingOverlay overlay;
    QLabel *headLabel = nullptr;
    QWidget *mainContainerView = nullptr;
    // The two views match the container and background that nestField and showFieldError take: the
    // bordered box, and the outer view whose margin around it carries the focus tint.
    LayerView *emailContainer = nullptr;
    LayerView *emailBackgroundView = nullptr;
    FocusingTextField *emailTextField = nullptr;
    QLabel *incorrectEmailLabel = nullptr;
    QPushButton *goToLoginButton = nullptr;

    void controlTextDidChange(QLineEdit *field) override;
    bool doCommand(QLineEdit *field, TextCommand command) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    // The field shows the focus look: it takes the keys too, without a click.
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resetEmailField();
    void showEmailError(const std::optional<QString> &message);

    std::optional<SignInError> m_error;
};

// Confirms that the reset link went out; can send it again.
class ResetPasswordViewController : public ViewController, public SignedOutErrorPresenting {
    Q_OBJECT
public:
    explicit ResetPasswordViewController(QObject *parent = nullptr);

    std::weak_ptr<AuthVerificationDelegate> delegate;
    // Empty until an address is set, so a resend has to allow for there being none.
    std::optional<QString> email;

    const std::optional<SignInError> &error() const override { return m_error; }
    void setError(const std::optional<SignInError> &error) override;

    void resendResetLink();
    void onLogin();
    void startLoading();
    void stopLoading();
    void updateMessage();

    RoundedColoredButton *continueLoginButton = nullptr;
    RoundedColoredButton *resendButton = nullptr;
    QLabel *messageLabel = nullptr;
    QLabel *headLabel = nullptr;
    LoadingOverlay overlay;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<SignInError> m_error;
};

// Turns the staging service off before a reset request.
void useProductionServiceForReset();

} // namespace vtt

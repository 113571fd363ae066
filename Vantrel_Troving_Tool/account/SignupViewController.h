#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "account/SignInProtocols.h"
#include "platform/ViewController.h"

namespace vtt {

class RoundedColoredButton;

// The sign-up invitation: opens the account site's sign-up page through the
// delegate, goes back to the login screen, and pops up the status menu.
class SignupViewController : public ViewController {
    Q_OBJECT
public:
    explicit SignupViewController(QObject *parent = nullptr);

    std::weak_ptr<AuthSignupDelegate> delegate;
    QPointer<QMenu> mainMenu;

    void onSignup();
    void onLogin();
    void showMainMenu(QWidget *sender);

    QLabel *headLabel = nullptr;
    QLabel *descriptionLabel = nullptr;
    QLabel *alreadyHaveAccountLabel = nullptr;
    QWidget *mainContainerView = nullptr;
    RoundedColoredButton *createAccountButton = nullptr;
    QPushButton *moreButton = nullptr;
    QPushButton *loginButton = nullptr;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
};

// The notice that a verification link went to the address, with the way
// back to the login screen.
class VerificationViewController : public ViewController {
    Q_OBJECT
public:
    explicit VerificationViewController(QObject *parent = nullptr);

    std::weak_ptr<AuthVerificationDelegate> delegate;
    std::optional<QString> email;

    void onLogin();

    RoundedColoredButton *continueLoginButton = nullptr;
    QLabel *headLabel = nullptr;
    QLabel *messageLabel = nullptr;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
};

} // namespace vtt

/*
 * Builds two screens in Qt widgets: an invitation to create an account, and a notice that a
 * verification link was sent. In both, loadView creates and lays out the widgets and stores them
 * in members; viewDidLoad then sets fonts and connects clicks through those members, so it must
 * run after loadView. Clicks end in a call on a weakly held delegate, apart from the menu button,
 * which pops up a menu supplied from outside. The address in the notice is read only when that
 * screen is about to appear.
 */
#include "account/SignupViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "account/SignInViews.h"
#include "ui/FocusRing.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

const QColor &kSignupAccent = kSignInAccent;
const QColor &kSignupText = kSignInFieldText;

} // namespace

SignupViewController::SignupViewController(QObject *parent) : ViewController(parent) {}

QWidget *SignupViewController::loadView()
{
    QWidget *root = makeSignInRoot(360, 500);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    mainContainerView = new QWidget(root);
    rootLayout->addWidget(mainContainerView);
    auto *column = new QVBoxLayout(mainContainerView);
    column->setContentsMargins(28, 28, 28, 20);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    headLabel = makeLabel(QStringLiteral("Sign up"), 35, kSignupText, mainContainerView);
    moreButton = new FocusRingButton(QStringLiteral("\u22EF"), mainContainerView);
    moreButton->setFlat(true);
    moreButton->setFixedSize(28, 28);
    top->addWidget(headLabel);
    top->addStretch();
    top->addWidget(moreButton, 0, Qt::AlignTop);
    column->addLayout(top);
    descriptionLabel = makeLabel(QStringLiteral("Create your account on the Vantrel web site, then log in here."), 20,
                                 kSignupText, mainContainerView);
    column->addWidget(descriptionLabel);
    column->addStretch();
    createAccountButton = new RoundedColoredButton(mainContainerView);
    createAccountButton->setFixedHeight(40);
    column->addWidget(createAccountButton);
    auto *row = new QHBoxLayout;
    alreadyHaveAccountLabel = makeLabel(QStringLiteral("Already have an account?"), 14, kSignupText, mainContainerView);
    // Keeps the question on one line, so that the stretches on both sides centre it together with
    // the button as one row.
    alreadyHaveAccountLabel->setWordWrap(false);
    loginButton = makeTextButton(QStringLiteral("Log in"), 14, kSignupAccent, mainContainerView);
    row->addStretch();
    row->addWidget(alreadyHaveAccountLabel);
    row->addWidget(loginButton);
    row->addStretch();
    column->addLayout(row);
    return root;
}

void SignupViewController::viewDidLoad()
{
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 35));
    descriptionLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 20));
    // The casts give the braced list one element type. The three members are pointers to different
    // classes, and without the casts the loop could not deduce a type for the list.
    for (QWidget *widget : {static_cast<QWidget *>(alreadyHaveAccountLabel), static_cast<QWidget *>(createAccountButton),
                            static_cast<QWidget *>(loginButton)})
        widget->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setUpAccentButton(createAccountButton, QStringLiteral("Create Account"));
    connect(createAccountButton, &QPushButton::clicked, this, &SignupViewController::onSignup);
    connect(loginButton, &QPushButton::clicked, this, &SignupViewController::onLogin);
    // The signal carries a checked flag, not a widget, so a lambda passes the button itself as the
    // anchor for the menu. With this as context, the connection ends when the controller is
    // destroyed.
    connect(moreButton, &QPushButton::clicked, this, [this] { showMainMenu(moreButton); });
}

void SignupViewController::onSignup()
{
    // lock() keeps the delegate alive for the length of the call. If it was never set or is
    // already gone, the click does nothing.
    if (const auto target = delegate.lock())
        target->openSignupPage();
}

void SignupViewController::onLogin()
{
    if (const auto target = delegate.lock())
        target->showLogin();
}

// mainMenu is a QPointer assigned from outside, so it reads null once the menu has been deleted
// elsewhere.
void SignupViewController::showMainMenu(QWidget *sender)
{
    popUpMenuBelow(mainMenu, sender);
}

VerificationViewController::VerificationViewController(QObject *parent) : ViewController(parent) {}

QWidget *VerificationViewController::loadView()
{
    QWidget *root = makeSignInRoot(360, 500);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(12);
    headLabel = makeLabel(QStringLiteral("Verify your email"), 20, kSignupText, root);
    // Starts empty because the address may not be known yet; viewWillAppear fills in the sentence.
    messageLabel = makeLabel(QString(), 16, kSignupText, root);
    continueLoginButton = new RoundedColoredButton(root);
    continueLoginButton->setFixedHeight(40);
    column->addWidget(headLabel);
    column->addWidget(messageLabel);
    column->addStretch();
    column->addWidget(continueLoginButton);
    return root;
}

void VerificationViewController::viewDidLoad()
{
    setUpAccentButton(continueLoginButton, QStringLiteral("Continue to log in"));
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));
    messageLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    continueLoginButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    connect(continueLoginButton, &QPushButton::clicked, this, &VerificationViewController::onLogin);
}

// Rebuilds the sentence each time it runs, so an email set or changed after the view was loaded
// still shows. An unset email is treated as an empty string.
void VerificationViewController::viewWillAppear()
{
    messageLabel->setText(QStringLiteral("We just sent a verification link to ") + email.value_or(QString()) +
                          QStringLiteral("."));
}

void VerificationViewController::onLogin()
{
    if (const auto target = delegate.lock())
        target->showLogin();
}

} // namespace vtt

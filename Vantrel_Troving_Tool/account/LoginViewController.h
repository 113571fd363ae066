#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>

#include "account/SignInProtocols.h"
#include "account/SignInViews.h"
#include "platform/ViewController.h"
#include "ui/TextFields.h"

namespace vtt {

class LayerView;
class ProgressIndicator;
class RoundedColoredButton;

// The sign-in form of the signed-out popover: e-mail and password, checked
// while the user types, every request handed to the delegate, and each
// service error shown in place. Main thread only.
class LoginViewController : public ViewController,
                            public SignInFieldColors,
                            public TextFieldDelegate,
                            public SignedOutErrorPresenting {
    Q_OBJECT
public:
    enum class LoginStep { email, password };

    explicit LoginViewController(QObject *parent = nullptr);
    ~LoginViewController() override;

    std::weak_ptr<AuthLoginDelegate> delegate;
    bool ssoCheckInProgress = true;
    QPointer<QMenu> mainMenu;
    LoginStep loginStep = LoginStep::email;

    const std::optional<SignInError> &error() const override { return m_error; }
    void setError(const std::optional<SignInError> &error) override;

    // Called by the signed-out flow.
    // A line above the form about the stored session (empty: hidden).
    void setStoreNotice(const QString &text);
    const QString &storeNotice() const { return m_storeNotice; }
    // Why the last session ended when the user did not sign out: the
    // failure's title and message and a details line, above the form.
    void setSignOutNotice(const QString &title, const QString &message, const std::optional<QString> &details);
    // Another notice under those the label shows (one it shows already is
    // not repeated), until the next sign-in.
    void addNotice(const QString &title, const QString &message, const std::optional<QString> &details);
    // The notices the label shows, as its rich text.
    const QString &signOutNotice() const { return m_signOutNotice; }
    // The keyring holding the stored session is locked: the text and two
    // choices, "Try Again" and "Log In Anyway", in place of the form until
    // one is taken (each hides them first) or hideKeyringLocked.
    void showKeyringLocked(const QString &text, std::function<void()> tryAgain, std::function<void()> logInAnyway);
    void hideKeyringLocked();
    bool isShowingKeyringLocked() const { return m_keyringLocked.has_value(); }
    void startLoading();
    void stopLoading();
    void showEmailStep();
    void showPasswordStep();
    void updateLoginControls();

    // 0 valid, 1 valid and internal, 2 invalid e-mail or an error on show,
    // 3 password too short, 4 password too long.
    int validateForm() const;

    // Actions.
    void onLogin();
    void onLoginWithBrowser();
    void onResendVerificationEmail();
    void onForgotPassword();
    void onSignup();
    void onGoBack();
    void menuDidClick(QPushButton *sender);

    // Outlets (made with the view).
    LayerView *mainContainerView = nullptr;
    LayerView *emailContainer = nullptr;
    LayerView *passwordContainer = nullptr;
    LayerView *emailBackgroundView = nullptr;
    LayerView *passwordBackgroundView = nullptr;
    LayerView *passwordDelimiter = nullptr;
    FocusingTextField *emailTextField = nullptr;
    FocusingSecureTextField *passwordTextField = nullptr;
    QLabel *headLabel = nullptr;
    RoundedColoredButton *loginButton = nullptr;
    QPushButton *moreButton = nullptr;
    QLabel *verifyEmailLabel = nullptr;
    QPushButton *resendVerificationEmailButton = nullptr;
    QLabel *accountNotExistLabel = nullptr;
    QLabel *wrongPasswordLabel = nullptr;
    LayerView *loadingView = nullptr;
    ProgressIndicator *spinner = nullptr;
    QLabel *networkIssueLabel = nullptr;
    QPushButton *goBackButton = nullptr;
    QPushButton *signupButton = nullptr;
    QPushButton *forgotButton = nullptr;
    QCheckBox *useStagingApiCheckbox = nullptr;
    QLabel *dontHaveAccountLabel = nullptr;
    QPushButton *loginWithBrowserButton = nullptr;
    QLabel *storeNoticeLabel = nullptr;
    QLabel *signOutNoticeLabel = nullptr;
    LayerView *keyringLockedView = nullptr;
    QLabel *keyringLockedLabel = nullptr;
    RoundedColoredButton *tryAgainButton = nullptr;
    QPushButton *logInAnywayButton = nullptr;

    // Text-field delegate.
    void controlTextDidChange(QLineEdit *field) override;
    void controlTextDidBeginEditing(QLineEdit *field) override;
    void controlTextDidEndEditing(QLineEdit *field) override;
    bool doCommand(QLineEdit *field, TextCommand command) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resetErrors();
    void displayError();
    void showNetworkIssue();
    void showAccountError(const std::optional<QString> &message);
    void showVerifyEmailError(const std::optional<QString> &message);
    void showPasswordError(const std::optional<QString> &message);
    void writeStagingChoice();
    // Whether the stored error keeps its red look on this field.
    bool errorKeepsLook(QLineEdit *field) const;
    LayerView *containerOf(QLineEdit *field) const;
    LayerView *backgroundOf(QLineEdit *field) const;
    void layoutOverlay();

    LoadingOverlay overlay;
    std::optional<SignInError> m_error;
    QString m_storeNotice;
    QString m_signOutNotice; // rich text
    struct KeyringLocked {
        QString text;
        std::function<void()> tryAgain;
        std::function<void()> logInAnyway;
    };
    std::optional<KeyringLocked> m_keyringLocked;
    void applyKeyringLocked();
    void showNotices(const QString &text);
    void takeKeyringLockedChoice(bool tryAgain);
};

// Whether the text is an e-mail address as the sign-in form accepts it.
bool isValidLoginEmail(const QString &email);
// The number of user-perceived characters.
int graphemeCount(const QString &text);

} // namespace vtt

#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <memory>
#include <optional>

#include "account/SignInProtocols.h"
#include "foundation/MFAMethod.h"
#include "platform/ViewController.h"
#include "ui/TextFields.h"

namespace vtt {

class LayerView;
class ProgressIndicator;
class RoundedColoredButton;
class Timer;
class UserSession;

// The second-factor screen: six one-digit fields (or one backup-code field),
// automatic focus movement, paste and backspace across fields, automatic
// continue once, a 120-second resend countdown for e-mailed codes, switching
// between the account's methods, and the display of every outcome. It hands
// codes and requests to its delegate. Main thread only.
class MFAViewController : public ViewController, public TextFieldDelegate, public SignedOutErrorPresenting {
    Q_OBJECT
public:
    enum class VerificationState { initial, ready, checking, success, invalidMFACode, apiError };

    static constexpr int defaultCountdownTime = 120;
    const QColor selectedBorderColor = QColor(0x00, 0x93, 0xFF);

    explicit MFAViewController(QObject *parent = nullptr);
    ~MFAViewController() override;

    bool isFirstAttempt = true;
    QString previousString;
    std::weak_ptr<AuthVerificationDelegate> delegate;
    MFAMethod mfaMethod = MFAMethod::email;
    std::shared_ptr<UserSession> session;
    QList<MFAMethod> availableMFAMethods{MFAMethod::backupCodes};
    MFAMethod currentMFAMethod = MFAMethod::backupCodes;
    VerificationState state = VerificationState::initial;
    std::shared_ptr<Timer> resendTimer;
    int totalTime = 0;
    std::shared_ptr<Timer> autoContinueTimer;

    const std::optional<SignInError> &error() const override { return m_error; }
    void setError(const std::optional<SignInError> &error) override;

    // Called by the signed-out flow and presenter.
    void startVerification();
    void showReadyState();
    void resetCountdownLabel();
    void focusCodeField();
    void finishVerification();
    // Starts a new 120-second countdown (after a successful resend or a rate
    // limit); a running one is stopped first.
    void restartCountdown();

    // The code as entered for the current method.
    QString enteredCode() const;

    // Actions.
    void onContinue();
    void onGoBack();
    void onGoToLogin();
    void onResendCode();
    void onTryAnotherMethod(QPushButton *sender);
    void selectMethod(MFAMethod method);
    void updateResendTime();

    // Outlets (made with the view). The two layout constants are the gaps
    // above the continue button and above the resend row.
    int continueButtonTopConstraint = 58;
    int resendButtonTopConstraint = 12;
    LayerView *separatedCodeContainer = nullptr;
    LayerView *combinedCodeContainer = nullptr;
    RoundedColoredButton *continueButton = nullptr;
    QPushButton *resendCodeButton = nullptr;
    QPushButton *tryAnotherMethodButton = nullptr;
    QList<InputReactableTextField *> digitFields; // txtFirst ... txtSixth
    InputReactableTextField *txtCombined = nullptr;
    QList<LayerView *> digitContainerViews;
    LayerView *loadingView = nullptr;
    InputReactableTextField *responderTxtField = nullptr;
    ProgressIndicator *spinner = nullptr;
    QLabel *genericIssueLabel = nullptr;
    QLabel *descriptionLabel = nullptr;
    QLabel *countdownLabel = nullptr;
    QPushButton *goBackButton = nullptr;
    QPushButton *goToLoginButton = nullptr;
    QLabel *headLabel = nullptr;
    QWidget *mainContainerView = nullptr;
    QLabel *incorrectMFACodeLabel = nullptr;

    // Text-field delegate.
    void controlTextDidChange(QLineEdit *field) override;
    void controlTextDidBeginEditing(QLineEdit *field) override;
    void controlTextDidEndEditing(QLineEdit *field) override;
    bool doCommand(QLineEdit *field, TextCommand command) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class LayoutRow { first, invalidMFACode, apiError };
    void applyDisplay(VerificationState display);
    void setLayoutRow(LayoutRow row);
    void showIssueOverlay(const std::optional<QString> &text);
    void layoutForMethod(MFAMethod method);
    void updateTryAnotherMethodButton();
    void clearCodeFields();
    void stopCountdown();
    void startCountdown();
    void processCombinedText(InputReactableTextField *field);
    void processDigitText(InputReactableTextField *field);
    bool isCodeComplete() const;
    void layoutContent();
    int digitIndex(const QLineEdit *field) const;

    std::optional<SignInError> m_error;
    MFAMethod m_tryAnotherTarget = MFAMethod::backupCodes;
};

} // namespace vtt

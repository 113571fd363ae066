#pragma once

#include <QMenu>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "account/AuthServicing.h"
#include "account/SignInProtocols.h"
#include "contracts/AppFlow.h"
#include "app/SignedOutPresenter.h"
#include "platform/ApplicationShortcut.h"

namespace vtt {

class GlobalEventMonitor;
class SignedOutPresenterInput;
class Timer;
class UserApiServicing;
class UserSession;

// The flow of a signed-out user: the status item and the signed-out status
// menu, the sign-in state, every request of the sign-in screens turned into
// calls of the authentication service and of the presenter, sign-in in the
// browser and single sign-on completed by polling, and at the end the switch
// to the signed-in flow. Main thread only.
class SignedOutFlowController final : public AppFlow,
                                      public AuthLoginDelegate,
                                      public AuthSignupDelegate,
                                      public AuthVerificationDelegate,
                                      public SSOAuthDelegate,
                                      public std::enable_shared_from_this<SignedOutFlowController> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // The sign-in state; `ssoAuth` carries the page that is open.
    struct AuthState {
        enum class Kind { ssoAuth, initial, login, verifyMFA, backupCodes };
        Kind kind = Kind::initial;
        QUrl url;
        bool operator==(const AuthState &) const = default;
    };

    static constexpr double pollingInterval = 5.0;

    // A new flow with its presenter (a SignedOutPresenter when none is
    // given), its status menu and its (stopped) outside-click monitor.
    static std::shared_ptr<SignedOutFlowController> make(AppFlowHost &host,
                                                         std::shared_ptr<AuthServicing> authService,
                                                         std::shared_ptr<UserApiServicing> userApiService,
                                                         std::unique_ptr<SignedOutPresenterInput> presenter = nullptr);
    SignedOutFlowController(PrivateTag, AppFlowHost &host, std::shared_ptr<AuthServicing> authService,
                            std::shared_ptr<UserApiServicing> userApiService,
                            std::unique_ptr<SignedOutPresenterInput> presenter);
    ~SignedOutFlowController() override;

    // AppFlow.
    void start() override;
    void applicationDidBecomeActive() override {}
    void applicationWillResignActive() override {}
    void handleURL(const QUrl &url) override;
    void setStoreNotice(const QString &text) override;
    // On the login screen in place of the form; "Try Again" closes the
    // popover while the keyring's prompt is up.
    void showKeyringLocked(const QString &text, const KeyringLockedChoices &choices) override;
    // Shown on the login screen until the next sign-in; where there is no
    // login screen to show it on, as a notice (NoticeSender).
    void showSignOutNotice(const SignOutNotice &notice) override;
    // On the login screen, under what it says already, while the login
    // screen is the flow's: opened with it when the popover is closed. False
    // while another screen is shown, the keyring's locked notice stands in
    // for the form, or the sign-in has gone past the login screen (a second
    // factor, single sign-on), which keep their place.
    bool showNotice(const Notice &notice) override;
    void performRoute(AppRoute route) override;
    void followSignOut() override { m_firstClickOpensSignIn = true; }

    // Status item and menu. A click on the status item toggles the popover
    // (statusButtonClicked), except the first after a sign-out, which
    // keeps the sign-in the start has shown.
    void statusItemClicked();
    void statusButtonClicked();
    void directToShowAboutWindowRoute();
    void directToShowContactSupportWindowRoute();
    void checkForUpdates();
    QMenu *mainMenu() const { return m_mainMenu.get(); }

    // The sign-in screens' requests.
    void checkSSO(const QString &email) override;
    void login(const QString &email, const QString &password) override;
    void loginWithBrowser() override;
    void resendVerificationEmail(const QString &email) override;
    void showForgotPassword() override;
    void showSignup() override;
    void showLogin() override;
    void openSignupPage() override;
    void sendPasswordReset(const QString &email) override;
    void verifyMFACode(const QString &code, MFAMethod method, const std::shared_ptr<UserSession> &session) override;
    void resendMFACode() override;
    void finishSignInAfterBackupCodes() override;
    void openSSOPageInBrowser(const QUrl &url) override;
    void goBack() override;

    // What tests and the presenter read.
    const AuthState &state() const { return m_state; }
    const std::optional<QString> &loginProcessId() const { return m_loginProcessId; }
    const std::optional<QString> &loginClientId() const { return m_loginClientId; }
    bool isPolling() const;
    SignedOutPresenterInput &output() const { return *m_output; }
    GlobalEventMonitor &eventMonitor() const { return *m_eventMonitor; }

    // The address of the account site's sign-up page for the selected
    // service ("https://" becomes "https://staging-" with the staging one).
    static QString signupPageAddress();

    // Removes the local database, the output-format settings, the image
    // cache, the user defaults and the stored access token (each removal that
    // fails is skipped), then relaunches the application. No confirmation.
    static void onResetAllAppData();

    // Starts a script that waits for this process to end and then starts the
    // application again, and ends this process 0.2 s later. When the script
    // cannot be written, marked executable or started, the application ends
    // at once, without a relaunch.
    static void restartApp();

    // The relaunch script: waits while process `pid` exists, checking every
    // 0.1 s, then starts `executablePath` (quoted for the shell).
    static QString restartScript(qint64 pid, const QString &executablePath);

private:
    void setup();
    void setupStatusMenu();
    void handleOutsideClick();
    void disableStatusItem();
    void enableStatusItem();
    void showError(const std::optional<SignInError> &error);
    std::shared_ptr<UserSession> createSession(const QString &email, const QString &token,
                                               const std::optional<QString> &mfaMethodName);
    void finishSignIn();
    void goToLogin();
    void didLogin(const QString &email, const std::optional<QString> &token, const std::optional<QString> &method,
                  const std::optional<ApiError> &error);
    void handleMFAVerificationResult(const std::shared_ptr<UserSession> &session,
                                     const std::optional<QStringList> &backupCodes,
                                     const std::optional<ApiError> &error);
    // The completion of a request made with the status item disabled: the
    // item comes back, an error goes to the screen on show, success runs on.
    AuthServicing::ErrorCompletion afterBusyRequest(std::function<void(SignedOutFlowController &)> onSuccess);
    // A request about an address (verification e-mail, reset link) whose
    // success shows the screen for that address.
    using EmailRequest = void (AuthServicing::*)(const QString &, AuthServicing::ErrorCompletion);
    using EmailScreen = void (SignedOutPresenterInput::*)(const QString &, std::weak_ptr<AuthVerificationDelegate>);
    void sendEmailRequest(const QString &email, EmailRequest request, EmailScreen screen);
    void openBrowserLoginPage(const QString &processId, const QString &clientId);
    // Hands a browser sign-in or single-sign-on page to the desktop; one it
    // does not open is shown in the waiting screen with its address.
    void openSignInPage(const QUrl &url);
    void openSSOAuthorization(const QString &address, const QString &processId, const QString &clientId);
    void startPolling(const QString &processId, const QString &clientId);
    void stopPolling();
    void pollLoginProcess(quint64 generation, const QString &processId, const QString &clientId);
    void handleLoginProcessStatus(quint64 generation, const AuthServicing::LoginProcessStatus &status,
                                  const std::optional<ApiError> &error);
    void didLoginViaBrowser(const QString &token, const QString &email);
    std::weak_ptr<SignedOutFlowController> weakSelf() { return weak_from_this(); }

    AppFlowHost &m_host;
    std::unique_ptr<GlobalEventMonitor> m_eventMonitor;
    std::unique_ptr<SignedOutPresenterInput> m_output;
    std::unique_ptr<QMenu> m_mainMenu;
    // The menu's Quit key from every window of the application.
    std::unique_ptr<ApplicationShortcut> m_quitShortcut;
    AuthState m_state;
    // Set by followSignOut until the first click on the status item.
    bool m_firstClickOpensSignIn = false;
    std::optional<QString> m_loginProcessId;
    std::optional<QString> m_loginClientId;
    std::shared_ptr<Timer> m_pollingTimer;
    // Each polling run has its own generation; answers of another are
    // dropped, and a run has at most one status request out at a time.
    quint64 m_pollGeneration = 0;
    bool m_pollInFlight = false;
    const std::shared_ptr<AuthServicing> m_authService;
    const std::shared_ptr<UserApiServicing> m_userApiService;
};

} // namespace vtt

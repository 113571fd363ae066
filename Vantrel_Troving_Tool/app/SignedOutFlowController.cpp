#include "app/SignedOutFlowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <utility>

#include "account/LoginViewController.h"
#include "account/MFAViewController.h"
#include "account/SSOAuthViewController.h"
#include "analytics/VantrelAnalytics.h"
#include "contracts/AppFlow.h"
#include "app/GlobalEventMonitor.h"
#include "app/SignedOutPresenter.h"
#include "app/VantrelURLOpener.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/UserApiServicing.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelApiError.h"
#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "export/OpenedFiles.h"
#include "platform/Workspace.h"
#include "store/KeptChanges.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "platform/Application.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"

namespace vtt {

namespace {

// A text as one word for the shell: single quotes, with each single quote
// of the text closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString newClientId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString describe(const std::optional<ApiError> &error)
{
    return error ? localizedDescription(*error) : QString();
}

std::optional<SignInError> toSignInError(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    return signInError(*error);
}

void logAccount(const QString &line)
{
    AppLogger::log(line, AppLogger::ACCOUNT);
}

void logRestartFailure(const QString &description)
{
    AppLogger::log(QStringLiteral("Error restarting app: ") + description, AppLogger::LIFECYCLE);
}

} // namespace

QString SignedOutFlowController::restartScript(qint64 pid, const QString &executablePath)
{
    const QStringList lines{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("# Wait for old process to exit"),
        QStringLiteral("while kill -0 %1 2>/dev/null; do").arg(pid),
        QStringLiteral("    sleep 0.1"),
        QStringLiteral("done"),
        QStringLiteral("# Launch new instance"),
        QStringLiteral("exec ") + shellQuoted(executablePath),
    };
    return lines.join(QLatin1Char('\n'));
}

void SignedOutFlowController::onResetAllAppData()
{
    const QString support = FileLocations::applicationSupportDirectory();
    const QString caches = FileLocations::cachesDirectory();
    if (!support.isEmpty()) {
        removeItem(support + QStringLiteral("/Database"));
        removeItem(support + QStringLiteral("/Preferences.plist"));
        // Unsynced changes kept for an account go with everything else.
        removeItem(KeptChanges::folder());
    }
    if (!caches.isEmpty())
        removeItem(caches + QStringLiteral("/Images"));
    // The user-defaults file goes through the defaults object, which writes
    // nothing more from here on: what the way out still saves (the tab
    // priorities at quit, a closing window's frame) never brings it back.
    ApplicationController::userDefaults().removePersistentDomain(UserDefaults::AfterRemoval::writeNoMore);
    ApplicationControllerStorage::removeStoredAccessToken();
    // The next run must not find the token: the removal ends first (bounded).
    SecureStoreWorker::shared().waitForQueuedCalls(3.0);
    restartApp();
}

void SignedOutFlowController::restartApp()
{
    const QString path = FileLocations::temporaryDirectory() + QStringLiteral("/restart-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".sh");
    const QString script = restartScript(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());

    if (const auto written = AtomicFile::write(path, script.toUtf8()); written.isFailure()) {
        logRestartFailure(written.error().description);
        Application::terminate();
        return;
    }
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                         | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
        logRestartFailure(QStringLiteral("The script could not be made executable."));
        Application::terminate();
        return;
    }
    QString error;
    if (!Application::launchDetached(QStringLiteral("/bin/bash"), {path}, &error)) {
        logRestartFailure(error);
        Application::terminate();
        return;
    }
    MainQueue::asyncAfter(0.2, [] { Application::terminate(); });
}

// --- the flow ----------------------------------------------------------------------

std::shared_ptr<SignedOutFlowController> SignedOutFlowController::make(
    AppFlowHost &host, std::shared_ptr<AuthServicing> authService, std::shared_ptr<UserApiServicing> userApiService,
    std::unique_ptr<SignedOutPresenterInput> presenter)
{
    if (!presenter)
        presenter = std::make_unique<SignedOutPresenter>(host);
    auto flow = std::make_shared<SignedOutFlowController>(PrivateTag{}, host, std::move(authService),
                                                          std::move(userApiService), std::move(presenter));
    flow->setup();
    return flow;
}

SignedOutFlowController::SignedOutFlowController(PrivateTag, AppFlowHost &host,
                                                 std::shared_ptr<AuthServicing> authService,
                                                 std::shared_ptr<UserApiServicing> userApiService,
                                                 std::unique_ptr<SignedOutPresenterInput> presenter)
    : m_host(host), m_output(std::move(presenter)), m_authService(std::move(authService)),
      m_userApiService(std::move(userApiService))
{
}

SignedOutFlowController::~SignedOutFlowController()
{
    AppLogger::log(QStringLiteral("deinit SignedOutFlowController"), AppLogger::LIFECYCLE);
    if (m_eventMonitor)
        m_eventMonitor->stop();
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    m_pollingTimer.reset();
}

void SignedOutFlowController::setup()
{
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    // Another page the desktop does not open (the sign-up page, help) is
    // said in a notification, with its address without the query.
    Workspace::setPageFailureReporter([](const QUrl &url, Workspace::FileOpening outcome) {
        const Error error = OpenedFiles::pageFailure(url, outcome);
        UserNotification notification = UserNotifications::compose(url.host(), error.description, QString());
        notification.imagePath = Images::path(QStringLiteral("failure_icon")).value_or(QString());
        UserNotifications::shared()->deliver(notification);
    });
    m_output->setMainMenuProvider([weak]() -> QMenu * {
        const auto self = weak.lock();
        return self ? self->mainMenu() : nullptr;
    });
    setupStatusMenu();
    // On Wayland the focus leaving for another program stands for the
    // outside click the monitor cannot see there.
    m_output->setPopoverLostFocusHandler([weak] {
        if (const auto self = weak.lock(); self && self->m_eventMonitor->isRunning())
            self->handleOutsideClick();
    });
    // Escape closes the popover as the status button does: not while a
    // request is out (the button is disabled then).
    m_output->setPopoverCancelHandler([weak] {
        if (const auto self = weak.lock(); self && self->m_host.statusItem().isEnabled() && self->m_output->isPopoverShown())
            self->statusButtonClicked();
    });
    m_eventMonitor = std::make_unique<GlobalEventMonitor>(GlobalEventMonitor::mouseDownMask,
                                                          [weak](const MaskedEventMonitor::GlobalEvent *event) {
                                                              if (const auto self = weak.lock())
                                                                  self->handleOutsideClick();
                                                              if (event)
                                                                  AppLogger::log({QStringLiteral("outside click at"),
                                                                                  event->globalPosition},
                                                                                 AppLogger::EVENTS);
                                                          });
}

void SignedOutFlowController::setupStatusMenu()
{
    StatusItem &item = m_host.statusItem();
    item.setImageName(QStringLiteral("StatusBarButtonImage2"));
    item.setToolTip(Bundle::main().name());
    item.setEnabled(true);

    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    auto run = [weak](void (SignedOutFlowController::*action)()) {
        return [weak, action] {
            if (const auto self = weak.lock())
                ((*self).*action)();
        };
    };
    const Bundle &bundle = Bundle::main();
    m_mainMenu = std::make_unique<QMenu>();
    m_mainMenu->setObjectName(QStringLiteral("SignedOutStatusMenu"));
    m_mainMenu->addAction(bundle.localizedString(QStringLiteral("menu.statusbar.support.title")),
                          run(&SignedOutFlowController::directToShowContactSupportWindowRoute));
    m_mainMenu->addAction(bundle.localizedString(QStringLiteral("menu.statusbar.checkupdates.title")),
                          run(&SignedOutFlowController::checkForUpdates));
    m_mainMenu->addAction(bundle.localizedString(QStringLiteral("menu.statusbar.resetAppData.title")),
                          [] { SignedOutFlowController::onResetAllAppData(); });
    m_mainMenu->addAction(bundle.localizedString(QStringLiteral("menu.statusbar.about.title")),
                          run(&SignedOutFlowController::directToShowAboutWindowRoute));
    QAction *exit = m_mainMenu->addAction(bundle.localizedString(QStringLiteral("menu.statusbar.exit.title")),
                                          [] { Application::terminate(); });
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitShortcut = std::make_unique<ApplicationShortcut>(exit);

    item.setAction(run(&SignedOutFlowController::statusItemClicked));
}

// --- AppFlow -----------------------------------------------------------------------

void SignedOutFlowController::start()
{
    if (m_output->isPopoverShown())
        return;
    m_eventMonitor->start();
    m_state = AuthState{AuthState::Kind::login, {}};
    m_output->showLogin(weakSelf());
    AppLogger::log(QStringLiteral("The signed-out flow's start shows the sign-in"), AppLogger::LIFECYCLE);
}

void SignedOutFlowController::showSignOutNotice(const SignOutNotice &notice)
{
    // The login screen exists from the start; it shows the notice when the
    // popover opens.
    if (LoginViewController *login = m_output->loginScreen()) {
        login->setSignOutNotice(notice.title, notice.message, notice.details);
        return;
    }
    UserNotification notification = UserNotifications::compose(notice.title, notice.message, notice.details);
    notification.imagePath = Images::path(QStringLiteral("failure_icon")).value_or(QString());
    UserNotifications::shared()->deliver(notification);
}

void SignedOutFlowController::showKeyringLocked(const QString &text, const KeyringLockedChoices &choices)
{
    LoginViewController *login = m_output->loginScreen();
    if (!login)
        return;
    const std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    login->showKeyringLocked(
        text,
        [weak, tryAgain = choices.tryAgain] {
            if (const auto self = weak.lock())
                self->m_output->closePopover();
            if (tryAgain)
                tryAgain();
        },
        choices.logInAnyway);
}

void SignedOutFlowController::setStoreNotice(const QString &text)
{
    if (LoginViewController *login = m_output->loginScreen())
        login->setStoreNotice(text);
}

void SignedOutFlowController::handleURL(const QUrl &url)
{
    logAccount(QStringLiteral("Received app scheme URL (ignored, using polling): ")
               + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment));
}

void SignedOutFlowController::performRoute(AppRoute)
{
    // Every route needs a signed-in user: the sign-in popover opens instead.
    if (!m_output->isPopoverShown())
        statusButtonClicked();
}

// --- status item -------------------------------------------------------------------

void SignedOutFlowController::statusItemClicked()
{
    const bool shown = m_output->isPopoverShown();
    if (std::exchange(m_firstClickOpensSignIn, false) && shown) {
        // The start showed the sign-in as the person clicked for it.
        AppLogger::log(QStringLiteral("Status item clicked: the first click after the sign-out keeps the sign-in the "
                                      "start showed"),
                       AppLogger::EVENTS);
        m_output->activatePopover();
        return;
    }
    AppLogger::log(shown ? QStringLiteral("Status item clicked: closes the popover")
                         : QStringLiteral("Status item clicked: opens the popover"),
                   AppLogger::EVENTS);
    statusButtonClicked();
}

void SignedOutFlowController::statusButtonClicked()
{
    if (m_output->isPopoverShown()) {
        m_eventMonitor->stop();
        m_output->closeAll(nullptr);
        return;
    }
    m_eventMonitor->start();
    if (ApplicationController::isFirstLaunch()) {
        m_output->showSignup(weakSelf());
        return;
    }
    switch (m_state.kind) {
    case AuthState::Kind::ssoAuth:
        m_output->showSSOAuth(m_state.url, weakSelf());
        break;
    case AuthState::Kind::verifyMFA:
        m_output->showMFA(nullptr, weakSelf());
        break;
    case AuthState::Kind::backupCodes:
        m_output->showBackupCodes(std::nullopt, weakSelf());
        break;
    case AuthState::Kind::initial:
    case AuthState::Kind::login:
        m_output->showLogin(weakSelf());
        break;
    }
}

void SignedOutFlowController::handleOutsideClick()
{
    // An ordinary window stays when a click goes elsewhere.
    if (StatusItem::showsPopoverAsWindow())
        return;
    m_eventMonitor->stop();
    m_output->closeAll(nullptr);
}

void SignedOutFlowController::directToShowAboutWindowRoute()
{
    m_output->showAbout();
}

void SignedOutFlowController::directToShowContactSupportWindowRoute()
{
    m_output->showFeedback();
}

void SignedOutFlowController::checkForUpdates()
{
    // The menu's command goes to the application delegate.
    if (auto *updater = dynamic_cast<AppUpdater *>(&m_host))
        updater->checkForUpdates();
}

void SignedOutFlowController::disableStatusItem()
{
    m_host.statusItem().setEnabled(false);
    m_eventMonitor->stop();
}

void SignedOutFlowController::enableStatusItem()
{
    m_host.statusItem().setEnabled(true);
    m_eventMonitor->start();
}

void SignedOutFlowController::showError(const std::optional<SignInError> &error)
{
    if (auto *screen = dynamic_cast<SignedOutErrorPresenting *>(m_output->currentScreen()))
        screen->setError(error);
    m_output->showPopoverIfHidden();
}

// --- sessions ----------------------------------------------------------------------

std::shared_ptr<UserSession> SignedOutFlowController::createSession(const QString &email, const QString &token,
                                                                    const std::optional<QString> &mfaMethodName)
{
    // create() starts the 12-hour refresh.
    auto session = UserSession::create(UserSession::Credentials{email, token}, UserSession::RemoteSettings{false},
                                       UserSession::LocalSettings{true, true}, std::nullopt, std::nullopt,
                                       mfaMethodFromName(mfaMethodName),
                                       std::make_shared<ApplicationControllerStorage>(), m_userApiService);
    // The service refuses the account requests of a token whose second
    // factor is still to come: the refresh waits until the code is accepted.
    if (session->mfaMethod())
        session->invalidateTimers();
    UserSession::setCurrent(session);
    return session;
}

void SignedOutFlowController::finishSignIn()
{
    // The switch releases this flow: keep it for the rest of the call.
    const auto self = shared_from_this();
    m_eventMonitor->stop();
    m_output->closeAll(nullptr);
    m_state = AuthState{};
    m_host.switchToSignedInFlow(true);
}

// --- password and second factor ----------------------------------------------------

void SignedOutFlowController::login(const QString &email, const QString &password)
{
    disableStatusItem();
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    m_authService->login(email, password,
                         [weak, email](const std::optional<QString> &token, const std::optional<QString> &method,
                                       const std::optional<ApiError> &error) {
                             if (const auto self = weak.lock())
                                 self->didLogin(email, token, method, error);
                         });
}

void SignedOutFlowController::didLogin(const QString &email, const std::optional<QString> &token,
                                       const std::optional<QString> &method, const std::optional<ApiError> &error)
{
    logAccount(QStringLiteral("didLogin"));
    enableStatusItem();
    if (!token || token->isEmpty()) {
        // An answer without a usable token (none, not a text, a second
        // factor named without one) cannot sign in: it is said at once.
        showError(signInError(error.value_or(VantrelApiError::unreadableAnswer())));
        return;
    }
    const auto session = createSession(email, *token, method);
    if (!session->mfaMethod()) {
        session->storage().save(*session);
        finishSignIn();
        return;
    }
    m_state = AuthState{AuthState::Kind::verifyMFA, {}};
    m_output->showMFA(session, weakSelf());
}

void SignedOutFlowController::verifyMFACode(const QString &code, MFAMethod method,
                                            const std::shared_ptr<UserSession> &session)
{
    disableStatusItem();
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    if (method == MFAMethod::backupCodes) {
        m_authService->verifyBackupCode(code, [weak, session](const std::optional<QStringList> &codes,
                                                              const std::optional<ApiError> &error) {
            if (const auto self = weak.lock())
                self->handleMFAVerificationResult(session, codes, error);
        });
    } else {
        m_authService->verifyMFACode(code, [weak, session](const std::optional<ApiError> &error) {
            if (const auto self = weak.lock())
                self->handleMFAVerificationResult(session, std::nullopt, error);
        });
    }
}

void SignedOutFlowController::handleMFAVerificationResult(const std::shared_ptr<UserSession> &session,
                                                          const std::optional<QStringList> &backupCodes,
                                                          const std::optional<ApiError> &error)
{
    enableStatusItem();
    if (error) {
        showError(toSignInError(error));
        return;
    }
    logAccount(QStringLiteral("didLogin"));
    if (session) {
        session->storage().save(*session);
        // Now the token is good for the account data: the refresh starts,
        // with its first fetch at once.
        session->startRefreshTimer();
    }
    if (MFAViewController *mfa = m_output->mfaScreen()) {
        mfa->state = MFAViewController::VerificationState::success;
        mfa->finishVerification();
    }
    if (backupCodes) {
        m_state = AuthState{AuthState::Kind::backupCodes, {}};
        m_output->showBackupCodes(backupCodes, weakSelf());
        logAccount(QStringLiteral("Backup codes were updated"));
        return;
    }
    finishSignIn();
}

void SignedOutFlowController::finishSignInAfterBackupCodes()
{
    finishSignIn();
}

AuthServicing::ErrorCompletion SignedOutFlowController::afterBusyRequest(
    std::function<void(SignedOutFlowController &)> onSuccess)
{
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    return [weak, onSuccess = std::move(onSuccess)](const std::optional<ApiError> &error) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->enableStatusItem();
        if (error)
            self->showError(toSignInError(error));
        else
            onSuccess(*self);
    };
}

void SignedOutFlowController::resendMFACode()
{
    disableStatusItem();
    m_authService->resendMFACode(afterBusyRequest([](SignedOutFlowController &self) {
        self.m_output->restartMFACountdown();
    }));
}

void SignedOutFlowController::resendVerificationEmail(const QString &email)
{
    sendEmailRequest(email, &AuthServicing::sendVerificationEmail, &SignedOutPresenterInput::showVerification);
}

void SignedOutFlowController::sendPasswordReset(const QString &email)
{
    sendEmailRequest(email, &AuthServicing::forgotPassword, &SignedOutPresenterInput::showResetPassword);
}

void SignedOutFlowController::sendEmailRequest(const QString &email, EmailRequest request, EmailScreen screen)
{
    disableStatusItem();
    ((*m_authService).*request)(email, afterBusyRequest([email, screen](SignedOutFlowController &self) {
        ((*self.m_output).*screen)(email, self.weakSelf());
    }));
}

// --- other screens -----------------------------------------------------------------

void SignedOutFlowController::showForgotPassword()
{
    m_output->showForgotPassword(weakSelf());
}

void SignedOutFlowController::showSignup()
{
    m_output->showSignup(weakSelf());
}

void SignedOutFlowController::showLogin()
{
    goToLogin();
}

void SignedOutFlowController::goBack()
{
    goToLogin();
}

void SignedOutFlowController::goToLogin()
{
    stopPolling();
    m_loginProcessId.reset();
    m_loginClientId.reset();
    m_state = AuthState{AuthState::Kind::login, {}};
    m_output->showLogin(weakSelf());
}

QString SignedOutFlowController::signupPageAddress()
{
    QString address = AppSettings::string(QStringLiteral("SignUpURL"), AppSettings::dictionaries().production, QString());
    if (ApplicationController::useStagingApi())
        address.replace(QStringLiteral("https://"), QStringLiteral("https://staging-"));
    return address;
}

void SignedOutFlowController::openSignupPage()
{
    m_output->closeAll(nullptr);
    VantrelURLOpener::open(signupPageAddress());
}

// --- browser sign-in and single sign-on ----------------------------------------------

void SignedOutFlowController::loginWithBrowser()
{
    stopPolling();
    const QString clientId = newClientId();
    m_loginClientId = clientId;
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    m_authService->createLoginProcess(clientId, [weak, clientId](const std::optional<QString> &processId,
                                                                 const std::optional<ApiError> &error) {
        const auto self = weak.lock();
        // A newer attempt (or the way back to the login form) replaced this one.
        if (!self || self->m_loginClientId != clientId)
            return;
        if (!processId) {
            logAccount(QStringLiteral("Login with browser failed: ") + describe(error));
            if (LoginViewController *login = self->m_output->loginScreen())
                login->stopLoading();
            self->showError(toSignInError(error));
            return;
        }
        self->m_loginProcessId = *processId;
        self->openBrowserLoginPage(*processId, clientId);
    });
}

void SignedOutFlowController::openBrowserLoginPage(const QString &processId, const QString &clientId)
{
    const QString address = AppSettings::selectedString(QStringLiteral("AccountURL")) + QStringLiteral("/login?login_id=")
        + QString::fromLatin1(QUrl::toPercentEncoding(processId));
    const QUrl url(address, QUrl::StrictMode);
    if (!Workspace::isWebAddress(url)) {
        if (LoginViewController *login = m_output->loginScreen())
            login->stopLoading();
        return;
    }
    m_state = AuthState{AuthState::Kind::ssoAuth, url};
    m_output->showSSOAuth(url, weakSelf());
    m_output->closeAll(nullptr);
    openSignInPage(url);
    logAccount(QStringLiteral("Opened login page in system browser"));
    startPolling(processId, clientId);
}

void SignedOutFlowController::checkSSO(const QString &email)
{
    m_state = AuthState{AuthState::Kind::login, {}};
    disableStatusItem();
    stopPolling();
    const QString clientId = newClientId();
    m_loginClientId = clientId;
    m_loginProcessId.reset();
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    m_authService->createLoginProcess(clientId, [weak, clientId, email](const std::optional<QString> &processId,
                                                                        const std::optional<ApiError> &error) {
        const auto self = weak.lock();
        if (!self || self->m_loginClientId != clientId)
            return;
        if (processId) {
            self->m_loginProcessId = *processId;
        } else {
            self->enableStatusItem();
            logAccount(QStringLiteral("Failed to generate login process ID: ") + describe(error));
        }
        self->m_authService->checkSSO(
            email, processId,
            [weak, clientId](bool enabled, const std::optional<QString> &authorizationUrl, const std::optional<ApiError> &) {
                const auto self = weak.lock();
                if (!self || self->m_loginClientId != clientId)
                    return;
                self->enableStatusItem();
                if (enabled && authorizationUrl && self->m_loginProcessId && self->m_loginClientId) {
                    self->openSSOAuthorization(*authorizationUrl, *self->m_loginProcessId, *self->m_loginClientId);
                    return;
                }
                if (LoginViewController *login = self->m_output->loginScreen()) {
                    login->loginStep = LoginViewController::LoginStep::password;
                    login->stopLoading();
                    login->showPasswordStep();
                    login->updateLoginControls();
                }
            });
    });
}

void SignedOutFlowController::openSSOAuthorization(const QString &address, const QString &processId,
                                                   const QString &clientId)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!Workspace::isWebAddress(url)) {
        showError(SignInError(VantrelApiError(std::nullopt, std::nullopt, VantrelApiError::ErrorType::invalidJson)));
        return;
    }
    m_state = AuthState{AuthState::Kind::ssoAuth, url};
    m_output->showSSOAuth(url, weakSelf());
    openSignInPage(url);
    logAccount(QStringLiteral("Opened SSO authorization URL in system browser"));
    startPolling(processId, clientId);
}

void SignedOutFlowController::openSSOPageInBrowser(const QUrl &url)
{
    m_output->closeAll(nullptr);
    if (Workspace::isWebAddress(url))
        openSignInPage(url);
}

void SignedOutFlowController::openSignInPage(const QUrl &url)
{
    // The page carries the login process: its address is shown in the
    // waiting screen itself, never in a notification.
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    Workspace::openUrl(url, [weak, url](Workspace::FileOpening outcome) {
        const auto self = weak.lock();
        if (!self || outcome == Workspace::FileOpening::opened)
            return;
        logAccount(QStringLiteral("The sign-in page was not opened: ") + Workspace::pageOpeningFailureText(outcome));
        SSOAuthViewController *sso = self->m_output->ssoAuthScreen();
        if (!sso || sso->authUrl != url || self->m_state.kind != AuthState::Kind::ssoAuth)
            return;
        sso->showPageNotOpened(Workspace::pageOpeningFailureText(outcome), url);
        self->m_output->showPopoverIfHidden();
    });
}

bool SignedOutFlowController::isPolling() const
{
    return m_pollingTimer && m_pollingTimer->isValid();
}

void SignedOutFlowController::stopPolling()
{
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    m_pollingTimer.reset();
    ++m_pollGeneration;
    m_pollInFlight = false;
}

void SignedOutFlowController::startPolling(const QString &processId, const QString &clientId)
{
    stopPolling();
    const quint64 generation = m_pollGeneration;
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    m_pollingTimer = Timer::scheduled(pollingInterval, true, [weak, generation, processId, clientId](Timer &) {
        if (const auto self = weak.lock())
            self->pollLoginProcess(generation, processId, clientId);
    });
}

void SignedOutFlowController::pollLoginProcess(quint64 generation, const QString &processId, const QString &clientId)
{
    // One status request at a time: a tick while one is out is skipped.
    if (generation != m_pollGeneration || m_pollInFlight)
        return;
    m_pollInFlight = true;
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    m_authService->fetchLoginProcessStatus(
        processId, clientId,
        [weak, generation](const AuthServicing::LoginProcessStatus &status, const std::optional<ApiError> &error) {
            if (const auto self = weak.lock())
                self->handleLoginProcessStatus(generation, status, error);
        });
}

void SignedOutFlowController::handleLoginProcessStatus(quint64 generation,
                                                       const AuthServicing::LoginProcessStatus &status,
                                                       const std::optional<ApiError> &error)
{
    // An answer for a polling run that has ended (a new attempt, the way
    // back to the login form, completion) is dropped.
    if (generation != m_pollGeneration)
        return;
    m_pollInFlight = false;
    if (error) {
        const auto *apiError = std::get_if<VantrelApiError>(&*error);
        if (apiError && (apiError->type == VantrelApiError::ErrorType::invalidJson
                         || apiError->type == VantrelApiError::ErrorType::unknownLoginUuid)) {
            stopPolling();
            m_loginProcessId.reset();
            m_loginClientId.reset();
            showError(toSignInError(error));
            return;
        }
        logAccount(QStringLiteral("Polling error (will retry): ") + describe(error));
        return;
    }
    if (status.status == QStringLiteral("completed")) {
        stopPolling();
        m_loginProcessId.reset();
        m_loginClientId.reset();
        // A completed process whose answer lacks the token or the address
        // can never complete later: the waiting screen says so.
        if (!status.token || status.token->isEmpty() || !status.email || status.email->isEmpty()) {
            logAccount(QStringLiteral("Login process completed without a token and an e-mail"));
            showError(SignInError(VantrelApiError::unreadableAnswer()));
            return;
        }
        if (SSOAuthViewController *sso = m_output->ssoAuthScreen())
            sso->startLoading();
        didLoginViaBrowser(*status.token, *status.email);
        return;
    }
    logAccount(QStringLiteral("Login process status: ") + status.status.value_or(QStringLiteral("unknown"))
               + QStringLiteral(", continuing to poll"));
}

void SignedOutFlowController::didLoginViaBrowser(const QString &token, const QString &email)
{
    logAccount(QStringLiteral("didLogin via SSO polling"));
    const auto session = createSession(email, token, std::nullopt);
    VantrelAnalytics::shared()->trackInitialLogin(email);
    session->storage().save(*session);
    if (SSOAuthViewController *sso = m_output->ssoAuthScreen())
        sso->stopLoading();
    finishSignIn();
}

} // namespace vtt

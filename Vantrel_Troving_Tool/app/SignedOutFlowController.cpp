/*
 * Runs the program while nobody is signed in: the status item and its menu, the sign-in popover,
 * the password and second-factor steps, and the reset of the local data followed by a restart. The
 * flow is built through make, which calls setup once a shared pointer owns it, and start then
 * shows the login form. m_state remembers the step a sign-in has reached, so a popover that was
 * closed reopens at the same place. Requests are bracketed by disableStatusItem and
 * enableStatusItem, and their answers hold the flow weakly, so one that arrives after its release
 * does nothing. The sign-in paths meet in finishSignIn, which asks the host to switch to the
 * signed-in flow.
 */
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
#include "app/NoticeSender.h"
#include "app/SignedOutFlowShared.h"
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
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"

namespace vtt {

using signedoutflow::describe;
using signedoutflow::logAccount;
using signedoutflow::newClientId;
using signedoutflow::toSignInError;

namespace {

// A text as one word for the shell: single quotes, with each single quote
// of the text closed, escaped and reopened.
QString shellQuoted(const QString &text)
{
    // Inside single quotes the shell treats nothing as special except the closing quote. The text
    // it's becomes 'it'\''s', which the shell reads back as it's.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Removes a file, a folder with its contents, or a link. The result is not reported, so a path
// that does not exist is simply passed over.
void removeItem(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder needs the second test: the link itself is
    // removed and the folder it points to keeps its contents.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void logRestartFailure(const QString &description)
{
    AppLogger::log(QStringLiteral("Error restarting app: ") + description, AppLogger::LIFECYCLE);
}

} // namespace

// Builds the script that starts the program again after this process has gone. kill -0 sends no
// signal and only tells whether the process can still be reached, so the loop looks every 0.1 s
// and ends when the pid disappears. For pid 4321 the test reads: while kill -0 4321 2>/dev/null;
// do. The last line uses exec, so the shell turns into the new instance and does not stay behind
// as its parent.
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

// Deletes the local data, the defaults and the access token, then restarts. The restart comes last
// because the next instance must find nothing of the old state. It needs no flow object, so the
// menu can call it without a weak pointer.
void SignedOutFlowController::onResetAllAppData()
{
    // Each base folder is tested before use: with an empty name the paths below would become
    // /Database or /Images, at the root of the file system.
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

// Writes a one-off script, starts it detached and quits. If the script cannot be written, made
// executable or launched, the failure is logged and the program still quits, so it does not run on
// over data that onResetAllAppData has deleted; it is then not started again by itself.
void SignedOutFlowController::restartApp()
{
    // The random name gives each restart a script of its own, so a file left in the temporary
    // folder does not get in the way.
    const QString path = FileLocations::temporaryDirectory() + QStringLiteral("/restart-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".sh");
    // The pid must be this process's own, since the script waits for exactly that one to end
    // before it launches the program.
    const QString script = restartScript(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());

    if (const auto written = AtomicFile::write(path, script.toUtf8()); written.isFailure()) {
        logRestartFailure(written.error().description);
        Application::terminate();
        return;
    }
    // The flags add up to mode 755: the owner may write, everybody may read and run.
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
    // The delay lets the current event finish before the quit. Its length is not critical, because
    // the script waits for the process to end however long that takes.
    MainQueue::asyncAfter(0.2, [] { Application::terminate(); });
}

// --- the flow ----------------------------------------------------------------------

std::shared_ptr<SignedOutFlowController> SignedOutFlowController::make(
    AppFlowHost &host, std::shared_ptr<AuthServicing> authService, std::shared_ptr<UserApiServicing> userApiService,
    std::unique_ptr<SignedOutPresenterInput> presenter)
{
    // A caller may supply its own presenter; without one the flow gets the standard presenter for
    // this host.
    if (!presenter)
        presenter = std::make_unique<SignedOutPresenter>(host);
    auto flow = std::make_shared<SignedOutFlowController>(PrivateTag{}, host, std::move(authService),
                                                          std::move(userApiService), std::move(presenter));
    // Kept out of the constructor because setup hands out weak pointers to the flow, and those can
    // only be had once a shared pointer owns the object.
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

// Stops what could still fire after the flow is gone. The monitor is tested because it is created
// in setup, not in the constructor.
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
    // The handlers below are kept by objects the flow itself owns, such as the presenter and the
    // monitor. A strong pointer in them would form a cycle and the flow would never be released.
    std::weak_ptr<SignedOutFlowController> weak = weakSelf();
    // Another page the desktop does not open (the sign-up page, help) is
    // said in a notice, with its address without the query.
    Workspace::setPageFailureReporter([](const QUrl &url, Workspace::FileOpening outcome) {
        // Captures nothing of the flow, so the reporter can stay installed after the flow has been
        // released. The host of the page serves as the title of the notice.
        NoticeSender::send({url.host(), OpenedFiles::pageFailure(url, outcome).description, std::nullopt});
    });
    m_output->setMainMenuProvider([weak]() -> QMenu * {
        const auto self = weak.lock();
        return self ? self->mainMenu() : nullptr;
    });
    setupStatusMenu();
    // On Wayland the focus leaving for another program stands for the
    // outside click the monitor cannot see there.
    m_output->setPopoverLostFocusHandler([weak] {
        // The running monitor stands for a popover that may be closed from outside. It is stopped
        // while a request is out, so losing the focus then leaves the popover open, just as an
        // outside click does.
        if (const auto self = weak.lock(); self && self->m_eventMonitor->isRunning())
            self->handleOutsideClick();
    });
    // Escape closes the popover as the status button does: not while a
    // request is out (the button is disabled then).
    m_output->setPopoverCancelHandler([weak] {
        // statusButtonClicked toggles, so the test for a shown popover is needed: without it,
        // Escape on a hidden popover would open it.
        if (const auto self = weak.lock(); self && self->m_host.statusItem().isEnabled() && self->m_output->isPopoverShown())
            self->statusButtonClicked();
    });
    // Only created here. It is started when the popover opens and stopped when it closes, so
    // clicks elsewhere are not watched in between.
    m_eventMonitor = std::make_unique<GlobalEventMonitor>(GlobalEventMonitor::mouseDownMask,
                                                          [weak](const MaskedEventMonitor::GlobalEvent *event) {
                                                              // The popover is closed whether or not the monitor
                                                              // supplies an event; the event serves the log alone
                                                              // and may be null.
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
    // Turns a member function into a callback for the menu or the status item. The inner function
    // copies the weak pointer and the member pointer, so it does not depend on this call's locals
    // and does nothing once the flow is gone.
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
    // The shortcut refers to an action that the menu owns, so it must not be used after m_mainMenu
    // has been destroyed.
    m_quitShortcut = std::make_unique<ApplicationShortcut>(exit);

    item.setAction(run(&SignedOutFlowController::statusItemClicked));
}

// --- AppFlow -----------------------------------------------------------------------

void SignedOutFlowController::start()
{
    // A popover that is already open is left as it is; going on would put the state back to login
    // and replace the screen in the middle of a step.
    if (m_output->isPopoverShown())
        return;
    m_eventMonitor->start();
    // This leaves the initial state, which showNotice uses to tell a flow that has not started
    // from one that has.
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
    NoticeSender::send(notice);
}

// Tries to put the notice on the login form and returns false when that is not the place for it,
// so that the caller knows it was not taken. That is the case during the browser or second-factor
// step, while the locked-keyring message is up, or when an open popover shows another screen.
bool SignedOutFlowController::showNotice(const Notice &notice)
{
    LoginViewController *login = m_output->loginScreen();
    const bool onLogin = m_state.kind == AuthState::Kind::initial || m_state.kind == AuthState::Kind::login;
    if (!login || !onLogin || login->isShowingKeyringLocked()
        || (m_output->isPopoverShown() && m_output->currentScreen() != login))
        return false;
    // Added before the popover is opened below, so the form already carries the notice when it
    // appears.
    login->addNotice(notice.title, notice.message, notice.details);
    // Before its start the flow has shown nothing yet: the start shows it.
    if (m_state.kind == AuthState::Kind::login && !m_output->isPopoverShown()) {
        // After the start, a hidden popover is opened so that the notice is seen at once, with the
        // monitor running so that an outside click can close it again.
        m_eventMonitor->start();
        m_output->showLogin(weakSelf());
    }
    return true;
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
            // Only the closing of the popover depends on the flow. The caller's own action runs
            // afterwards even if the flow has been released meanwhile.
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
    // The query and the fragment are cut off before logging, as they may carry sign-in data. The
    // address has no further effect, because browser sign-ins are finished by polling.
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
    // The exchange clears the flag on the first click in either case. If the popover is shown,
    // that click only brings it to the front, where a plain toggle would close it. If it is
    // hidden, the click falls through to the toggle and opens it. From the second click on, only
    // the toggle remains.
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

// Toggles the popover. Closing it does not touch m_state, a running poll or a pending sign-in, so
// the next opening returns to the step that was left.
void SignedOutFlowController::statusButtonClicked()
{
    if (m_output->isPopoverShown()) {
        m_eventMonitor->stop();
        m_output->closeAll(nullptr);
        return;
    }
    m_eventMonitor->start();
    // On the first launch the sign-up screen takes precedence over the remembered state.
    if (ApplicationController::isFirstLaunch()) {
        m_output->showSignup(weakSelf());
        return;
    }
    switch (m_state.kind) {
    case AuthState::Kind::ssoAuth:
        m_output->showSSOAuth(m_state.url, weakSelf());
        break;
    case AuthState::Kind::verifyMFA:
        // Only reopens the step, so no session is passed; didLogin passed it when the step began.
        m_output->showMFA(nullptr, weakSelf());
        break;
    case AuthState::Kind::backupCodes:
        // The codes themselves are handed over once, by handleMFAVerificationResult; this call
        // only returns to their screen.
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
    // Stopped before closing, so that a further click does not lead to a second close. The state
    // is kept, as in statusButtonClicked.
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

// Marks a request as being out. With the button disabled and the monitor stopped, neither a click
// on the item, an outside click nor Escape closes the popover. Each answer has to call
// enableStatusItem, on failure too, or the item would stay dead.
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
    // The cast asks whether the current screen can present errors. A null pointer or a screen
    // without that interface gives null, and then only the popover is brought up.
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
    // The session becomes the current one even when its second factor is still to come. It is not
    // saved here: the callers do that once the sign-in is complete, so a sign-in given up at the
    // code step leaves nothing stored by this flow.
    UserSession::setCurrent(session);
    return session;
}

void SignedOutFlowController::finishSignIn()
{
    // The switch releases this flow: keep it for the rest of the call.
    const auto self = shared_from_this();
    m_eventMonitor->stop();
    m_output->closeAll(nullptr);
    // The step is forgotten before the switch, so nothing that still reads the flow finds a
    // sign-in in progress.
    m_state = AuthState{};
    // Comes last because the switch ends this flow's part; the monitor and the screens must
    // already be at rest.
    m_host.switchToSignedInFlow(true);
}

// --- password and second factor ----------------------------------------------------

void SignedOutFlowController::login(const QString &email, const QString &password)
{
    // Undone at the top of didLogin, which receives both success and failure.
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
    // Done before the branches, so that the error, the code step and the finished sign-in alike
    // find the item usable again.
    enableStatusItem();
    if (!token || token->isEmpty()) {
        // An answer without a usable token (none, not a text, a second
        // factor named without one) cannot sign in: it is said at once.
        showError(signInError(error.value_or(VantrelApiError::unreadableAnswer())));
        return;
    }
    const auto session = createSession(email, *token, method);
    // The session's own method decides, as it does in createSession. The two places must agree: a
    // session whose refresh was held back there has to pass the code step, which starts the
    // refresh.
    if (!session->mfaMethod()) {
        session->storage().save(*session);
        finishSignIn();
        return;
    }
    // Recorded so that closing the popover to look up a code does not lose the step; the next
    // click reopens the code screen.
    m_state = AuthState{AuthState::Kind::verifyMFA, {}};
    m_output->showMFA(session, weakSelf());
}

// Sends the code to the request that fits the method. Both answers meet in
// handleMFAVerificationResult, but only the backup-code request can bring back a list of codes;
// the other passes none. The session is held by the callbacks, so it lives until the answer has
// come.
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
    // A refused code leaves the state at verifyMFA and the session unsaved, so the person can try
    // again on the same screen.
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
    // The code screen may not exist at this point; the sign-in goes on without it.
    if (MFAViewController *mfa = m_output->mfaScreen()) {
        mfa->state = MFAViewController::VerificationState::success;
        mfa->finishVerification();
    }
    // Returned codes have to be shown before the flow is replaced, so the sign-in pauses here. The
    // session is already saved, and finishSignInAfterBackupCodes completes the switch.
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

// Builds the completion for a request started after disableStatusItem. It enables the item again
// first, then either shows the error or runs onSuccess. The flow is passed to onSuccess as a
// reference, so the callers need not capture it and cannot keep it alive by accident.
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
        // The countdown restarts only after the service has accepted the request; a refused one
        // leaves it as it was.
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

// The shared part of the two e-mail requests. The request and the screen that follows it come as
// member pointers, so a further request of this kind needs just one more call with its own pair.
// The screen appears on success only; on failure the current screen stays and shows the error.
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

// Gives up a browser or single sign-on attempt and returns to the form. stopPolling makes pending
// status answers outdated, and clearing the client id does the same for answers to
// createLoginProcess and checkSSO, since an empty value equals no captured id. Both are needed, or
// a late answer could pull the person back out of the form.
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
    // Read from the production settings even for staging, whose address is derived from it below:
    // a host named signup.example becomes staging-signup.example. An address without the https
    // prefix stays unchanged.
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

} // namespace vtt

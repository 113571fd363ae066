// The signed-out flow's sign-in in the browser and through single sign-on:
// the login process, the page handed to the desktop and the polling that
// finishes the sign-in.
#include "app/SignedOutFlowController.h"

#include <QUrl>

#include "account/LoginViewController.h"
#include "account/SSOAuthViewController.h"
#include "analytics/VantrelAnalytics.h"
#include "app/SignedOutFlowShared.h"
#include "app/SignedOutPresenter.h"
#include "foundation/AppSettings.h"
#include "foundation/VantrelApiError.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

namespace vtt {

using signedoutflow::describe;
using signedoutflow::logAccount;
using signedoutflow::newClientId;
using signedoutflow::toSignInError;

// Begins a browser sign-in in three steps: a login process is created with the service, its page
// is handed to the desktop, and polling then waits for the result. The sign-in is finished by
// pollLoginProcess and handleLoginProcessStatus, not by anything the browser sends back.
void SignedOutFlowController::loginWithBrowser()
{
    stopPolling();
    const QString clientId = newClientId();
    // The client id doubles as the mark of the current attempt. The answer below compares its
    // captured copy with this member, so a second attempt or goToLogin, which clears the member,
    // makes a late answer harmless.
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
        // Stored only once the attempt is known to be current, so an outdated answer cannot
        // overwrite the process id of a newer one.
        self->m_loginProcessId = *processId;
        self->openBrowserLoginPage(*processId, clientId);
    });
}

void SignedOutFlowController::openBrowserLoginPage(const QString &processId, const QString &clientId)
{
    // The process id is encoded as a query value, so reserved characters in it cannot end or split
    // the parameter: an id of a+b/c is sent as a%2Bb%2Fc.
    const QString address = AppSettings::selectedString(QStringLiteral("AccountURL")) + QStringLiteral("/login?login_id=")
        + QString::fromLatin1(QUrl::toPercentEncoding(processId));
    const QUrl url(address, QUrl::StrictMode);
    if (!Workspace::isWebAddress(url)) {
        if (LoginViewController *login = m_output->loginScreen())
            login->stopLoading();
        return;
    }
    // The state and the waiting screen have to be in place before openSignInPage: the callback
    // there shows a failure only when the state is ssoAuth and the screen carries this same URL.
    m_state = AuthState{AuthState::Kind::ssoAuth, url};
    m_output->showSSOAuth(url, weakSelf());
    // The popover gives way to the browser, but the state stays ssoAuth, so the next click on the
    // status item brings back the waiting screen and not the login form.
    m_output->closeAll(nullptr);
    openSignInPage(url);
    logAccount(QStringLiteral("Opened login page in system browser"));
    startPolling(processId, clientId);
}

// Decides between single sign-on and a password for this e-mail with two requests in a row: one
// creates a login process, the next asks whether single sign-on is enabled. A failure of the first
// does not end the check; the second still runs, without a process id, and the flow then ends at
// the password step.
void SignedOutFlowController::checkSSO(const QString &email)
{
    m_state = AuthState{AuthState::Kind::login, {}};
    disableStatusItem();
    stopPolling();
    const QString clientId = newClientId();
    m_loginClientId = clientId;
    // An id left from an earlier attempt would otherwise pass the test in the inner callback and
    // be polled together with the new client id.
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
                // Checked again because the person may have gone back or started another attempt
                // while this second request was out.
                if (!self || self->m_loginClientId != clientId)
                    return;
                self->enableStatusItem();
                // Single sign-on needs the service's consent, an address to open and a login
                // process to poll. If one of them is missing, the password step below takes over,
                // and that includes a failed check, whose error is not shown.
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

// Does for single sign-on what openBrowserLoginPage does for the plain browser login, with an
// address that comes from the service. An address that is not a web address is reported as an
// unreadable answer, before the state changes or polling starts.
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

// Opens the page once more on request. The state and a running poll are left alone, so the attempt
// already under way goes on.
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
        // The outcome can arrive late. It is shown only if the waiting screen still exists, still
        // stands for this very page and the flow is still in the browser step; otherwise the
        // message would land in another attempt.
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

// Ends the polling run for good. Invalidating the timer stops further ticks, but a request already
// sent still answers, and the raised generation is what makes that answer be dropped. With
// generation 4 in flight, this makes it 5, and the answer carrying 4 is ignored.
void SignedOutFlowController::stopPolling()
{
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    m_pollingTimer.reset();
    ++m_pollGeneration;
    // The dropped answer never reaches the line that clears the flag, so it is cleared here; a new
    // run would otherwise skip all its ticks.
    m_pollInFlight = false;
}

void SignedOutFlowController::startPolling(const QString &processId, const QString &clientId)
{
    stopPolling();
    // Read after stopPolling, which raises the number. A value taken before it would be outdated
    // at once, and each tick of the new run would be refused.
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
    // Cleared before the error is looked at, so that after a passing failure the next tick may ask
    // again.
    m_pollInFlight = false;
    if (error) {
        // Two errors end the attempt, an unreadable answer and a login process the service does
        // not know. Other failures, such as those held in another alternative of the variant, are
        // logged and the timer tries again.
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
    // The status is optional. A missing one compares unequal to the text, so it counts as still
    // pending and is logged as unknown.
    if (status.status == QStringLiteral("completed")) {
        // Polling stops before the answer is examined, since a completed process is final whether
        // or not its answer can be used.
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

// Turns the polled token into a session. No second factor is named here, so the flow goes straight
// to its end without the code step.
void SignedOutFlowController::didLoginViaBrowser(const QString &token, const QString &email)
{
    logAccount(QStringLiteral("didLogin via SSO polling"));
    const auto session = createSession(email, token, std::nullopt);
    VantrelAnalytics::shared()->trackInitialLogin(email);
    // Saved before finishSignIn, which hands over to the signed-in flow and may release this one.
    session->storage().save(*session);
    if (SSOAuthViewController *sso = m_output->ssoAuthScreen())
        sso->stopLoading();
    finishSignIn();
}

} // namespace vtt

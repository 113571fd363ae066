// SignedInFlowController: signing out.
#include "app/SignedInFlowController.h"

#include "analytics/VantrelAnalytics.h"
#include "app/NoticeSender.h"
#include "app/SignedInFlowShared.h"
#include "capture/TrovDataProvider.h"
#include "export/ImageActions.h"
#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/MainQueue.h"
#include "store/KeptChanges.h"

namespace vtt {

using namespace signedinflow;

// --- the store at sign-in ----------------------------------------------------------

void SignedInFlowController::prepareStoreForAccount()
{
    const QString account = currentAccountAddress();
    const auto unfinished = ApplicationController::unfinishedSignOut();
    if (!unfinished || (!unfinished->voluntary && KeptChanges::sameAccount(unfinished->email, account))) {
        // The account's own store, which the service's sign-out did not get
        // as far as clearing: nothing of it is lost.
        if (unfinished)
            ApplicationController::removeUnfinishedSignOutAccount(unfinished->email);
        restoreKeptChangesAndSync();
        return;
    }
    // Another account's, or what the user chose to lose: nothing of it is
    // shown, listed or sent from here.
    AppLogger::log(QStringLiteral("The store holds what an unfinished sign-out left: cleared before this account uses it"),
                   AppLogger::LIFECYCLE);
    m_isClearingOtherAccount = true;
    m_areHotKeysEnabled = false;
    setStatusButtonEnabled(false);
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    const QString previous = unfinished->email;
    // What the user's question said would be lost stays lost: the copy a
    // forced sign-out kept aside for that account goes before the store.
    if (unfinished->lossConfirmed)
        m_keptCopyNotRemoved = m_store->discardKeptChanges(previous, ConfirmedLoss::unsynced);
    m_store->clearUnfinishedSignOut(previous, !unfinished->voluntary, [weak, previous](const KeptChangesOutcome &kept) {
        // The store is this account's now, whether or not the flow is.
        ApplicationController::removeUnfinishedSignOutAccount(previous);
        if (const auto flow = weak.lock())
            flow->unfinishedSignOutDidClear(previous, kept);
    });
}

void SignedInFlowController::unfinishedSignOutDidClear(const QString &previous, const KeptChangesOutcome &kept)
{
    m_isClearingOtherAccount = false;
    if (kept.failure)
        NoticeSender::send({localized("failure.unfinishedLogout.notKept.title"), QString(),
                            localized("failure.unfinishedLogout.notKept.details").arg(previous, *kept.failure)});
    if (const auto why = std::exchange(m_keptCopyNotRemoved, std::nullopt))
        NoticeSender::send({localized("failure.keptCopy.notRemoved.title"), QString(),
                            localized("failure.keptCopy.notRemoved.details").arg(*why)});
    // A sign-out that came meanwhile goes on from here.
    if (m_signOutState != SignOutState::none)
        return;
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
    restoreKeptChangesAndSync();
    if (std::exchange(m_startsOnceCleared, false))
        start();
}

void SignedInFlowController::noteSigningOutAccount(const QString &email, bool voluntary, bool lossConfirmed)
{
    // Until the store is emptied it holds this account's data, and says so
    // to the next sign-in should the process end first (unless it still
    // holds what an earlier sign-out left, which it names already).
    m_signingOutAccount = email;
    if (!email.isEmpty() && !m_isClearingOtherAccount)
        ApplicationController::setUnfinishedSignOut(email, voluntary, lossConfirmed);
}

void SignedInFlowController::restoreKeptChangesAndSync()
{
    // What a forced sign-out kept for this account goes back into the store
    // before the first pass, which then sends it.
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->restoreKeptChanges(currentAccountAddress(), [weak] {
        if (const auto flow = weak.lock())
            flow->m_store->requestSyncSoon();
    });
}

// --- sign-out ---------------------------------------------------------------------

void SignedInFlowController::directToLogoutRoute()
{
    if (m_signOutState != SignOutState::none)
        return;
    // Items the service has not heard of yet would be lost: the user decides.
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->countUnsentTrovs([weak](qint64 unsent) {
        if (const auto flow = weak.lock())
            flow->askToLogout(unsent);
    });
}

void SignedInFlowController::askToLogout(qint64 unsentCount)
{
    if (m_signOutState != SignOutState::none)
        return;
    if (unsentCount > 0) {
        const QString message = unsentCount == 1 ? localized("alert.logout.unsent.one.message")
                                                 : localized("alert.logout.unsent.many.message")
                                                       .arg(unsentCount);
        const int button = Alerts::runModal({Alert::Style::warning, message,
                                             localized("alert.logout.unsent.informative"),
                                             {localized("alert.logout.unsent.buttons.logout"),
                                              localized("alert.logout.unsent.buttons.cancel")}});
        if (button != 0)
            return;
        // The alert ran its own event loop: a forced sign-out may have begun.
        if (m_signOutState != SignOutState::none)
            return;
        m_confirmedLossAccount = currentAccountAddress();
    }
    logout();
}

void SignedInFlowController::pauseSessionAndSync(SignOutKind kind)
{
    if (const auto session = UserSession::current())
        session->invalidateTimers();
    m_store->pauseSync();
    if (kind == SignOutKind::user)
        return;
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->cancelAllExports();
    if (m_pdfExportCoordinator)
        m_pdfExportCoordinator->cancelAll();
    APIClient::shared().authenticatedSession().cancelAllRequests();
}

void SignedInFlowController::quiet()
{
    m_areHotKeysEnabled = false;
    setStatusButtonEnabled(false);
    if (m_eventMonitor)
        m_eventMonitor->stop();
    removeHotKeys();
}

void SignedInFlowController::logout()
{
    if (m_signOutState != SignOutState::none)
        return;
    m_signOutState = SignOutState::waitingForRequest;
    // From here on, should the process end, the next start finishes the
    // sign-out: what its question said would be lost stays lost.
    noteSigningOutAccount(currentAccountAddress(), true, m_confirmedLossAccount.has_value());
    pauseSessionAndSync(SignOutKind::user);
    hideResultWindow();
    quiet();
    VantrelAnalytics::shared()->trackLogout();
    MainQueue::asyncAfter(kLogoutRequestDelay,
                          whileAlive(weak_from_this(), [](SignedInFlowController &flow) { flow.sendLogoutRequest(); }));
}

void SignedInFlowController::sendLogoutRequest()
{
    // A forced sign-out that came in meanwhile has taken over.
    if (m_signOutState != SignOutState::waitingForRequest)
        return;
    const auto session = UserSession::current();
    if (!session) {
        completeLogout();
        return;
    }
    m_signOutState = SignOutState::requestSent;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    session->logout([weak](const std::optional<SessionError> &error) {
        if (const auto flow = weak.lock())
            flow->handleLogoutResult(error);
    });
}

void SignedInFlowController::handleLogoutResult(const std::optional<SessionError> &error)
{
    if (m_signOutState != SignOutState::requestSent)
        return;
    if (!error) {
        completeLogout();
        return;
    }
    // Refused, or the service was not reached: the user stays signed in,
    // with everything as it was, and is told why.
    m_signOutState = SignOutState::none;
    ApplicationController::removeUnfinishedSignOutAccount(std::exchange(m_signingOutAccount, QString()));
    // Nothing was lost: the next sign-out asks again.
    m_confirmedLossAccount.reset();
    restoreInteraction();
    installHotKeys(false);
    resumeSessionAndSync();
    ErrorHandler::HandledError handled = std::visit(
        [](const auto &typed) -> ErrorHandler::HandledError {
            using T = std::decay_t<decltype(typed)>;
            if constexpr (std::is_same_v<T, DecodingError>)
                return Error{QStringLiteral("vtt.decoding"), 0, typed.description, {}};
            else
                return typed;
        },
        *error);
    m_errorHandler->handle(handled, false, RecognitionOperationTag::regular);
    // The exports that failed meanwhile, after the sign-out's own error.
    scheduleHeldExportFailure();
}

void SignedInFlowController::resumeSessionAndSync()
{
    if (const auto session = UserSession::current())
        session->startRefreshTimer();
    AppLogger::log(QStringLiteral("request startUpdates"), AppLogger::SYNCHRONIZATION);
    m_store->resumeSync();
}

void SignedInFlowController::forceLogout()
{
    if (m_signOutState == SignOutState::forced || m_signOutState == SignOutState::clearing ||
        m_signOutState == SignOutState::finished)
        return;
    m_signOutState = SignOutState::forced;
    // The account the unsynced changes are kept for, read before the
    // clearing forgets the session.
    m_forcedAccount = currentAccountAddress();
    pauseSessionAndSync(SignOutKind::forced);
    quiet();
    // Kept alive until it has run.
    MainQueue::asyncAfter(kForcedLogoutDelay, [self = shared_from_this()] { self->completeLogout(); });
}

void SignedInFlowController::completeLogout()
{
    if (m_signOutState == SignOutState::clearing || m_signOutState == SignOutState::finished)
        return;
    const bool forced = m_signOutState == SignOutState::forced;
    // A forced sign-out keeps the unsynced changes aside, unless it took
    // over a sign-out whose question the user answered by losing them.
    const bool keeps = forced && !m_confirmedLossAccount;
    m_signOutState = SignOutState::clearing;
    m_heldExportFailures.clear();
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->cancelAllExports();
    if (m_pdfExportCoordinator)
        m_pdfExportCoordinator->cancelAll();
    if (keeps && !m_forcedAccount.isEmpty())
        noteSigningOutAccount(m_forcedAccount, false);
    if (const auto session = UserSession::current())
        session->storage().clear(*session);
    m_output->closeAuxiliaryWindows();
    // The failure that ended the session stays readable until the
    // signed-out popover takes it over.
    if (!(forced && m_forcedFailure))
        hideResultWindow();
    m_errorHandler->router.reset();
    m_trovDataProvider->cancelAll();
    const auto self = shared_from_this();
    if (!keeps) {
        // What the question named goes for good: with the store, and the
        // copy a forced sign-out kept aside, first.
        if (m_confirmedLossAccount)
            m_keptCopyNotRemoved = m_store->discardKeptChanges(*m_confirmedLossAccount, ConfirmedLoss::unsynced);
        m_store->removeAllLocalData([self] { self->finishLogout(KeptChangesOutcome{}); });
        return;
    }
    // The service ended the session: what the service has not heard of yet
    // is kept aside for the account before the store is emptied.
    m_store->removeAllLocalDataKeeping(m_forcedAccount,
                                       [self](const KeptChangesOutcome &kept) { self->finishLogout(kept); });
}

std::optional<SignOutNotice> SignedInFlowController::signOutNotice(const KeptChangesOutcome &kept) const
{
    std::optional<QString> details;
    if (m_keptCopyNotRemoved)
        details = localized("failure.keptCopy.notRemoved.details").arg(*m_keptCopyNotRemoved);
    else if (kept.failure)
        details = localized("failure.logout.notKept.details").arg(*kept.failure);
    else if (kept.items > 0)
        details = localized("failure.logout.kept.details");
    if (!m_forcedFailure && !details)
        return std::nullopt;
    SignOutNotice notice;
    if (m_forcedFailure) {
        notice.title = m_forcedFailure->title;
        notice.message = m_forcedFailure->message;
    } else {
        notice.title = localized("failure.keptCopy.notRemoved.title");
    }
    notice.details = details;
    return notice;
}

void SignedInFlowController::finishLogout(const KeptChangesOutcome &kept)
{
    if (m_signOutState == SignOutState::finished)
        return;
    m_signOutState = SignOutState::finished;
    ApplicationController::removeUnfinishedSignOutAccount(m_signingOutAccount);
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
    // The remembered tab and formats were the account's: their stored keys
    // are gone, and the memory goes with them, so it is neither written back
    // at the next deactivation nor offered to the next user.
    ContainerTabsCarrier::shared() = ContainerTabsCarrier();
    // Releases this flow once the signed-out one is active.
    if (const auto notice = signOutNotice(kept))
        m_host.switchToSignedOutFlowWithNotice(*notice);
    else
        m_host.switchToSignedOutFlow();
}

} // namespace vtt

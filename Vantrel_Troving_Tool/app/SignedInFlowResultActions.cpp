// SignedInFlowController: the requests of the result window.
#include "app/SignedInFlowController.h"

#include <QDir>
#include <utility>

#include "app/NotAvailableNotice.h"
#include "app/SignedInFlowShared.h"
#include "app/SignedInPresenter.h"
#include "app/VantrelURLOpener.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovImageOpening.h"
#include "export/ImageActions.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"

namespace vtt {

using namespace signedinflow;

namespace {

// The preferences tab of the image-export pane.
constexpr int kImageExportPreferencesTab = 2;

} // namespace

// Carries out one request of the result window. An action holds an item or a format only where its
// kind needs one, and the cases use those pointers unchecked, so a new case may touch only what
// its own kind carries.
void SignedInFlowController::handleResultAction(const TrovResultAction &action)
{
    using Case = TrovResultAction::Case;
    // Must stay ahead of the switch, so that nothing is read from a refused action.
    if (action.isRefused()) {
        AppLogger::log(QStringLiteral("dropped a refused result action"), AppLogger::RESULT);
        return;
    }
    const auto noteTrovAction = [](const QString &value) {
        CrashReporter::setCustomValue(QStringLiteral("user_action_trov"), value);
    };
    // Both pointers lead into the action and hold only during this call. A callback that may run
    // later needs its own copy, as the export case makes.
    const Trov *trov = action.trov() ? &*action.trov() : nullptr;
    const TrovOutputFormatV2 *format = action.format() ? &*action.format() : nullptr;
    switch (action.kind()) {
    case Case::historyForward:
    case Case::historyBackward:
    case Case::historyRewindForward:
    case Case::historyRewindBackward:
        showAdjacentTrov(action.kind(), *trov);
        return;
    case Case::delete_:
        noteTrovAction(QStringLiteral("delete_trov: ") + trov->id);
        m_store->removeTrov(*trov);
        // An item found by searching leads back to its search: one with the query "matrix" returns
        // to the search list for "matrix". A missing query becomes an empty one.
        m_output->showPopover(trov->isSearched ? TrovNavigationState::searchList(trov->searchQuery.value_or(QString()))
                                               : TrovNavigationState::list(),
                              true);
        return;
    case Case::openSearchList:
        m_output->showPopover(TrovNavigationState::searchList(action.text()), true);
        return;
    case Case::back: {
        noteTrovAction(QStringLiteral("back"));
        const TrovResultAction::BackType &back = *action.backType();
        m_output->showPopover(back.kind == TrovResultAction::BackType::Case::searchList
                                  ? TrovNavigationState::searchList(back.query)
                                  : TrovNavigationState::list(),
                              false);
        return;
    }
    case Case::update:
        noteTrovAction(QStringLiteral("update_trov: ") + trov->id);
        m_store->updateTrov(*trov);
        return;
    case Case::refreshData:
        CrashReporter::setCustomValue(QStringLiteral("event"), QStringLiteral("refresh_data: ") + trov->id);
        refreshShownTrov(*trov);
        return;
    case Case::addOCRFeedback:
        noteTrovAction(QStringLiteral("add_ocr_feedback"));
        m_store->addOCRFeedback(*trov);
        return;
    case Case::copyToClipboard:
        m_trovDataProvider->copyToClipboard(*trov, *format);
        return;
    case Case::export_: {
        noteTrovAction(QStringLiteral("export_trov: format: ") + format->title() + QStringLiteral(" - ") + trov->id);
        const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
        // Copied because the export may finish after the action is gone.
        const TrovOutputFormatV2 exported = *format;
        m_trovExportCoordinator->exportTrov(
            exported, *trov,
            [weak, exported](const std::optional<QByteArray> &, TrovExportType, const std::optional<ApiError> &error) {
                // Runs after a successful export too, with no error, and showExportError then
                // returns at once. The exported bytes are not needed here.
                if (const auto flow = weak.lock())
                    flow->showExportError(error, exported);
            });
        return;
    }
    case Case::openOrigin:
        noteTrovAction(QStringLiteral("open_origin - ") + trov->id);
        // The image is loaded first, then written under one fixed name in the caches folder and
        // opened. The block captures nothing, so it works even if the flow has gone by then.
        m_store->loadOriginImage(*trov, [](const Trov &loaded) {
            writeOriginImageAndOpen(loaded, QDir(cachesDirectoryURL()).filePath(originImageFileName));
        });
        return;
    case Case::openRendered:
        noteTrovAction(QStringLiteral("open_rendered - ") + trov->id);
        renderTrovImageAndOpen(*trov, *m_trovDataProvider);
        return;
    case Case::openURL:
        // The window is hidden before the address is opened, so that it does not stay in front of
        // the page. The other cases that open a page keep the same order.
        hideResultWindow();
        VantrelURLOpener::open(action.text());
        return;
    case Case::openTrovWebURL: {
        hideResultWindow();
        const auto session = UserSession::current();
        // Without a session there is no address to expect, and the link is built with none.
        const std::optional<QString> email =
            session ? std::optional<QString>(session->credentials().email) : std::nullopt;
        VantrelURLOpener::open(settingExpectedEmail(action.url(), email).toString());
        return;
    }
    case Case::disableControls:
        // Switches off hot keys, status button and monitor together. enableControls brings all
        // three back through restoreInteraction, so the two cases have to stay a pair.
        m_areHotKeysEnabled = false;
        setStatusButtonEnabled(false);
        if (m_eventMonitor)
            m_eventMonitor->stop();
        return;
    case Case::enableControls:
        restoreInteraction();
        return;
    case Case::upgradeAccount:
        noteTrovAction(QStringLiteral("upgrade_account"));
        hideResultWindow();
        VantrelURLOpener::openWithExpectedEmail(AppSettings::selectedString(QStringLiteral("UpgradeAccountURL")));
        return;
    case Case::openMarkdownOverview:
        hideResultWindow();
        VantrelURLOpener::openMarkdownDocs();
        return;
    case Case::openTrovNotes:
        hideResultWindow();
        VantrelURLOpener::openWebApp();
        return;
    case Case::openMarkdownGithub:
        hideResultWindow();
        VantrelURLOpener::openMarkdownRendererProject();
        return;
    case Case::takeScreenshot:
        noteTrovAction(QStringLiteral("take_screenshot_from_trov"));
        // The first flag asks for a screenshot and the second for a sync; the sync case below
        // passes them the other way round.
        handleCommonAction(true, false);
        return;
    case Case::sync:
        noteTrovAction(QStringLiteral("sync"));
        handleCommonAction(false, true);
        return;
    case Case::attachWindow:
        // The presenter has re-attached the popover already.
        return;
    case Case::openCanvas:
        noteTrovAction(QStringLiteral("open_canvas"));
        // Stopped first, so that a click in the canvas is not taken for one outside the result
        // window, which would close it.
        if (m_eventMonitor)
            m_eventMonitor->stop();
        m_output->showCanvas();
        return;
    case Case::openEditor:
        m_output->showPopover(TrovNavigationState::editor(), true);
        return;
    case Case::uploadImage:
        chooseAndRecognizeImages();
        return;
    case Case::pdfConversion:
        noteTrovAction(QStringLiteral("open_pdf_conversion"));
        showPdfScreen(TrovNavigationState::pdfConversion());
        return;
    case Case::pdfList:
        CrashReporter::setCustomValue(QStringLiteral("user_action"), QStringLiteral("open_pdf_list"));
        showPdfScreen(TrovNavigationState::pdfList());
        return;
    case Case::openImageExportSettings:
        noteTrovAction(QStringLiteral("open_image_settings"));
        m_output->showPreferences(kImageExportPreferencesTab);
        return;
    // With a default here the compiler does not warn about an unhandled kind: a new one ends up at
    // this notice until it gets a case.
    default:
        // Every row with a window of its own is handled above.
        showNotAvailableYet(localized("notice.parts.result"));
        return;
    }
}

void SignedInFlowController::showAdjacentTrov(TrovResultAction::Case move, const Trov &trov)
{
    using Case = TrovResultAction::Case;
    // The four moves come down to a direction and a toEnd flag. historyRewindBackward gives
    // backward with toEnd true, while historyForward gives forward with toEnd false.
    const Direction direction =
        move == Case::historyBackward || move == Case::historyRewindBackward ? Direction::backward : Direction::forward;
    const bool toEnd = move == Case::historyRewindBackward || move == Case::historyRewindForward;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // The neighbour is shown from the store's callback, which holds the flow weakly in case it
    // goes first.
    m_store->adjacentTrov(trov, direction, toEnd, [weak](const Trov &neighbour, const HistoryPosition &position) {
        if (const auto flow = weak.lock())
            flow->showTrov(neighbour, position);
    });
}

// Shows a failed export at once, holds it until a sign-out is decided, or drops it, depending on
// the sign-out state.
void SignedInFlowController::showExportError(const std::optional<ApiError> &error, const TrovOutputFormatV2 &format)
{
    if (!error)
        return;
    // The service's own reason where it gave one (a failed conversion, a
    // refused request, a file that could not be written); otherwise the
    // network is the likely cause.
    QString message = QStringLiteral("Something went wrong. Please check your network connection and try again.");
    // Only a service error with a message that is not blank replaces the general text; one made of
    // spaces keeps it. Trimming is for the test alone, and the message is shown as it came.
    if (const auto *apiError = std::get_if<VantrelApiError>(&*error); apiError && apiError->message &&
                                                                    !apiError->message->trimmed().isEmpty())
        message = *apiError->message;
    const HeldFailure failure{QStringLiteral("Error with ") + format.title() + QStringLiteral(" export!"), message};
    // Every state is listed and there is no default, so the compiler can point out a new one. A
    // break leads to the append below, a return skips it.
    switch (m_signOutState) {
    case SignOutState::none:
        // Behind those a refused sign-out still holds.
        if (!m_heldExportFailures.isEmpty())
            break;
        m_output->showFailure(failure.title, failure.message, std::nullopt, false);
        return;
    case SignOutState::waitingForRequest:
    case SignOutState::requestSent:
        // Not over a flow that is signing out: its outcome decides.
        break;
    case SignOutState::forced:
    case SignOutState::clearing:
    case SignOutState::finished:
        // The account is going; the clearing's own cancellations end here too.
        return;
    }
    // Added at the end and taken from the front, so failures appear in the order they happened. A
    // refused sign-out starts showing them through handleLogoutResult; one that goes through
    // clears them in completeLogout.
    m_heldExportFailures.append(failure);
}

void SignedInFlowController::scheduleHeldExportFailure()
{
    // The flag lets only one timer wait at a time. The empty check comes first, so with nothing
    // held the flag is not set and a later failure can still start the timer.
    if (m_heldExportFailures.isEmpty() || std::exchange(m_heldExportFailureDue, true))
        return;
    // The wait is the presenter's own closing delay for a failure, which leaves the one before it
    // time to be read.
    MainQueue::asyncAfter(SignedInPresenter::kFailureCloseDelay,
                          whileAlive(weak_from_this(), [](SignedInFlowController &flow) {
                              // Cleared before the next failure is shown, because
                              // showHeldExportFailure schedules again. If the flag were still set,
                              // the chain would stop after the first one.
                              flow.m_heldExportFailureDue = false;
                              flow.showHeldExportFailure();
                          }));
}

// Shows one held failure and schedules the next. With three held, each call takes one and the last
// finds the list empty when it schedules, which ends the chain.
void SignedInFlowController::showHeldExportFailure()
{
    // A sign-out begun meanwhile holds them again.
    if (m_signOutState != SignOutState::none || m_heldExportFailures.isEmpty())
        return;
    const HeldFailure next = m_heldExportFailures.takeFirst();
    m_output->showFailure(next.title, next.message, std::nullopt, false);
    scheduleHeldExportFailure();
}

} // namespace vtt

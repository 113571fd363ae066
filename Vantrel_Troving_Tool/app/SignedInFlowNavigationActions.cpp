// SignedInFlowController: the requests of the navigation screens.
#include "app/SignedInFlowController.h"

#include <QDateTime>

#include "analytics/VantrelAnalytics.h"
#include "app/SignedInFlowShared.h"
#include "app/VantrelURLOpener.h"
#include "capture/TrovDataProvider.h"
#include "export/ImageActions.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "platform/CrashReporter.h"
#include "platform/Workspace.h"

namespace vtt {

using namespace signedinflow;

// --- actions from the windows -------------------------------------------------------

namespace {

// The crash report's record of what the user did last: the time of every
// request, and the request itself under `key` when it is named.
void noteUserAction(const std::optional<QString> &value, const QString &key = QStringLiteral("user_action"))
{
    // The time is written for unnamed requests too. The "+0000" is literal text in the format, not
    // a computed offset, so it is right only while the time is taken in UTC.
    CrashReporter::setCustomValue(QStringLiteral("user_action_time"),
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    // An unnamed request leaves the earlier value in place. After "sync" and then an upload, the
    // report shows "sync" beside the time of the upload.
    if (value)
        CrashReporter::setCustomValue(key, *value);
}

// The value recorded for a request, or none for the requests that are not
// recorded ("open_trov: " and the like take the item's id).
std::optional<QString> userActionValue(const NavigationAction &action)
{
    using Case = NavigationAction::Case;
    // A request may come without an item, and its id is then empty: openLatexEditor without one is
    // recorded as "open_latex_editor: " with nothing after it.
    const QString id = action.trov() ? action.trov()->id : QString();
    switch (action.kind()) {
    case Case::openLatexEditor: return QStringLiteral("open_latex_editor: ") + id;
    case Case::openMarkdownEditor: return QStringLiteral("open_text_editor: ") + id;
    case Case::openCanvas: return QStringLiteral("open_canvas");
    case Case::recognizeCanvas: return QStringLiteral("recognize_canvas");
    case Case::create: return QStringLiteral("create_trov: ") + id;
    case Case::openSearchList: return QStringLiteral("open_search_list: ") + action.query();
    case Case::openTrov: return QStringLiteral("open_trov: ") + id;
    case Case::deleteTrov: return QStringLiteral("delete_trov: ") + id;
    case Case::openSearchedTrov: return QStringLiteral("open_searched_trov: : ") + id;
    case Case::requestNextPage: return QStringLiteral("request_next_page");
    case Case::openTrovWebURL: return QStringLiteral("open_trov_web_url");
    case Case::openFolder: return QStringLiteral("open_folder_url");
    case Case::deleteAll: return QStringLiteral("delete_all_trovs");
    case Case::takeScreenshot: return QStringLiteral("take_screenshot");
    case Case::openEditor: return QStringLiteral("open_editor");
    case Case::backFromCanvas: return QStringLiteral("back_from_canvas");
    case Case::popOutCanvas: return QStringLiteral("pop_out_canvas");
    case Case::openList: return QStringLiteral("open_list");
    case Case::sync: return QStringLiteral("sync");
    case Case::openFeedback: return QStringLiteral("open_feedback");
    case Case::openTrovWebHome: return QStringLiteral("open_trov_web_home");
    case Case::pdfConversion: return QStringLiteral("open_pdf_conversion");
    case Case::pdfList: return QStringLiteral("open_pdf_list");
    // Upgrades, image uploads, API errors and the menu and window events end up here. A kind added
    // to the enum does so too, without a compiler error, until it gets its own line above.
    default: return std::nullopt;
    }
}

} // namespace

// Takes two flags in place of an action and returns whether either was set, so the caller knows
// the request has been dealt with. If both are set, the screenshot wins and no sync is asked for.
bool SignedInFlowController::handleCommonAction(bool takeScreenshotCase, bool syncCase)
{
    if (takeScreenshotCase)
        takeScreenshot();
    else if (syncCase)
        m_store->requestSyncSoon();
    return takeScreenshotCase || syncCase;
}

QString SignedInFlowController::referralsPageAddress()
{
    QString address =
        AppSettings::string(QStringLiteral("ReferralsURL"), AppSettings::dictionaries().production, QString());
    if (ApplicationController::useStagingApi())
        address.replace(QStringLiteral("https://"), QStringLiteral("https://staging-"));
    return address;
}

// Goes along with the upgrade, organization and referral pages. Without a current session it does
// nothing, so callers need not check for one.
void SignedInFlowController::startUsageRefresh()
{
    if (const auto session = UserSession::current())
        session->startUserInfoRefresh(10, 60.0);
}

// Serves both upgradeAccount and enableProExtraUsage. The false passed to the analytics sets these
// requests apart from inviteFriends, which passes true.
void SignedInFlowController::openUpgradePage()
{
    hideResultWindow();
    startUsageRefresh();
    VantrelAnalytics::shared()->trackUpgradePromptAction(false);
    VantrelURLOpener::openWithExpectedEmail(AppSettings::selectedString(QStringLiteral("UpgradeAccountURL")));
}

// Logs the request, notes it for the crash report and then carries it out. Both records come
// first, so they also exist for requests that are dropped below, such as creating an empty trov.
void SignedInFlowController::handleNavigationAction(const NavigationAction &action)
{
    using Case = NavigationAction::Case;
    AppLogger::log(QStringLiteral("Choose action ") + action.description(), AppLogger::NAVIGATION);
    // A deletion is stored under its own key, so the last value under "user_action" survives it.
    noteUserAction(userActionValue(action),
                   action.kind() == Case::deleteTrov ? QStringLiteral("user_action_trov_list")
                                                     : QStringLiteral("user_action"));
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // Captures the bare this, which is fine as long as it is called before this function returns.
    // A callback that runs later has to use the weak pointer instead.
    const auto showState = [this](const TrovNavigationState &state) {
        m_output->showPopover(state, true);
        restartEventMonitorForState();
    };
    // There is no default on purpose of coverage: each kind is named, so a compiler that checks
    // enum switches can point out a new one. Each case returns by itself.
    switch (action.kind()) {
    case Case::openCanvas:
        if (m_eventMonitor)
            m_eventMonitor->stop();
        m_output->showCanvas();
        return;
    case Case::recognizeCanvas:
        // A request without a drawing is ignored here, though it has already been logged.
        if (action.stack())
            m_trovDataProvider->recognizeDrawing(*action.stack());
        return;
    case Case::popOutCanvas:
        m_output->popOutCanvas();
        return;
    case Case::create: {
        // This kind must carry a trov, unlike the editor requests below, which pass theirs on
        // whether present or not.
        const Trov trov = *action.trov();
        if (trov.type() == TrovType::empty)
            return;
        // The bool result is not looked at. What decides is the lookup that follows: the trov is
        // shown if the store has a history position for it.
        m_store->createTrov(trov, std::nullopt, whileAliveWith<bool>(weak, [trov](SignedInFlowController &flow, bool) {
                                flow.openTrovAtHistoryPosition(trov);
                            }));
        return;
    }
    case Case::openSearchList:
        showState(TrovNavigationState::searchList(action.query()));
        return;
    case Case::openTrov:
    // Both kinds open the trov the same way and differ just in the value recorded for the crash
    // report.
    case Case::openSearchedTrov:
        openTrovAtHistoryPosition(*action.trov());
        return;
    case Case::deleteTrov:
        m_store->removeTrov(*action.trov());
        return;
    case Case::requestNextPage:
        AppLogger::log(QStringLiteral("request next section"), AppLogger::EVENTS);
        m_store->loadNextPage(action.pageCompletion());
        return;
    case Case::openTrovWebURL: {
        hideResultWindow();
        // The result window is already hidden by now, so it goes away even when the address is
        // refused. The log gets the scheme alone, not the whole address.
        if (!Workspace::isWebAddress(action.url())) {
            AppLogger::log(QStringLiteral("not a web page, not opened: ") + action.url().scheme(), AppLogger::NAVIGATION);
            return;
        }
        const auto session = UserSession::current();
        // Without a session the address is opened with no expected email.
        Workspace::openUrl(settingExpectedEmail(
            action.url(), session ? std::optional<QString>(session->credentials().email) : std::nullopt));
        return;
    }
    case Case::openFolder: {
        hideResultWindow();
        const QUrl &url = action.url();
        // A file URL and a bare path both work: each form of /tmp/a gives "/tmp/a". Any other
        // scheme gives an empty path, which is still handed to openFolder.
        const QString path = url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
        if (!Workspace::openFolder(path))
            AppLogger::log(QStringLiteral("no such folder, not shown"), AppLogger::NAVIGATION);
        return;
    }
    case Case::deleteAll:
        m_store->deleteAllTrovs(action.deleteAllCompletion());
        return;
    case Case::didGetApiError:
        if (m_errorHandler)
            m_errorHandler->handleError(action.error(), false, RecognitionOperationTag::regular);
        return;
    case Case::takeScreenshot:
        takeScreenshot();
        return;
    case Case::uploadImage:
        chooseAndRecognizeImages();
        return;
    case Case::backFromCanvas:
    case Case::openList:
        showState(TrovNavigationState::list());
        return;
    case Case::sync:
        m_store->requestSyncSoon();
        return;
    case Case::upgradeAccount:
    case Case::enableProExtraUsage:
        openUpgradePage();
        return;
    case Case::enableOrgExtraUsage:
        // The same steps as openUpgradePage, with the organizations page in place of the upgrade
        // page.
        hideResultWindow();
        startUsageRefresh();
        VantrelAnalytics::shared()->trackUpgradePromptAction(false);
        VantrelURLOpener::openOrganizations();
        return;
    case Case::openTerms:
        hideResultWindow();
        VantrelURLOpener::openTerms();
        return;
    case Case::openUserGuide:
    case Case::openAccountBillingUserGuide:
        hideResultWindow();
        VantrelURLOpener::openUserGuide();
        return;
    case Case::openFeedback:
        m_output->showFeedback();
        return;
    case Case::openTrovWebHome:
        hideResultWindow();
        VantrelURLOpener::openWithExpectedEmail(AppSettings::selectedString(QStringLiteral("TrovHomeURL")));
        return;
    case Case::inviteFriends:
        hideResultWindow();
        VantrelURLOpener::openWithExpectedEmail(referralsPageAddress());
        startUsageRefresh();
        VantrelAnalytics::shared()->trackUpgradePromptAction(true);
        return;
    case Case::closePDFTab:
        hideResultWindow();
        return;
    case Case::willOpenFileWindow:
    case Case::didCLoseFileWindow:
    case Case::willOpenMenu:
    case Case::didCLoseMenu:
    case Case::attachWindow:
        // The presenter's own business, after the flow has seen them.
        return;
    case Case::openLatexEditor:
        // The trov is optional here, so the editor can be asked for without one.
        showState(TrovNavigationState::editorLatex(action.trov()));
        return;
    case Case::openMarkdownEditor:
        showState(TrovNavigationState::editorMarkdown(action.trov()));
        return;
    case Case::openEditor:
        showState(TrovNavigationState::editor());
        return;
    case Case::pdfConversion:
        showPdfScreen(TrovNavigationState::pdfConversion());
        return;
    case Case::pdfList:
        showPdfScreen(TrovNavigationState::pdfList());
        return;
    }
}

// The store answers through a callback, so the trov is captured by value and the flow weakly. If
// the flow is gone or no position is found, nothing is shown.
void SignedInFlowController::openTrovAtHistoryPosition(const Trov &trov)
{
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->historyPosition(trov, [weak, trov](const std::optional<HistoryPosition> &position) {
        const auto flow = weak.lock();
        if (flow && position)
            flow->showTrov(trov, *position);
    });
}

void SignedInFlowController::showTrov(const Trov &trov, const HistoryPosition &position)
{
    // Set before the result appears, so the export coordinator already holds the trov the user is
    // about to see.
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setCurrentTrov(trov);
    // Has to come before showResult, while the popover still has the frame to be remembered.
    m_output->rememberPopoverFrame();
    m_output->showResult(trov, position, TrovTimeline(), false);
    m_output->presentPopover();
    if (m_output->isDetachedState())
        m_output->moveToOriginTopLeft();
    restartEventMonitorForState();
}

// The open panel with the result window hidden; the chosen images are
// recognised.
void SignedInFlowController::chooseAndRecognizeImages()
{
    // The window is hidden before the choice is made and is not brought back here if no images are
    // chosen.
    hideResultWindow();
    m_hooks.chooseImages(whileAliveWith<std::optional<QList<QImage>>>(
        weak_from_this(), [](SignedInFlowController &flow, const std::optional<QList<QImage>> &images) {
            flow.recognizeChosenImages(images);
        }));
}

void SignedInFlowController::recognizeChosenImages(const std::optional<QList<QImage>> &images)
{
    // The files are decoded off the main thread: their images may come once
    // a sign-out has stopped everything, and then nothing is sent.
    if (!images || images->isEmpty() || m_signOutState != SignOutState::none)
        return;
    // One image is recognized by itself with a new timeline. Three images go out as a single
    // batch, and the list is shown in place of a single result.
    if (images->size() == 1) {
        m_trovDataProvider->recognize(images->first(), TrovTimeline());
        return;
    }
    // The batch gets its own shared copy, because the list passed in is a reference that may end
    // with this call.
    m_trovDataProvider->recognizeBatch(std::make_shared<QList<QImage>>(*images));
    m_output->showPopover(TrovNavigationState::list(), true);
    restartEventMonitorForState();
}

// Can start the monitor but does not stop it: with false, or without a monitor, nothing happens.
void SignedInFlowController::resumeEventMonitor(bool isFullscreenSpaceActive)
{
    if (isFullscreenSpaceActive && m_eventMonitor)
        m_eventMonitor->start();
}

} // namespace vtt

/*
 * Builds the signed-in session from replaceable collaborators, connects them through delegates and
 * callbacks, and turns menu commands, failures and quit requests into calls on the presenter, the
 * store and the data provider. Failures from the store, from opened files and from web pages go to
 * the error handler, which comes back to the flow as its router and so ends in showFailure or one
 * of its siblings. The sign-out state is shared by these paths: it decides whether a failure is
 * kept for later, whether a notice is accepted and whether the destructor still pauses the store.
 */
#include "app/SignedInFlowController.h"

#include <QDateTime>
#include <QDir>
#include <QMenu>

#include "app/NoticeSender.h"
#include "app/SignedInFlowShared.h"
#include "app/SignedInPresenter.h"
#include "app/SignedOutFlowController.h"
#include "app/TrovRepositoryStore.h"
#include "app/VantrelURLOpener.h"
#include "capture/TrovDataProvider.h"
#include "export/OpenedFiles.h"
#include "platform/Workspace.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "store/TrovRemoteDataSource.h"

namespace vtt {

using namespace signedinflow;

// --- construction -----------------------------------------------------------

std::shared_ptr<SignedInFlowController> SignedInFlowController::make(AppFlowHost &host)
{
    return make(host, Collaborators{});
}

std::shared_ptr<SignedInFlowController> SignedInFlowController::make(AppFlowHost &host, Collaborators collaborators)
{
    auto flow = std::make_shared<SignedInFlowController>(host, std::move(collaborators));
    // The set-up hands out weak_from_this and shared_from_this pointers, which work only once a
    // shared_ptr owns the object. It therefore cannot run in the constructor, and a flow
    // constructed directly stays unwired.
    flow->setUp();
    return flow;
}

SignedInFlowController::SignedInFlowController(AppFlowHost &host, Collaborators collaborators)
    : m_host(host), m_errorHandler(std::make_shared<ErrorHandler>()), m_hooks(std::move(collaborators))
{
    m_store = m_hooks.store ? m_hooks.store : TrovRepositoryStore::shared();
    m_output = m_hooks.presenter ? m_hooks.presenter : std::make_shared<SignedInPresenter>(host.statusItem());
    m_trovDataProvider = m_hooks.dataProvider ? m_hooks.dataProvider : TrovDataProvider::shared();
    m_trovExportCoordinator = m_hooks.exports ? m_hooks.exports : TrovExportCoordinator::shared();
    m_pdfExportCoordinator = m_hooks.pdfExports ? m_hooks.pdfExports : PDFExportCoordinator::shared();
    if (!m_hooks.checkForUpdates) {
        // Only a host that is also an AppUpdater supplies this hook. With any other host it stays
        // empty and has to be tested before it is called. The captured pointer is the host itself,
        // so the host must outlive the flow.
        if (auto *updater = dynamic_cast<AppUpdater *>(&host))
            m_hooks.checkForUpdates = [updater] { updater->checkForUpdates(); };
    }
    if (!m_hooks.restartApp)
        m_hooks.restartApp = [] { SignedOutFlowController::restartApp(); };
    if (!m_hooks.quit)
        m_hooks.quit = [] { Application::terminate(); };
    if (!m_hooks.chooseImages) {
        m_hooks.chooseImages = [this](ImageFileStorage::Completion completion) {
            m_imageFileProvider.chooseImages(completion);
        };
    }
}

void SignedInFlowController::setUp()
{
    // The callbacks below hold the flow weakly. The event monitor belongs to the flow, so a strong
    // pointer in its handler would form a cycle and the destructor would never run.
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // No menu rebuild is asked for, because the menu is built for the first time right after this.
    installHotKeys(false);
    setupStatusMenu();
    m_output->setContainerViewDelegate(std::static_pointer_cast<ContainerViewNavigationActionDelegate>(shared_from_this()));
    m_output->setResultViewDelegate(std::static_pointer_cast<TrovResultViewActionDelegate>(shared_from_this()));
    m_output->setPresenterDelegate(std::static_pointer_cast<SignedInPresenterDelegate>(shared_from_this()));
    // The monitor is only created here and watches nothing until start() is called on it.
    m_eventMonitor = std::make_unique<GlobalEventMonitor>(GlobalEventMonitor::mouseDownMask,
                                                          [weak](const MaskedEventMonitor::GlobalEvent *) {
                                                              if (const auto flow = weak.lock())
                                                                  flow->handleOutsideClick();
                                                              AppLogger::log(QStringLiteral("outside click"),
                                                                             AppLogger::EVENTS);
                                                          });
    if (ApplicationController::isFirstLaunch()) {
        UserDefaults &defaults = ApplicationController::userDefaults();
        defaults.setBool(QString(DefaultsKey::firstLaunchKey), false);
        defaults.synchronize();
    }
    // The router is a weak pointer, so the handler does not keep the flow alive. It is set before
    // the store receives the handler, so that an error raised while the store is being prepared
    // already has a place to be shown.
    m_errorHandler->router = std::static_pointer_cast<ErrorFlowOutput>(shared_from_this());
    // A file the desktop does not open (an image, an export) is said.
    const std::weak_ptr<ErrorHandler> handler = m_errorHandler;
    // The reporter can be called after the flow has ended. Holding the handler weakly turns such a
    // late failure into nothing once the handler is gone.
    OpenedFiles::setFailureReporter([handler](const Error &error) {
        if (const auto errors = handler.lock())
            errors->handleError(error, false, RecognitionOperationTag::regular);
    });
    // So is a page the desktop does not open (no browser): the web app, the
    // help, the account and upgrade pages, an item's page.
    Workspace::setPageFailureReporter([handler](const QUrl &url, Workspace::FileOpening outcome) {
        if (const auto errors = handler.lock())
            errors->handleError(OpenedFiles::pageFailure(url, outcome), false, RecognitionOperationTag::regular);
    });
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setResultWindowShown([weak] {
            // A flow that has ended counts as having no result window on screen.
            const auto flow = weak.lock();
            return flow && flow->m_output->isPopoverShown();
        });
    wireDataProvider();
    m_store->setErrorHandler(m_errorHandler);
    m_store->setSyncingUIDelegate(std::static_pointer_cast<TrovUISyncingDelegate>(shared_from_this()));
    prepareStoreForAccount();
    scheduleWarmUpRender();
    m_newTrovsObservation = NotificationCenter::defaultCenter().addObserver(
        TrovRemoteDataSource::didGetNewTrovsNotificationName,
        [weak](const Notification &notification) {
            if (const auto flow = weak.lock())
                flow->updateStatusItemWithNotification(notification);
        },
        QVariant(), NotificationCenter::Delivery::MainQueue);
}

SignedInFlowController::~SignedInFlowController()
{
    // When the last shared_ptr lets go, weak.lock() already gives null, so callbacks that are
    // still queued do nothing while the parts are taken down.
    NotificationCenter::defaultCenter().removeObserver(m_newTrovsObservation);
    // In this order: the hot keys, synchronisation, the exports, the windows.
    removeHotKeys();
    // The store is paused here only when the flow ends without a sign-out; in the other states the
    // sign-out deals with the synchronisation itself.
    if (m_signOutState == SignOutState::none)
        m_store->pauseSync();
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->cancelAllExports();
    if (m_pdfExportCoordinator)
        m_pdfExportCoordinator->cancelAll();
    if (m_eventMonitor)
        m_eventMonitor->stop();
    m_output->closeAuxiliaryWindows();
    m_output->hidePopoverAndAnchor();
    AppLogger::log(QStringLiteral("deinit SignedInFlowController"), AppLogger::LIFECYCLE);
}

// --- AppFlow ----------------------------------------------------------------

void SignedInFlowController::start()
{
    // The start is only noted while the store still holds what an unfinished sign-out left, so
    // that no popover opens over those items.
    if (m_isClearingOtherAccount) {
        m_startsOnceCleared = true;
        return;
    }
    if (m_output->isPopoverShown())
        return;
    m_output->restartEventMonitorForState(*this);
    m_output->showPopoverForCurrentState();
}

void SignedInFlowController::applicationDidBecomeActive()
{
    m_output->setTopMostWindowLevel();
}

void SignedInFlowController::applicationWillResignActive()
{
    // The level is left alone only when both conditions hold. A detached window without the
    // always-on-top setting, or the setting without a detached window, still gets the level of its
    // state.
    if (!(m_output->isDetachedState() && ApplicationController::alwaysOnTopInDetachedState()))
        m_output->setStateDependentWindowLevel();
}

void SignedInFlowController::applicationWillTerminate()
{
    // The end of the desktop session cannot ask: what the disk still
    // refuses is lost, and the log says so.
    if (!m_store)
        return;
    // savePendingChanges returns the reason when the disk refuses the write and nothing when all
    // is written, so a value here means a loss.
    if (const auto reason = m_store->savePendingChanges())
        AppLogger::log(QStringLiteral("Changes the disk refused are lost at quit: ") + *reason,
                       AppLogger::TROV_STORAGE);
}

void SignedInFlowController::quitApplication()
{
    if (writeUnwrittenChangesBeforeQuit())
        m_hooks.quit();
}

bool SignedInFlowController::writeUnwrittenChangesBeforeQuit()
{
    // Events are still handled while the modal question is open, so a second quit or restart can
    // arrive. It is refused, and the answer to the first question decides.
    if (m_isAskingBeforeQuit)
        return false;
    m_isAskingBeforeQuit = true;
    bool quits = true;
    // When everything is written the loop ends without a question and the quit goes on. Otherwise
    // the answer is the index of the button: 0 writes again, 1 quits with the loss, 2 stays. A
    // refused write answered with 0 that then succeeds therefore returns true.
    while (const auto reason = m_store->savePendingChanges()) {
        // The last button, which Escape answers, is the one that loses nothing.
        const int answer = Alerts::runModal({Alert::Style::critical, localized("alert.quit.unwritten.message").arg(*reason),
                                             localized("alert.quit.unwritten.informative"),
                                             {localized("alert.quit.unwritten.buttons.tryAgain"),
                                              localized("alert.quit.unwritten.buttons.quit"),
                                              localized("alert.quit.unwritten.buttons.cancel")}});
        if (answer == 0)
            continue;
        quits = answer == 1;
        if (quits) {
            AppLogger::log(QStringLiteral("Quit with changes the disk refused: ") + *reason, AppLogger::TROV_STORAGE);
            // Lost as the question said: a copy kept aside of them goes too,
            // or the person reads why it could not before the quit.
            if (const auto why = m_store->discardKeptChanges(currentAccountAddress(), ConfirmedLoss::unwritten))
                Alerts::runModal({Alert::Style::warning, localized("failure.keptCopy.notRemoved.title"),
                                  localized("failure.keptCopy.notRemoved.details").arg(*why), {}});
        }
        break;
    }
    // Reset for both outcomes; otherwise a person who chose to stay could not quit later, as the
    // check at the top would refuse each new attempt.
    m_isAskingBeforeQuit = false;
    return quits;
}

// A URL handed to this flow is ignored.
void SignedInFlowController::handleURL(const QUrl &) {}

// --- routes -----------------------------------------------------------------------

void SignedInFlowController::takeScreenshot()
{
    if (ApplicationController::hideWindowOnScreenCapture()) {
        // Without a status area the popover is the application's window: a
        // capture that ends without an image gives it back as it was.
        m_windowBackAfterCapture = StatusItem::showsPopoverAsWindow() && m_output->isPopoverShown();
        // The popover's visibility is read before this call, since afterwards it would no longer
        // count as shown.
        hideResultWindow();
    }
    // The capture waits for a later turn of the main queue, so that the hiding asked for above can
    // take effect before the screen is taken. If the flow has ended by then, nothing is captured.
    MainQueue::async(whileAlive(weak_from_this(), [](SignedInFlowController &flow) { flow.startCapture(); }));
}

void SignedInFlowController::startCapture()
{
    AppLogger::log(QStringLiteral("take screenshot"), AppLogger::EVENTS);
    m_trovDataProvider->takeScreenshot();
    // The result will want the renderer: a page let go for idleness loads
    // again while the region is chosen and recognised, once the overlay is up.
    MainQueue::asyncAfter(kRendererWakeDelay, whileAlive(weak_from_this(), [](SignedInFlowController &flow) {
                              flow.m_trovDataProvider->renderQueue().wakeRenderers();
                          }));
}

void SignedInFlowController::openEditor(bool latex)
{
    // While the data provider has an action under way the request is dropped, not queued.
    if (m_trovDataProvider->isActiveAction())
        return;
    m_output->showPopover(latex ? TrovNavigationState::editorLatex(std::nullopt)
                                : TrovNavigationState::editorMarkdown(std::nullopt),
                          true);
    // The monitor depends on the presenter's state, so the editor state is set first.
    m_output->restartEventMonitorForState(*this);
}

void SignedInFlowController::directToLatexEditorRoute()
{
    openEditor(true);
}

void SignedInFlowController::directToMarkdownEditorRoute()
{
    openEditor(false);
}

void SignedInFlowController::directToShowPreferencesRoute()
{
    m_output->showPreferences(0);
}

void SignedInFlowController::directToShowContactSupportWindowRoute()
{
    m_output->showFeedback();
}

void SignedInFlowController::directToShowAboutWindowRoute()
{
    m_output->showAbout();
}

void SignedInFlowController::directToOpenUserGuideWebPageRoute()
{
    hideResultWindow();
    VantrelURLOpener::openUserGuide();
}

QString SignedInFlowController::accountPageAddress(const QString &page)
{
    const auto dictionaries = AppSettings::dictionaries();
    QString address = AppSettings::string(QStringLiteral("AccountURL"), dictionaries.production, QString());
    if (!page.isEmpty()) {
        // Joins base and page with one slash: both "base" and "base/" with the page "x" give
        // "base/x". An empty page leaves the configured address untouched.
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += page;
    }
    // The prefix goes directly before the host name, so the host "h" becomes "staging-h". An
    // address that does not use https is left as it is.
    if (ApplicationController::useStagingApi())
        address.replace(QStringLiteral("https://"), QStringLiteral("https://staging-"));
    return address;
}

void SignedInFlowController::directToOpenAccountWebPageRoute()
{
    hideResultWindow();
    VantrelURLOpener::openWithExpectedEmail(accountPageAddress());
}

void SignedInFlowController::directToOpenRefferalsWebPageRoute()
{
    hideResultWindow();
    VantrelURLOpener::openWithExpectedEmail(referralsPageAddress());
}

void SignedInFlowController::onRestartApp()
{
    // A restart ends the running process just as a quit does, so it asks the same question and is
    // given up when the person chooses to stay.
    if (writeUnwrittenChangesBeforeQuit())
        m_hooks.restartApp();
}

// --- failures -------------------------------------------------------------------

void SignedInFlowController::showFailure(const QString &title, const QString &message,
                                         const std::optional<QString> &informativeText, bool showsCopiedImageAction,
                                         RecognitionOperationTag operation)
{
    // The failure that forced the sign-out is told again once the session
    // is gone, where it can stay.
    if (m_signOutState == SignOutState::forced && !m_forcedFailure)
        m_forcedFailure = HeldFailure{title, message};
    // The result tells whether a canvas took the message. If none did, a canvas failure goes on to
    // the popover like the others; the canvas itself gets only the message, without title or
    // details.
    if (operation == RecognitionOperationTag::canvas && m_output->showCanvasError(message))
        return;
    m_output->showFailure(title, message, informativeText, showsCopiedImageAction);
    // Only a regular failure starts the outside-click monitor. It is left alone for the canvas,
    // for a PDF conversion, where files are dragged in from other windows, and for a detached
    // window kept on top.
    if (operation == RecognitionOperationTag::regular) {
        const PresenterState &state = m_output->state();
        const bool keptOnTop = m_output->isDetachedState() && ApplicationController::alwaysOnTopInDetachedState();
        if (state.kind != PresenterState::Case::canvas && !state.isPdfConversion() && !keptOnTop && m_eventMonitor)
            m_eventMonitor->start();
    }
}

void SignedInFlowController::showUserNotification(const QString &title, const QString &subtitle,
                                                  const std::optional<QString> &informativeText)
{
    NoticeSender::send({title, subtitle, informativeText});
}

bool SignedInFlowController::showNotice(const Notice &notice)
{
    // Its windows close as it signs out.
    if (m_signOutState != SignOutState::none)
        return false;
    // The regular tag keeps the notice out of the canvas and lets the monitor start, so a click
    // elsewhere can close it.
    showFailure(notice.title, notice.message, notice.details, false, RecognitionOperationTag::regular);
    return true;
}

void SignedInFlowController::showMaxLimitPaywall(const VantrelApiError &error)
{
    // The paywall becomes the presenter's state before the monitor is restarted, so the monitor
    // follows the new screen and not the one it replaced.
    m_output->showPopover(TrovNavigationState::maxLimitPaywall(error), true);
    restartEventMonitorForState();
}

void SignedInFlowController::showRateLimitWarning(const VantrelApiError &error)
{
    // Keeps the order of showMaxLimitPaywall: the new state first, then the monitor.
    m_output->showPopover(TrovNavigationState::rateLimitWarning(error), true);
    restartEventMonitorForState();
}

} // namespace vtt

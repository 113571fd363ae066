/*
 * Runs the application from launch to quit around one active flow, signed in or signed out, which
 * receives routes, URLs, notices and activation events. Start-up waits for the status area, then
 * uses the current session or reads the stored token from the keyring, with m_keyring recording
 * how far that read has come. Answers, timers and clicks test this state before acting, because
 * they can arrive in different orders. Flows are changed through setActiveFlow, which also tells
 * the updater and hands over a route that was held back. Delayed callbacks hold a QPointer and do
 * nothing once the delegate is gone.
 */
#include "app/AppDelegate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include "account/AuthService.h"
#include "account/UserApiService.h"
#include "analytics/VantrelAnalytics.h"
#include "app/SignedInFlowController.h"
#include "app/SignedOutFlowController.h"
#include "app/SignedOutPresenter.h"
#include "app/StartupCommands.h"
#include "app/StatusAreaNotice.h"
#include "app/Wiring.h"
#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "pdf/PDFFileStorage.h"
#include "platform/Alerts.h"
#include "platform/ApplicationActivation.h"
#include "platform/Bundle.h"
#include "platform/HotKeyCenter.h"
#include "platform/MainQueue.h"
#include "platform/RouteCommands.h"
#include "platform/SecureStore.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "settings/TrovAppUpdater.h"

namespace vtt {

namespace {

// The delegate constructed last. It is set in the constructor and read through shared().
AppDelegate *g_shared = nullptr;

// Called when the application loses focus and again at quit, so an abrupt end loses at most the
// changes made since the last switch away.
void saveTabPreferences()
{
    const ContainerTabsCarrier &carrier = ContainerTabsCarrier::shared();
    ContainerTabsCarrier::saveTabsPriority(carrier.priorityStack);
    ContainerTabsCarrier::saveFormatsPriority(carrier.formatsPriority);
}

void runAll(const StartupCommandsBuilder::Commands &commands)
{
    for (const auto &command : commands)
        command->execute();
}

} // namespace

AppDelegate::FlowMakers AppDelegate::defaultFlowMakers()
{
    FlowMakers makers;
    makers.signedIn = [](AppDelegate &host) -> std::shared_ptr<AppFlow> {
        // Comes before the flow is made, so that the flow finds its services prepared.
        Wiring::prepareSignedInServices();
        return SignedInFlowController::make(host);
    };
    makers.signedOut = [](AppDelegate &host) -> std::shared_ptr<AppFlow> {
        // Both services work on this one session of the shared client, passed as a pointer and not
        // copied.
        HttpSession *session = &APIClient::shared().authenticatedSession();
        return SignedOutFlowController::make(host, std::make_shared<AuthService>(session),
                                             std::make_shared<UserApiService>(session));
    };
    return makers;
}

// A null updater selects TrovAppUpdater; the flow makers have no such fallback and must both be
// callable, since start-up and every switch of flow call them.
AppDelegate::AppDelegate(FlowMakers makers, std::unique_ptr<AppUpdater> updater)
    : m_makers(std::move(makers)), m_statusItem(std::make_unique<StatusItem>()),
      m_appUpdater(updater ? std::move(updater) : std::make_unique<TrovAppUpdater>())
{
    g_shared = this;
    NoticeSender::setInApp(this);
    // Delivered through the main queue whatever thread the write failed on, because the handler
    // may open a window. It goes through NoticeSender and captures nothing of the delegate.
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didFailToWriteNotification,
        [](const Notification &notification) {
            NoticeSender::send({settingsNotSavedText(notification.userInfo.value(QStringLiteral("folder")).toString(),
                                                     notification.userInfo.value(QStringLiteral("reason")).toString()),
                                QString(), std::nullopt});
        },
        {}, NotificationCenter::Delivery::MainQueue));
    // On screen at once, before the start-up work; the first flow sets the
    // image of its state again.
    m_statusItem->setImageName(QStringLiteral("StatusBarButtonImage2"));
}

AppDelegate::~AppDelegate()
{
    // Removed first, so that no notification reaches a delegate that is being taken down.
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    // The flows reach back into the delegate while they end.
    m_appUpdater->setActiveFlow(nullptr);
    // Released while g_shared still points here, so a flow that asks for shared() as it ends finds
    // the delegate. Left to the member destructors, this would happen after the pointer was
    // cleared.
    m_activeFlow.reset();
    // Cleared only if it is still this delegate: one constructed later has taken the pointer over
    // and must keep it. The same goes for NoticeSender below.
    if (g_shared == this)
        g_shared = nullptr;
    if (NoticeSender::inApp() == this)
        NoticeSender::setInApp(nullptr);
}

void AppDelegate::showInApp(const Notice &notice)
{
    // A flow may decline by returning false, and early in start-up there is none; both cases fall
    // through to the alert.
    if (m_activeFlow && m_activeFlow->showNotice(notice)) {
        qInfo().noquote() << QStringLiteral("notice shown in the application's window: %1").arg(notice.title);
        return;
    }
    NoticeSender::showAlert(notice);
}

QString AppDelegate::settingsNotSavedText(const QString &folder, const QString &reason)
{
    return QStringLiteral("Your settings could not be saved in %1: %2. Changes last until you quit.").arg(folder, reason);
}

AppDelegate *AppDelegate::shared()
{
    return g_shared;
}

StatusItem &AppDelegate::statusItem()
{
    return *m_statusItem;
}

// --- start-up ----------------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching()
{
    runAll(StartupCommandsBuilder::preLaunchCommands());
}

void AppDelegate::applicationDidFinishLaunching()
{
    runAll(StartupCommandsBuilder::launchCommands());
    PDFFileStorage::clearTempRoot();
    // A desktop's panel may show its status area a moment after the session
    // starts us: it is waited for before the first flow is chosen.
    waitForTray(int(trayWaitSeconds / trayPollSeconds));
}

// Checks once per call and then counts down, so the wait is bounded: with pollsLeft at 2 there are
// up to three checks and two pauses. Launching goes on either way, and finishLaunching looks again
// whether the status area is there.
void AppDelegate::waitForTray(int pollsLeft)
{
    if (StatusItem::isTrayAvailable() || pollsLeft <= 0) {
        finishLaunching();
        return;
    }
    QPointer<AppDelegate> self(this);
    MainQueue::asyncAfter(trayPollSeconds, [self, pollsLeft] {
        if (self)
            self->waitForTray(pollsLeft - 1);
    });
}

void AppDelegate::finishLaunching()
{
    startInitialFlow();
    if (!StatusItem::isTrayAvailable())
        tellAboutMissingStatusArea();
    // If the stored token is still being read there is no flow yet: performRoute then puts the
    // route back into m_pendingRoute, and setActiveFlow runs it once a flow exists.
    if (const std::optional<AppRoute> route = std::exchange(m_pendingRoute, std::nullopt))
        performRoute(*route);
}

void AppDelegate::observeApplicationEvents()
{
    // A second call would register every observer twice, and each activation would then be handled
    // twice.
    if (m_observing)
        return;
    m_observing = true;
    ApplicationActivation::startPosting();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<AppDelegate> self(this);
    m_observers.push_back(center.addObserver(ApplicationActivation::didBecomeActiveNotification,
                                             [self](const Notification &) {
                                                 // The one notification stands for both steps, so
                                                 // they are called here in the order "will" then
                                                 // "did".
                                                 if (self) {
                                                     self->applicationWillBecomeActive();
                                                     self->applicationDidBecomeActive();
                                                 }
                                             }));
    m_observers.push_back(center.addObserver(ApplicationActivation::didResignActiveNotification,
                                             [self](const Notification &) {
                                                 if (self)
                                                     self->applicationWillResignActive();
                                             }));
    // With this as the context object, Qt drops the connection when the delegate is destroyed, so
    // the lambda can use it directly.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

// --- route commands ----------------------------------------------------------------

void AppDelegate::serveRouteCommands(std::optional<AppRoute> startRoute)
{
    QPointer<AppDelegate> self(this);
    // Set before the bus name is asked for, so that a command arriving as soon as it is held finds
    // its handler.
    RouteCommands::setHandler([self](AppRoute route, const QByteArray &) {
        if (self)
            self->performRoute(route);
    });
    // Each call of serveRouteCommands gets the full number of attempts again.
    m_serveAttempts = 0;
    tryServingRouteCommands();
    // Queued, so it is delivered after this call returns, and it does not depend on whether the
    // bus name was obtained.
    if (startRoute)
        MainQueue::async([route = *startRoute] { RouteCommands::deliver(route); });
}

void AppDelegate::tryServingRouteCommands()
{
    // An instance ended at this start may hold the name for a moment longer.
    constexpr int kAttempts = 20;
    constexpr double kRetryDelay = 0.25;
    if (RouteCommands::serve())
        return;
    // Counts failures including the first: 20 attempts with 19 pauses of 0.25 s between them, so
    // giving up takes about 4.75 s.
    if (++m_serveAttempts >= kAttempts) {
        AppLogger::log(QStringLiteral("Route commands are not served: another process holds the bus name ")
                           + RouteCommands::busName(),
                       AppLogger::LIFECYCLE);
        return;
    }
    QPointer<AppDelegate> self(this);
    MainQueue::asyncAfter(kRetryDelay, [self] {
        if (self)
            self->tryServingRouteCommands();
    });
}

// Only one route can be held back: a second one that comes before there is a flow replaces the
// first.
void AppDelegate::performRoute(AppRoute route)
{
    AppLogger::log(QStringLiteral("Route command ") + RouteCommands::routeName(route), AppLogger::EVENTS);
    if (m_activeFlow)
        m_activeFlow->performRoute(route);
    else
        m_pendingRoute = route; // run once start-up has chosen the flow
}

// --- application events ------------------------------------------------------------

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    // Unlike a route, a URL that comes before there is a flow is dropped, and of several only the
    // first is handled.
    if (urls.isEmpty() || !m_activeFlow)
        return;
    // The local copy keeps the flow alive if handling the URL makes the delegate switch to another
    // one. The application events below do the same.
    const auto flow = m_activeFlow;
    flow->handleURL(urls.first());
}

void AppDelegate::applicationWillTerminate()
{
    // Preferences are saved before anything else, and the flow is told while the secure store's
    // worker is still running; the worker is shut down last.
    saveTabPreferences();
    if (const auto flow = m_activeFlow)
        flow->applicationWillTerminate();
    // A keyring call that hangs must not hold up the quit.
    SecureStoreWorker::shared().shutDown();
}

void AppDelegate::applicationWillHide()
{
    AppLogger::log(QStringLiteral("applicationWillHide"), AppLogger::LIFECYCLE);
}

void AppDelegate::applicationDidHide()
{
    AppLogger::log(QStringLiteral("applicationDidHide"), AppLogger::LIFECYCLE);
}

void AppDelegate::applicationWillBecomeActive()
{
    AppLogger::log(QStringLiteral("applicationWillBecomeActive"), AppLogger::LIFECYCLE);
}

void AppDelegate::applicationDidBecomeActive()
{
    AppLogger::log(QStringLiteral("applicationDidBecomeActive"), AppLogger::LIFECYCLE);
    if (const auto flow = m_activeFlow)
        flow->applicationDidBecomeActive();
}

void AppDelegate::applicationWillResignActive()
{
    AppLogger::log(QStringLiteral("applicationWillResignActive"), AppLogger::LIFECYCLE);
    saveTabPreferences();
    if (const auto flow = m_activeFlow)
        flow->applicationWillResignActive();
}

// --- flows -------------------------------------------------------------------------

void AppDelegate::startInitialFlow()
{
    // A session may exist already when the first flow is chosen; the keyring read below is then
    // skipped and m_keyring is left as it was.
    if (UserSession::current()) {
        setActiveFlow(m_makers.signedIn(*this));
        // Without a status area nothing could open the popover later: it
        // opens at once, as an ordinary window.
        if (!StatusItem::isTrayAvailable())
            startActiveFlow();
        return;
    }
    // The stored session is read off the main thread: the status item is on
    // screen meanwhile, and a click on it shows that the keyring is awaited.
    m_keyring = KeyringState::waiting;
    QPointer<AppDelegate> self(this);
    // Serves clicks only as long as there is no flow: afterwards openSignedOutFlowWhileWaiting
    // returns at once.
    m_statusItem->setAction([self] {
        if (self)
            self->openSignedOutFlowWhileWaiting();
    });
    ApplicationControllerStorage::loadStoredAccessToken([self](const ApplicationControllerStorage::StoredTokenRead &read) {
        if (!self)
            return;
        // A locked keyring is not the same as one without a token: it leads to the unlock prompt,
        // while an empty answer leads to the sign-in.
        if (read.locked)
            self->unlockKeyring();
        else
            self->storedTokenDidLoad(read.token);
    });
    // Runs beside the read and is not cancelled by an answer; keyringDidNotAnswer finds out from
    // m_keyring whether it still matters.
    MainQueue::asyncAfter(keyringWait, [self] {
        if (self)
            self->keyringDidNotAnswer();
    });
}

// Ends the keyring read, with or without a token. It may come after the time limit, when the
// person is already looking at the sign-in or has used it.
void AppDelegate::storedTokenDidLoad(const std::optional<QString> &token)
{
    // Only the first answer counts. The silent state passes, so a token that comes late can still
    // restore the session.
    if (m_keyring == KeyringState::answered)
        return;
    // Set before switchToSignedInFlow is called, which in the waiting or silent state would take
    // this restore for a sign-in made by hand.
    m_keyring = KeyringState::answered;
    if (UserSession::current())
        return; // signed in by hand meanwhile
    // Someone who signed in before the keyring answered and has signed out again has no session
    // here either. Without the flag the old token would sign them back in.
    if (token && !m_signedInBeforeKeyring) {
        RegisterDefaultsCommand::restoreSession(*token, std::make_shared<ApplicationControllerStorage>(),
                                                std::make_shared<UserApiService>(&APIClient::shared().authenticatedSession()),
                                                true);
        VantrelAnalytics::shared()->trackAppStart();
        // As in startInitialFlow, the flow is started by itself only where there is no status area
        // to click.
        switchToSignedInFlow(!StatusItem::isTrayAvailable());
        return;
    }
    // Nothing was opened while waiting, so the signed-out flow is made now. Otherwise the flow
    // already open stays, with the keyring notice replaced by an empty one.
    if (!m_activeFlow) {
        switchToSignedOutFlow();
        return;
    }
    m_activeFlow->setStoreNotice(QString());
}

void AppDelegate::unlockKeyring()
{
    // Reached from a locked read and from the choice to try again. If an answer or a session has
    // come meanwhile, there is nothing left to unlock.
    if (m_keyring == KeyringState::answered || UserSession::current())
        return;
    // In this state keyringDidNotAnswer does nothing, so the time spent typing a password is not
    // taken for a silent keyring.
    m_keyring = KeyringState::locked;
    AppLogger::log(QStringLiteral("The keyring is locked; its unlock prompt is asked for"), AppLogger::LIFECYCLE);
    // The prompt takes the person's typing: nothing of ours opens over it.
    m_statusItem->setEnabled(false);
    m_statusItem->setToolTip(keyringUnlockingToolTip);
    QPointer<AppDelegate> self(this);
    ApplicationControllerStorage::unlockStoredAccessToken([self](bool unlocked) {
        if (self)
            self->keyringUnlockDidEnd(unlocked);
    });
}

void AppDelegate::keyringUnlockDidEnd(bool unlocked)
{
    if (m_keyring != KeyringState::locked)
        return;
    m_statusItem->setEnabled(true);
    m_statusItem->setToolTip(QString());
    QPointer<AppDelegate> self(this);
    if (unlocked) {
        // Back to waiting, so the second read is handled like the first: it ends in
        // storedTokenDidLoad, or in another prompt if the keyring was locked again.
        m_keyring = KeyringState::waiting;
        ApplicationControllerStorage::loadStoredAccessToken(
            [self](const ApplicationControllerStorage::StoredTokenRead &read) {
                if (!self)
                    return;
                if (read.locked)
                    self->unlockKeyring(); // locked again meanwhile
                else
                    self->storedTokenDidLoad(read.token);
            });
        return;
    }
    // Kept apart from locked because both choices test for it: trying again moves on to locked and
    // logging in anyway to silent, so a second use of either does nothing.
    m_keyring = KeyringState::lockedRefused;
    KeyringLockedChoices choices;
    choices.tryAgain = [self] {
        if (self && self->m_keyring == KeyringState::lockedRefused)
            self->unlockKeyring();
    };
    choices.logInAnyway = [self] {
        if (self)
            self->logInWithLockedKeyring();
    };
    // The timer leaves a locked keyring alone, so there may be no flow yet. After a repeated
    // refusal the flow of the first one is used again.
    if (!m_activeFlow)
        setActiveFlow(m_makers.signedOut(*this));
    m_activeFlow->showKeyringLocked(keyringLockedNotice, choices);
    startActiveFlow();
}

// Taking the silent state also makes switchToSignedInFlow record the next sign-in as made by hand,
// so a token read later cannot replace it.
void AppDelegate::logInWithLockedKeyring()
{
    if (m_keyring != KeyringState::lockedRefused)
        return;
    // As with a keyring that does not answer: a sign-in lasts this run.
    m_keyring = KeyringState::silent;
    AppLogger::log(QStringLiteral("The keyring stays locked; a new sign-in is kept in memory for this run"),
                   AppLogger::LIFECYCLE);
    ApplicationControllerStorage::keepTokensInMemoryOnly();
    if (m_activeFlow)
        m_activeFlow->setStoreNotice(keyringLockedSignInNotice);
}

void AppDelegate::keyringDidNotAnswer()
{
    // The timer fires in any case. Answered, locked and refused keyrings are left alone; only a
    // read still without an answer is given up.
    if (m_keyring != KeyringState::waiting)
        return;
    m_keyring = KeyringState::silent;
    AppLogger::log(QStringLiteral("The keyring did not answer within ") + QString::number(keyringWait) +
                       QStringLiteral(" s; a new sign-in is kept in memory for this run"),
                   AppLogger::LIFECYCLE);
    ApplicationControllerStorage::keepTokensInMemoryOnly();
    // m_keyring is already silent here, so the flow opens with the matching notice at once.
    if (!m_activeFlow)
        openSignedOutFlowWhileWaiting();
    // Needed for a flow that a click opened earlier and that still has the waiting notice; for one
    // opened just above it sets the same text again.
    if (m_activeFlow)
        m_activeFlow->setStoreNotice(keyringSilentNotice);
}

// Called by a click on the status item and by the timer. Whichever comes first opens the flow, and
// the other finds m_activeFlow set.
void AppDelegate::openSignedOutFlowWhileWaiting()
{
    if (m_activeFlow)
        return;
    setActiveFlow(m_makers.signedOut(*this));
    // Given before the start, so the sign-in comes up with its explanation in place.
    m_activeFlow->setStoreNotice(m_keyring == KeyringState::waiting ? keyringWaitingNotice : keyringSilentNotice);
    startActiveFlow();
}

// Without start the flow is only made active, and the caller leaves it to something else to open
// it.
void AppDelegate::switchToSignedInFlow(bool start)
{
    // The previous flow may be the caller: it stays alive until this returns.
    const auto previous = m_activeFlow;
    // The keyring has not answered yet, so this sign-in did not come from it. storedTokenDidLoad
    // reads the flag when the answer arrives after all.
    if (m_keyring == KeyringState::waiting || m_keyring == KeyringState::silent)
        m_signedInBeforeKeyring = true;
    setActiveFlow(m_makers.signedIn(*this));
    if (start)
        startActiveFlow();
}

void AppDelegate::switchToSignedOutFlow()
{
    // Keeps the outgoing flow alive until this returns, as it may be the caller, and tells a
    // sign-out from the first start, when it is null.
    const auto previous = m_activeFlow;
    setActiveFlow(m_makers.signedOut(*this));
    // The person clicked the status item while the sign-out kept it
    // disabled: the sign-in opens now, as the click asked, not a second
    // later, when a second click would close it again.
    if (m_statusItem->takeClickWhileDisabled()) {
        AppLogger::log(QStringLiteral("A click while the sign-out kept the status item disabled starts the signed-out flow"),
                       AppLogger::EVENTS);
        startActiveFlow();
        return;
    }
    // The start below shows the sign-in by itself; a click as it comes up
    // is the person asking for it, not closing it.
    if (previous)
        m_activeFlow->followSignOut();
    QPointer<AppDelegate> self(this);
    // Only the start is delayed: the flow is already active and can receive routes and notices
    // before it.
    MainQueue::asyncAfter(signedOutFlowStartDelay, [self] {
        if (self)
            self->startActiveFlow();
    });
}

// The notice goes to the new flow, so the switch comes first. After a remembered click that flow
// has already been started, otherwise its start is still to come; showSignOutNotice has to work in
// both orders.
void AppDelegate::switchToSignedOutFlowWithNotice(const SignOutNotice &notice)
{
    switchToSignedOutFlow();
    if (m_activeFlow)
        m_activeFlow->showSignOutNotice(notice);
}

void AppDelegate::startActiveFlow()
{
    if (const auto flow = m_activeFlow)
        flow->start();
}

// Does not start the flow; that is left to the callers, at once or after a delay. A held route
// therefore reaches the flow before its start. It is taken out of m_pendingRoute before it runs,
// so a further switch of flow cannot run it twice.
void AppDelegate::setActiveFlow(std::shared_ptr<AppFlow> flow)
{
    m_activeFlow = flow;
    m_appUpdater->setActiveFlow(std::move(flow));
    // A route that came while the stored session was still being read.
    if (m_activeFlow)
        if (const std::optional<AppRoute> route = std::exchange(m_pendingRoute, std::nullopt))
            m_activeFlow->performRoute(*route);
}

// --- updates and alerts ------------------------------------------------------------

void AppDelegate::checkForUpdates()
{
    const QString version = Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    // A version that is one whole number above 99 marks a prototype: "100" gets the alert, "99"
    // goes on to the updater. A version that yields no number goes on as well.
    if (const auto number = strictDecimalInteger(version); number && *number > 99) {
        showModalAlert(QStringLiteral("Update not supported"),
                       QStringLiteral("This is prototype version, for updates use release or staging version from website"));
        return;
    }
    m_appUpdater->checkForUpdates();
}

bool AppDelegate::showModalAlert(const QString &title, const QString &informativeText)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = title;
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("OK")};
    return Alerts::runModal(alert) == 0;
}

void AppDelegate::tellAboutMissingStatusArea()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    const QString key(DefaultsKey::statusAreaMissingNoticeShownKey);
    // Told once per set of stored preferences, not at every start without a status area.
    if (defaults.boolean(key))
        return;
    // Written and synchronized before the notice is shown, so a quit during the delay does not
    // bring it up again at the next start.
    defaults.set(key, true);
    defaults.synchronize();
    // After the window has opened, so the notice has something to explain.
    QPointer<AppDelegate> self(this);
    // Half a second more than the delay before a signed-out flow starts, which puts the notice
    // after the window.
    MainQueue::asyncAfter(signedOutFlowStartDelay + 0.5, [self] {
        if (self)
            self->showMissingStatusAreaNotice(int(shortcutsWaitSeconds / trayPollSeconds));
    });
}

void AppDelegate::showMissingStatusAreaNotice(int pollsLeft)
{
    // The notice says how the shortcuts work here: once the desktop has
    // answered whether it holds them (a bounded wait).
    const DesktopShortcuts shortcuts = HotKeyCenter::current().desktopShortcuts();
    // Asks again only while the desktop is still binding. Any other state, or no polls left, goes
    // on with the shortcuts as they stand, so the notice appears in either case.
    if (shortcuts.state == DesktopShortcuts::State::binding && pollsLeft > 0) {
        QPointer<AppDelegate> self(this);
        MainQueue::asyncAfter(trayPollSeconds, [self, pollsLeft] {
            if (self)
                self->showMissingStatusAreaNotice(pollsLeft - 1);
        });
        return;
    }
    // The variable names the running desktop environment; where it is not set, body() gets an
    // empty text.
    StatusAreaNotice::show(StatusAreaNotice::body(shortcuts, qEnvironmentVariable("XDG_CURRENT_DESKTOP")),
                           UserNotifications::shared());
}

} // namespace vtt

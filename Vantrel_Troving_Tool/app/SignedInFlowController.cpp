#include "app/SignedInFlowController.h"

#include <QDir>
#include <QDateTime>
#include <QMenu>

#include "analytics/VantrelAnalytics.h"
#include "app/NotAvailableNotice.h"
#include "app/SignedInPresenter.h"
#include "app/SignedOutFlowController.h"
#include "app/TrovRepositoryStore.h"
#include "app/VantrelURLOpener.h"
#include "capture/HotKey.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovImageOpening.h"
#include "export/ImageActions.h"
#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/RouteCommands.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "platform/Workspace.h"
#include "rendering/FormatSettingsStorage.h"
#include "store/TrovRemoteDataSource.h"

namespace vtt {

namespace {

const QString kStatusImage = QStringLiteral("StatusBarButtonImage2");
const QString kStatusNotificationImage = QStringLiteral("status_bar_button_notification");
// The preferences tab of the image-export pane.
constexpr int kImageExportPreferencesTab = 2;

QString localized(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

// Runs the block with the flow while it exists.
template <typename Block>
std::function<void()> whileAlive(const std::weak_ptr<SignedInFlowController> &weak, Block block)
{
    return [weak, block = std::move(block)] {
        if (const auto flow = weak.lock())
            block(*flow);
    };
}

// The same for a block that takes one argument.
template <typename Arg, typename Block>
std::function<void(Arg)> whileAliveWith(const std::weak_ptr<SignedInFlowController> &weak, Block block)
{
    return [weak, block = std::move(block)](Arg arg) {
        if (const auto flow = weak.lock())
            block(*flow, arg);
    };
}

// Ten numbered display formulas of the kinds the renderer sees most: every
// part of the page (fractions, big operators, arrays, matrices) is loaded
// and laid out once before the first real item arrives.
QString warmUpText()
{
    static const char *const formulas[] = {
        R"(\frac{a+b}{c-d}=\sqrt{\frac{x^{2}+y^{2}}{2}})",
        R"(\sum_{n=1}^{\infty}\frac{1}{n^{2}}=\frac{\pi^{2}}{6})",
        R"(\int_{0}^{\infty}e^{-x^{2}}\,dx=\frac{\sqrt{\pi}}{2})",
        R"(\prod_{k=1}^{n}\left(1+\frac{1}{k}\right)=n+1)",
        R"(\left[\begin{array}{ccc}1&2&3\\4&5&6\\7&8&9\end{array}\right])",
        R"(\begin{pmatrix}\cos\theta&-\sin\theta\\\sin\theta&\cos\theta\end{pmatrix})",
        R"(f(x)=\left\{\begin{array}{ll}x^{2}&x\geq0\\-x&x<0\end{array}\right.)",
        R"(\oint_{C}\vec{F}\cdot d\vec{r}=\iint_{S}(\nabla\times\vec{F})\cdot d\vec{S})",
        R"(\begin{vmatrix}a&b\\c&d\end{vmatrix}=ad-bc)",
        R"(\lim_{x\to0}\frac{\sin x}{x}=1,\quad\binom{n}{k}=\frac{n!}{k!(n-k)!})",
    };
    QString text;
    int index = 0;
    for (const char *formula : formulas) {
        text += QStringLiteral("$%1 .$\n$$\n").arg(index++) + QString::fromLatin1(formula) + QStringLiteral("\n$$\n");
    }
    return text;
}

} // namespace

// --- construction -----------------------------------------------------------

std::shared_ptr<SignedInFlowController> SignedInFlowController::make(AppFlowHost &host)
{
    return make(host, Collaborators{});
}

std::shared_ptr<SignedInFlowController> SignedInFlowController::make(AppFlowHost &host, Collaborators collaborators)
{
    auto flow = std::make_shared<SignedInFlowController>(host, std::move(collaborators));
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
    if (!m_hooks.deliverNotification) {
        m_hooks.deliverNotification = [](const QString &title, const QString &subtitle,
                                         const std::optional<QString> &text) {
            UserNotifications::shared()->deliver(UserNotifications::compose(title, subtitle, text));
        };
    }
}

void SignedInFlowController::setUp()
{
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    installHotKeys(false);
    setupStatusMenu();
    m_output->setContainerViewDelegate(std::static_pointer_cast<ContainerViewNavigationActionDelegate>(shared_from_this()));
    m_output->setResultViewDelegate(std::static_pointer_cast<TrovResultViewActionDelegate>(shared_from_this()));
    m_output->setPresenterDelegate(std::static_pointer_cast<SignedInPresenterDelegate>(shared_from_this()));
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
    m_errorHandler->router = std::static_pointer_cast<ErrorFlowOutput>(shared_from_this());
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setResultWindowShown([weak] {
            const auto flow = weak.lock();
            return flow && flow->m_output->isPopoverShown();
        });
    wireDataProvider();
    m_store->setErrorHandler(m_errorHandler);
    m_store->requestSyncSoon();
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
    NotificationCenter::defaultCenter().removeObserver(m_newTrovsObservation);
    // In this order: the hot keys, synchronisation, the exports, the windows.
    removeHotKeys();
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
    if (!(m_output->isDetachedState() && ApplicationController::alwaysOnTopInDetachedState()))
        m_output->setStateDependentWindowLevel();
}

void SignedInFlowController::handleURL(const QUrl &) {}

// --- hot keys -----------------------------------------------------------------

namespace {
// Whether the hot key is installed but its grab was refused.
bool isRefused(const std::unique_ptr<HotKey> &hotKey)
{
    if (!hotKey)
        return false;
    const HotKeysController::HotKeyBox *box = HotKeysController::boxForHotKey(*hotKey);
    return !box || !box->carbonEventHotKey;
}
} // namespace

namespace {

// A route as the desktop's shortcut service lists it.
DesktopShortcut desktopShortcut(AppRoute route)
{
    return {RouteCommands::routeName(route), RouteCommands::title(route)};
}

} // namespace

void SignedInFlowController::installHotKey(std::unique_ptr<HotKey> &field, const char *enableKey,
                                           const StoredHotKey &combination, void (*store)(const StoredHotKey &),
                                           void (SignedInFlowController::*action)(), bool rebuildMenu,
                                           const DesktopShortcut &shortcut)
{
    if (ApplicationController::userDefaults().boolean(QString::fromLatin1(enableKey))) {
        const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
        // The previous hot key goes first, so the combination is grabbed once.
        field.reset();
        field = std::make_unique<HotKey>(KeyCombo(combination.carbonKeyCode, combination.carbonModifiers), shortcut);
        field->keyDownHandler = [weak, action] {
            if (const auto flow = weak.lock())
                flow->performHotKeyAction(action);
        };
        if (isRefused(field))
            scheduleRefusedHotKeyRetry();
    } else {
        field.reset();
    }
    store(combination);
    if (rebuildMenu)
        setupStatusMenu();
}

void SignedInFlowController::scheduleRefusedHotKeyRetry()
{
    if (m_hotKeyRetryPending || m_hotKeyRetries >= hotKeyRetryCount)
        return;
    m_hotKeyRetryPending = true;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    MainQueue::asyncAfter(hotKeyRetryDelay, [weak] {
        if (const auto flow = weak.lock())
            flow->retryRefusedHotKeys();
    });
}

void SignedInFlowController::retryRefusedHotKeys()
{
    m_hotKeyRetryPending = false;
    ++m_hotKeyRetries;
    // Only the hot keys still installed and refused; those signed out or
    // switched off since are not brought back.
    if (isRefused(m_getLatexHotKey))
        installGetLatexHotKey(ApplicationController::getLatexHotKey(), false);
    if (isRefused(m_latexEditorHotKey))
        installLatexEditorHotKey(ApplicationController::latexEditorHotKey(), false);
    if (isRefused(m_markdownEditorHotKey))
        installMarkdownEditorHotKey(ApplicationController::textEditorHotKey(), false);
    if (isRefused(m_openAppHotKey))
        installOpenAppHotKey(ApplicationController::openAppHotKey(), false);
}

void SignedInFlowController::installGetLatexHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(m_getLatexHotKey, "getLatexShortcutEnabledKey", combination, &ApplicationController::setGetLatexHotKey,
                  &SignedInFlowController::takeScreenshot, rebuildMenu,
                  desktopShortcut(AppRoute::capture));
}

void SignedInFlowController::installLatexEditorHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(m_latexEditorHotKey, "latexEditorShortcutEnabledKey", combination,
                  &ApplicationController::setLatexEditorHotKey, &SignedInFlowController::directToLatexEditorRoute,
                  rebuildMenu, desktopShortcut(AppRoute::latexEditor));
}

void SignedInFlowController::installMarkdownEditorHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(m_markdownEditorHotKey, "markdownEditorShortcutEnabledKey", combination,
                  &ApplicationController::setTextEditorHotKey, &SignedInFlowController::directToMarkdownEditorRoute,
                  rebuildMenu, desktopShortcut(AppRoute::markdownEditor));
}

void SignedInFlowController::installOpenAppHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(m_openAppHotKey, "openAppShortcutEnabledKey", combination, &ApplicationController::setOpenAppHotKey,
                  &SignedInFlowController::handleOpenAppHotKey, rebuildMenu,
                  desktopShortcut(AppRoute::openApp));
}

void SignedInFlowController::installHotKeys(bool rebuildMenu)
{
    installGetLatexHotKey(ApplicationController::getLatexHotKey(), false);
    installLatexEditorHotKey(ApplicationController::latexEditorHotKey(), false);
    installMarkdownEditorHotKey(ApplicationController::textEditorHotKey(), false);
    installOpenAppHotKey(ApplicationController::openAppHotKey(), false);
    if (rebuildMenu)
        setupStatusMenu();
}

void SignedInFlowController::removeHotKeys()
{
    m_getLatexHotKey.reset();
    m_latexEditorHotKey.reset();
    m_markdownEditorHotKey.reset();
    m_reloadHotKey.reset();
    m_openAppHotKey.reset();
}

void SignedInFlowController::performHotKeyAction(void (SignedInFlowController::*action)())
{
    if (!m_areHotKeysEnabled)
        return;
    AppLogger::log(QStringLiteral("Pressed at ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                   AppLogger::EVENTS);
    (this->*action)();
}

void SignedInFlowController::performRoute(AppRoute route)
{
    switch (route) {
    case AppRoute::capture:
        performHotKeyAction(&SignedInFlowController::takeScreenshot);
        break;
    case AppRoute::latexEditor:
        performHotKeyAction(&SignedInFlowController::directToLatexEditorRoute);
        break;
    case AppRoute::markdownEditor:
        performHotKeyAction(&SignedInFlowController::directToMarkdownEditorRoute);
        break;
    case AppRoute::openApp:
        performHotKeyAction(&SignedInFlowController::handleOpenAppHotKey);
        break;
    }
}

void SignedInFlowController::handleOpenAppHotKey()
{
    statusButtonClicked();
}

// --- status menu ----------------------------------------------------------------

QString SignedInFlowController::logoutTitle(const QString &text, const std::optional<QString> &email)
{
    if (!email)
        return text;
    if (email->size() <= kMenuEmailLength)
        return text + *email;
    return text + email->left(kMenuEmailLength) + QStringLiteral("...");
}

void SignedInFlowController::setupStatusMenu()
{
    StatusItem &statusItem = m_host.statusItem();
    statusItem.setImageName(kStatusImage);

    auto menu = std::make_unique<QMenu>();
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    auto add = [&](const char *key, std::function<void(SignedInFlowController &)> action, const QString &title = {}) {
        QAction *item = menu->addAction(title.isEmpty() ? localized(key) : title);
        item->setObjectName(QString::fromLatin1(key));
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, item, [weak, action] {
            if (const auto flow = weak.lock())
                action(*flow);
        });
        return item;
    };
    menu->addSeparator();
    add("menu.statusbar.preferences.title", [](auto &flow) { flow.directToShowPreferencesRoute(); });
    add("menu.statusbar.support.title", [](auto &flow) { flow.directToShowContactSupportWindowRoute(); });
    add("menu.statusbar.userGuide.title", [](auto &flow) { flow.directToOpenUserGuideWebPageRoute(); });
    add("menu.statusbar.account.title", [](auto &flow) { flow.directToOpenAccountWebPageRoute(); });
    menu->addSeparator();
    add("menu.statusbar.about.title", [](auto &flow) { flow.directToShowAboutWindowRoute(); });
    add("menu.statusbar.checkupdates.title", [](auto &flow) {
        // A user-initiated check of the update feed.
        if (flow.m_hooks.checkForUpdates)
            flow.m_hooks.checkForUpdates();
    });
    add("menu.statusbar.restart.title", [](auto &flow) { flow.onRestartApp(); });
    const auto session = UserSession::current();
    add("menu.statusbar.logout.title", [](auto &flow) { flow.directToLogoutRoute(); },
        logoutTitle(localized("menu.statusbar.logout.title"),
                    session ? std::optional(session->credentials().email) : std::nullopt));
    QAction *exit = add("menu.statusbar.exit.title", [](auto &flow) { flow.m_hooks.quit(); });
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    m_mainMenu = std::move(menu);

    statusItem.setAction([weak] {
        if (const auto flow = weak.lock())
            flow->statusButtonClicked();
    });
}

void SignedInFlowController::updateStatusItemWithNotification(const Notification &notification)
{
    if (!ApplicationController::userDefaults().boolean(QString(DefaultsKey::firstTrovsSycningDoneKey)))
        return;
    const QVariant newTrovs = notification.userInfo.value(QStringLiteral("newTrovs"));
    if (!newTrovs.isValid() || newTrovs.toList().isEmpty())
        return;
    if (m_output->isPopoverShown())
        return;
    m_host.statusItem().setImageName(kStatusNotificationImage);
}

void SignedInFlowController::presenterWillShowPopover()
{
    m_host.statusItem().setImageName(kStatusImage);
}

void SignedInFlowController::statusButtonClicked()
{
    AppLogger::log(QStringLiteral("Button clicked"), AppLogger::LIFECYCLE);
    if (m_output->isPopoverShown())
        hideResultWindow();
    else
        m_output->showPopoverForCurrentState();
}

void SignedInFlowController::reportPendingCopy()
{
    VantrelAnalytics::shared()->trackPendingCopyToClipboard();
}

void SignedInFlowController::hideResultWindow()
{
    m_output->hidePopoverAndAnchor();
    reportPendingCopy();
}

void SignedInFlowController::directToCloseResultWindowRoute()
{
    hideResultWindow();
}

// --- routes -----------------------------------------------------------------------

void SignedInFlowController::takeScreenshot()
{
    if (ApplicationController::hideWindowOnScreenCapture())
        hideResultWindow();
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
    if (m_trovDataProvider->isActiveAction())
        return;
    m_output->showPopover(latex ? TrovNavigationState::editorLatex(std::nullopt)
                                : TrovNavigationState::editorMarkdown(std::nullopt),
                          true);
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
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += page;
    }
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
    m_hooks.restartApp();
}

// --- actions from the windows -------------------------------------------------------

namespace {

// The crash report's record of what the user did last: the time of every
// request, and the request itself under `key` when it is named.
void noteUserAction(const std::optional<QString> &value, const QString &key = QStringLiteral("user_action"))
{
    CrashReporter::setCustomValue(QStringLiteral("user_action_time"),
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    if (value)
        CrashReporter::setCustomValue(key, *value);
}

// The value recorded for a request, or none for the requests that are not
// recorded ("open_trov: " and the like take the item's id).
std::optional<QString> userActionValue(const NavigationAction &action)
{
    using Case = NavigationAction::Case;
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
    default: return std::nullopt;
    }
}

// Pages of the maker's web application that a window hands over: only
// web addresses leave the application this way.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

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

void SignedInFlowController::startUsageRefresh()
{
    if (const auto session = UserSession::current())
        session->startUserInfoRefresh(10, 60.0);
}

void SignedInFlowController::openUpgradePage()
{
    hideResultWindow();
    startUsageRefresh();
    VantrelAnalytics::shared()->trackUpgradePromptAction(false);
    VantrelURLOpener::openWithExpectedEmail(AppSettings::selectedString(QStringLiteral("UpgradeAccountURL")));
}

void SignedInFlowController::handleNavigationAction(const NavigationAction &action)
{
    using Case = NavigationAction::Case;
    AppLogger::log(QStringLiteral("Choose action ") + action.description(), AppLogger::NAVIGATION);
    noteUserAction(userActionValue(action),
                   action.kind() == Case::deleteTrov ? QStringLiteral("user_action_trov_list")
                                                     : QStringLiteral("user_action"));
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    const auto showState = [this](const TrovNavigationState &state) {
        m_output->showPopover(state, true);
        restartEventMonitorForState();
    };
    switch (action.kind()) {
    case Case::openCanvas:
        if (m_eventMonitor)
            m_eventMonitor->stop();
        m_output->showCanvas();
        return;
    case Case::recognizeCanvas:
        if (action.stack())
            m_trovDataProvider->recognizeDrawing(*action.stack());
        return;
    case Case::popOutCanvas:
        m_output->popOutCanvas();
        return;
    case Case::create: {
        const Trov trov = *action.trov();
        if (trov.type() == TrovType::empty)
            return;
        m_store->createTrov(trov, std::nullopt, whileAlive(weak, [trov](SignedInFlowController &flow) {
                                flow.openTrovAtHistoryPosition(trov);
                            }));
        return;
    }
    case Case::openSearchList:
        showState(TrovNavigationState::searchList(action.query()));
        return;
    case Case::openTrov:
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
        if (!isWebAddress(action.url())) {
            AppLogger::log(QStringLiteral("not a web page, not opened: ") + action.url().scheme(), AppLogger::NAVIGATION);
            return;
        }
        const auto session = UserSession::current();
        Workspace::openUrl(settingExpectedEmail(
            action.url(), session ? std::optional<QString>(session->credentials().email) : std::nullopt));
        return;
    }
    case Case::openFolder: {
        hideResultWindow();
        const QUrl &url = action.url();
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
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setCurrentTrov(trov);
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
    hideResultWindow();
    m_hooks.chooseImages(whileAliveWith<std::optional<QList<QImage>>>(
        weak_from_this(), [](SignedInFlowController &flow, const std::optional<QList<QImage>> &images) {
            flow.recognizeChosenImages(images);
        }));
}

void SignedInFlowController::recognizeChosenImages(const std::optional<QList<QImage>> &images)
{
    if (!images || images->isEmpty())
        return;
    if (images->size() == 1) {
        m_trovDataProvider->recognize(images->first(), TrovTimeline());
        return;
    }
    m_trovDataProvider->recognizeBatch(std::make_shared<QList<QImage>>(*images));
    m_output->showPopover(TrovNavigationState::list(), true);
    restartEventMonitorForState();
}

void SignedInFlowController::resumeEventMonitor(bool isFullscreenSpaceActive)
{
    if (isFullscreenSpaceActive && m_eventMonitor)
        m_eventMonitor->start();
}

void SignedInFlowController::handleResultAction(const TrovResultAction &action)
{
    using Case = TrovResultAction::Case;
    if (action.isRefused()) {
        AppLogger::log(QStringLiteral("dropped a refused result action"), AppLogger::RESULT);
        return;
    }
    const auto noteTrovAction = [](const QString &value) {
        CrashReporter::setCustomValue(QStringLiteral("user_action_trov"), value);
    };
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
        const TrovOutputFormatV2 exported = *format;
        m_trovExportCoordinator->exportTrov(
            exported, *trov,
            [weak, exported](const std::optional<QByteArray> &, TrovExportType, const std::optional<ApiError> &error) {
                if (const auto flow = weak.lock())
                    flow->showExportError(error, exported);
            });
        return;
    }
    case Case::openOrigin:
        noteTrovAction(QStringLiteral("open_origin - ") + trov->id);
        m_store->loadOriginImage(*trov, [](const Trov &loaded) {
            writeOriginImageAndOpen(loaded, QDir(cachesDirectoryURL()).filePath(originImageFileName));
        });
        return;
    case Case::openRendered:
        noteTrovAction(QStringLiteral("open_rendered - ") + trov->id);
        renderTrovImageAndOpen(*trov, *m_trovDataProvider);
        return;
    case Case::openURL:
        hideResultWindow();
        VantrelURLOpener::open(action.text());
        return;
    case Case::openTrovWebURL: {
        hideResultWindow();
        const auto session = UserSession::current();
        const std::optional<QString> email =
            session ? std::optional<QString>(session->credentials().email) : std::nullopt;
        VantrelURLOpener::open(settingExpectedEmail(action.url(), email).toString());
        return;
    }
    case Case::disableControls:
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
    default:
        // Every row with a window of its own is handled above.
        showNotAvailableYet(localized("notice.parts.result"));
        return;
    }
}

void SignedInFlowController::showAdjacentTrov(TrovResultAction::Case move, const Trov &trov)
{
    using Case = TrovResultAction::Case;
    const Direction direction =
        move == Case::historyBackward || move == Case::historyRewindBackward ? Direction::backward : Direction::forward;
    const bool toEnd = move == Case::historyRewindBackward || move == Case::historyRewindForward;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->adjacentTrov(trov, direction, toEnd, [weak](const Trov &neighbour, const HistoryPosition &position) {
        if (const auto flow = weak.lock())
            flow->showTrov(neighbour, position);
    });
}

void SignedInFlowController::showExportError(const std::optional<ApiError> &error, const TrovOutputFormatV2 &format)
{
    if (!error)
        return;
    // The service's own reason where it gave one (a failed conversion, a
    // refused request, a file that could not be written); otherwise the
    // network is the likely cause.
    QString message = QStringLiteral("Something went wrong. Please check your network connection and try again.");
    if (const auto *apiError = std::get_if<VantrelApiError>(&*error); apiError && apiError->message &&
                                                                    !apiError->message->trimmed().isEmpty())
        message = *apiError->message;
    m_output->showFailure(QStringLiteral("Error with ") + format.title() + QStringLiteral(" export!"), message,
                          std::nullopt, false);
}

// --- recognised items and processing state ----------------------------------------------

void SignedInFlowController::wireDataProvider()
{
    m_trovDataProvider->setErrorHandler(std::static_pointer_cast<ErrorHandling>(m_errorHandler));
    m_trovDataProvider->setOutput(std::static_pointer_cast<SignedInFlowOutput>(shared_from_this()));
    m_trovDataProvider->setDelegate(std::static_pointer_cast<TrovDataProviderDelegate>(shared_from_this()));
}

void SignedInFlowController::setStatusButtonEnabled(bool enabled)
{
    m_host.statusItem().setEnabled(enabled);
}

void SignedInFlowController::processingDidStart()
{
    AppLogger::log(QStringLiteral("processingDidStart"), AppLogger::LIFECYCLE);
    m_areHotKeysEnabled = false;
    setStatusButtonEnabled(false);
}

void SignedInFlowController::processingDidStop()
{
    AppLogger::log(QStringLiteral("processingDidStop"), AppLogger::LIFECYCLE);
    // A sign-out under way keeps the flow quiet.
    if (m_signOutState != SignOutState::none)
        return;
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
}

void SignedInFlowController::restoreInteraction()
{
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
    restartEventMonitorForState();
}

void SignedInFlowController::restartEventMonitorForState()
{
    m_output->restartEventMonitorForState(*this);
}

void SignedInFlowController::showPdfScreen(const TrovNavigationState &state)
{
    if (m_eventMonitor)
        m_eventMonitor->stop();
    m_output->showPopover(state, true);
    restartEventMonitorForState();
}

void SignedInFlowController::updateAccountCounters(const Trov &trov)
{
    const auto session = UserSession::current();
    if (!session)
        return;
    UserSession::Info info = session->userInfo().value_or(UserSession::Info{
        QString(), QString(), QString(), UserSession::Info::SubscriptionPlan::free, false, 0, 0, 0, 0, std::nullopt});
    info.remainingTrovs = trov.remainingTrovs;
    session->updateUserInfo(info);
}

void SignedInFlowController::didRecognizeTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                                              const TrovTimeline &timeline, RecognitionOperationTag tag)
{
    AppLogger::log(QStringLiteral("trov: ") + trov.id, AppLogger::RECOGNITION);
    CrashReporter::setCustomValue(QStringLiteral("event"), QStringLiteral("did_recognize_trov: ") + trov.id);
    updateAccountCounters(trov);
    const bool fromCanvas = tag == RecognitionOperationTag::canvas;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->createTrov(trov, drawing, [weak, trov, timeline, fromCanvas] {
        const auto flow = weak.lock();
        if (!flow)
            return;
        flow->m_store->historyPosition(trov, [weak, trov, timeline, fromCanvas](
                                                 const std::optional<HistoryPosition> &position) {
            const auto flow = weak.lock();
            if (!flow || !position)
                return;
            flow->showRecognizedTrov(trov, position, timeline, fromCanvas);
        });
    });
}

void SignedInFlowController::showRecognizedTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                                                const TrovTimeline &timeline, bool fromCanvas)
{
    if (m_signOutState != SignOutState::none)
        return;
    ApplicationController::setNewUnpresentedTrovsCount(0);
    const bool popUp = ApplicationController::popUpWindowOnNewResult();
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setCurrentTrov(trov);
    m_output->rememberPopoverFrame();
    m_output->showResult(trov, position, timeline, false);
    if (fromCanvas)
        m_output->closeDetachedCanvasWindow();
    if (popUp)
        m_output->presentPopover();
    if (m_output->isDetachedState())
        m_output->moveToOriginTopLeft();
    restartEventMonitorForState();
}

void SignedInFlowController::didRecognizeTrovBatch(const Trov &trov)
{
    AppLogger::log(QStringLiteral("trov: ") + trov.id, AppLogger::RECOGNITION);
    CrashReporter::setCustomValue(QStringLiteral("event"), QStringLiteral("did_recognize_batch_of_trovs: ") + trov.id);
    updateAccountCounters(trov);
    m_store->createTrov(trov, std::nullopt, [] {});
}

void SignedInFlowController::refreshShownTrov(const Trov &trov)
{
    // The result container of the window while it shows a result.
    const auto shownContainer = [](const std::weak_ptr<SignedInFlowController> &weak) -> ResultContainerInput * {
        const auto flow = weak.lock();
        if (!flow || flow->m_output->state().kind != PresenterState::Case::result)
            return nullptr;
        return flow->m_output->resultContainer();
    };
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    if (!trov.latex() && !trov.text() && !trov.renderedThumbnailImage()) {
        if (ResultContainerInput *container = shownContainer(weak))
            container->updateDataFormats(trov);
        return;
    }
    RendererTask task;
    task.trov = trov;
    task.dataFormats = currentFormatSettings().enabledDataFormats();
    task.type = TrovRenderer::RenderType::result;
    task.renderCompletion = TrovDataProvider::applyRenderedResultImage([weak, shownContainer](const Trov &rendered) {
        if (ResultContainerInput *container = shownContainer(weak))
            container->updateTrov(rendered);
    });
    task.formatsCompletion = TrovDataProvider::forwardRenderCompletion(
        [weak, shownContainer](const std::optional<QImage> &, const Trov &withFormats,
                               const std::optional<WebViewRenderingError> &) {
            if (ResultContainerInput *container = shownContainer(weak))
                container->updateDataFormats(withFormats);
        });
    m_trovDataProvider->renderQueue().highPriorityTasks.append(std::move(task));
    m_trovDataProvider->renderQueue().takeTask();
}

void SignedInFlowController::presenterPopoverLostFocus()
{
    // The same as a click elsewhere while the monitor watches for one.
    if (m_eventMonitor && m_eventMonitor->isRunning())
        handleOutsideClick();
}

void SignedInFlowController::handleOutsideClick()
{
    if (m_eventMonitor)
        m_eventMonitor->stop();
    m_output->closeResultWindow();
    reportPendingCopy();
}

void SignedInFlowController::scheduleWarmUpRender()
{
    MainQueue::asyncAfter(kWarmUpDelay,
                          whileAlive(weak_from_this(), [](SignedInFlowController &flow) { flow.warmUpRenderer(); }));
}

void SignedInFlowController::warmUpRenderer()
{
    if (m_signOutState != SignOutState::none)
        return;
    const auto trov = Trov::initFromContent(TrovContent{std::nullopt, warmUpText()});
    if (!trov.isSuccess())
        return;
    const QList<TrovOutputFormatV2> formats = currentFormatSettings().enabledDataFormats();
    AsyncRenderQueue &queue = m_trovDataProvider->renderQueue();
    for (int lane = 0; lane < 2; ++lane) {
        RendererTask task;
        task.trov = trov.value();
        task.dataFormats = formats;
        task.type = TrovRenderer::RenderType::result;
        task.renderCompletion = [](const std::optional<QImage> &, const Trov &,
                                   const std::optional<WebViewRenderingError> &) {};
        task.formatsCompletion = task.renderCompletion;
        queue.highPriorityTasks.append(std::move(task));
        queue.takeTask();
    }
}

// --- failures -------------------------------------------------------------------

void SignedInFlowController::showFailure(const QString &title, const QString &message,
                                         const std::optional<QString> &informativeText, bool showsCopiedImageAction,
                                         RecognitionOperationTag operation)
{
    if (operation == RecognitionOperationTag::canvas && m_output->showCanvasError(message))
        return;
    m_output->showFailure(title, message, informativeText, showsCopiedImageAction);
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
    m_hooks.deliverNotification(title, subtitle, informativeText);
}

void SignedInFlowController::showMaxLimitPaywall(const VantrelApiError &error)
{
    m_output->showPopover(TrovNavigationState::maxLimitPaywall(error), true);
    restartEventMonitorForState();
}

void SignedInFlowController::showRateLimitWarning(const VantrelApiError &error)
{
    m_output->showPopover(TrovNavigationState::rateLimitWarning(error), true);
    restartEventMonitorForState();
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
    }
    logout();
}

void SignedInFlowController::pauseSessionAndSync()
{
    if (const auto session = UserSession::current())
        session->invalidateTimers();
    m_store->pauseSync();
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
    pauseSessionAndSync();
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
    pauseSessionAndSync();
    quiet();
    // Kept alive until it has run.
    MainQueue::asyncAfter(kForcedLogoutDelay, [self = shared_from_this()] { self->completeLogout(); });
}

void SignedInFlowController::completeLogout()
{
    if (m_signOutState == SignOutState::clearing || m_signOutState == SignOutState::finished)
        return;
    m_signOutState = SignOutState::clearing;
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->cancelAllExports();
    if (m_pdfExportCoordinator)
        m_pdfExportCoordinator->cancelAll();
    if (const auto session = UserSession::current())
        session->storage().clear(*session);
    m_output->closeAuxiliaryWindows();
    hideResultWindow();
    m_errorHandler->router.reset();
    m_trovDataProvider->cancelAll();
    m_store->removeAllLocalData([self = shared_from_this()] { self->finishLogout(); });
}

void SignedInFlowController::finishLogout()
{
    if (m_signOutState == SignOutState::finished)
        return;
    m_signOutState = SignOutState::finished;
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
    // The remembered tab and formats were the account's: their stored keys
    // are gone, and the memory goes with them, so it is neither written back
    // at the next deactivation nor offered to the next user.
    ContainerTabsCarrier::shared() = ContainerTabsCarrier();
    // Releases this flow once the signed-out one is active.
    m_host.switchToSignedOutFlow();
}

} // namespace vtt

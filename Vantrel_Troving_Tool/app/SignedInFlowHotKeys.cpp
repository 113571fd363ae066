// SignedInFlowController: the hot keys and the routes they start.
#include "app/SignedInFlowController.h"

#include <QDateTime>
#include <array>

#include "app/SignedInFlowShared.h"
#include "capture/HotKey.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RouteCommands.h"
#include "platform/UserDefaults.h"

namespace vtt {

using namespace signedinflow;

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

void SignedInFlowController::installHotKey(const HotKeyRow &row, const StoredHotKey &combination, bool rebuildMenu)
{
    std::unique_ptr<HotKey> &field = this->*row.field;
    if (ApplicationController::userDefaults().boolean(QString::fromLatin1(row.enableKey))) {
        grabHotKey(field, combination, row.action, desktopShortcut(row.route));
        if (isRefused(field))
            scheduleRefusedHotKeyRetry();
    } else {
        field.reset();
    }
    row.store(combination);
    if (rebuildMenu)
        setupStatusMenu();
}

void SignedInFlowController::grabHotKey(std::unique_ptr<HotKey> &field, const StoredHotKey &combination,
                                        void (SignedInFlowController::*action)(), const DesktopShortcut &shortcut)
{
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // The previous hot key goes first, so the combination is grabbed once.
    field.reset();
    field = std::make_unique<HotKey>(KeyCombo(combination.carbonKeyCode, combination.carbonModifiers), shortcut);
    field->keyDownHandler = [weak, action] {
        if (const auto flow = weak.lock())
            flow->performHotKeyAction(action);
    };
}

void SignedInFlowController::scheduleRefusedHotKeyRetry()
{
    if (m_hotKeyRetryPending)
        return;
    m_hotKeyRetryPending = true;
    // First a few quick tries (an instance ended at this start lets go
    // soon), then one every few seconds for as long as a grab is refused.
    const double delay = m_hotKeyRetries < hotKeyRetryCount ? hotKeyRetryDelay : hotKeyRefusedRetryInterval;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    MainQueue::asyncAfter(delay, [weak] {
        if (const auto flow = weak.lock()) {
            flow->m_hotKeyRetryPending = false;
            ++flow->m_hotKeyRetries;
            flow->retryRefusedHotKeys();
        }
    });
}

const std::array<SignedInFlowController::HotKeyRow, 4> &SignedInFlowController::hotKeyRows()
{
    static const std::array<HotKeyRow, 4> rows{{
        {&SignedInFlowController::m_getLatexHotKey, "getLatexShortcutEnabledKey", &ApplicationController::getLatexHotKey,
         &ApplicationController::setGetLatexHotKey, &SignedInFlowController::takeScreenshot, AppRoute::capture},
        {&SignedInFlowController::m_latexEditorHotKey, "latexEditorShortcutEnabledKey",
         &ApplicationController::latexEditorHotKey, &ApplicationController::setLatexEditorHotKey,
         &SignedInFlowController::directToLatexEditorRoute, AppRoute::latexEditor},
        {&SignedInFlowController::m_markdownEditorHotKey, "markdownEditorShortcutEnabledKey",
         &ApplicationController::textEditorHotKey, &ApplicationController::setTextEditorHotKey,
         &SignedInFlowController::directToMarkdownEditorRoute, AppRoute::markdownEditor},
        {&SignedInFlowController::m_openAppHotKey, "openAppShortcutEnabledKey", &ApplicationController::openAppHotKey,
         &ApplicationController::setOpenAppHotKey, &SignedInFlowController::handleOpenAppHotKey, AppRoute::openApp},
    }};
    return rows;
}

void SignedInFlowController::retryRefusedHotKeys()
{
    // Only the hot keys still installed and refused; those signed out or
    // switched off since are not brought back, and the one being recorded
    // waits until its recording ends. Nothing is stored: the combinations
    // are the stored ones.
    bool refused = false;
    bool regained = false;
    for (const HotKeyRow &row : hotKeyRows()) {
        std::unique_ptr<HotKey> &field = this->*row.field;
        if (!isRefused(field) || !ApplicationController::userDefaults().boolean(QString::fromLatin1(row.enableKey)))
            continue;
        if (m_shortcutBeingRecorded != QLatin1String(row.enableKey))
            grabHotKey(field, row.stored(), row.action, desktopShortcut(row.route));
        refused = refused || isRefused(field);
        regained = regained || !isRefused(field);
    }
    if (refused)
        scheduleRefusedHotKeyRetry();
    // The General pane stops saying the key does nothing.
    if (regained)
        NotificationCenter::defaultCenter().post(HotKeyInstalling::didRegainRefusedHotKeyNotification);
}

void SignedInFlowController::setShortcutBeingRecorded(const QString &enableKey)
{
    m_shortcutBeingRecorded = enableKey;
}

void SignedInFlowController::installGetLatexHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(hotKeyRows()[0], combination, rebuildMenu);
}

void SignedInFlowController::installLatexEditorHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(hotKeyRows()[1], combination, rebuildMenu);
}

void SignedInFlowController::installMarkdownEditorHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(hotKeyRows()[2], combination, rebuildMenu);
}

void SignedInFlowController::installOpenAppHotKey(const StoredHotKey &combination, bool rebuildMenu)
{
    installHotKey(hotKeyRows()[3], combination, rebuildMenu);
}

void SignedInFlowController::installHotKeys(bool rebuildMenu)
{
    for (const HotKeyRow &row : hotKeyRows())
        installHotKey(row, row.stored(), false);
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
    // The application's ordinary window is brought to the front, never
    // closed by the route: that is its close button's job.
    if (m_output->showsPopoverAsWindow()) {
        if (m_output->isPopoverShown())
            m_output->presentPopover();
        else
            m_output->showPopoverForCurrentState();
        return;
    }
    statusButtonClicked();
}

} // namespace vtt

// SignedInFlowController: the hot keys and the routes they start.
#include "app/SignedInFlowController.h"

#include <QDateTime>

#include "app/SignedInFlowShared.h"
#include "capture/HotKey.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "platform/MainQueue.h"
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

// SignedInFlowController: the status item and its menu.
#include "app/SignedInFlowController.h"

#include <QMenu>

#include "analytics/VantrelAnalytics.h"
#include "app/SignedInFlowShared.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/UserSession.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"

namespace vtt {

using namespace signedinflow;

namespace {

// The image for the resting state. It is set when the menu is built and put back each time the
// popover is about to show.
const QString kStatusImage = QStringLiteral("StatusBarButtonImage2");
// Stays on the status item from the arrival of new items until the popover is next about to show.
const QString kStatusNotificationImage = QStringLiteral("status_bar_button_notification");

} // namespace

// --- status menu ----------------------------------------------------------------

QString SignedInFlowController::logoutTitle(const QString &text, const std::optional<QString> &email)
{
    // Without an email the title is the bare text. The limit below counts only the address, not
    // the text in front of it.
    if (!email)
        return text;
    if (email->size() <= kMenuEmailLength)
        return text + *email;
    // The dots come on top of the limit, so a shortened address takes kMenuEmailLength plus three
    // characters. An address of exactly kMenuEmailLength is shown whole.
    return text + email->left(kMenuEmailLength) + QStringLiteral("...");
}

void SignedInFlowController::setupStatusMenu()
{
    StatusItem &statusItem = m_host.statusItem();
    statusItem.setImageName(kStatusImage);

    auto menu = std::make_unique<QMenu>();
    // The controller keeps the menu, so a strong pointer captured in the menu's actions would form
    // a cycle. A shared_ptr must already own the controller when this runs, or the weak pointer is
    // empty and every item does nothing.
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // The key serves twice, as the lookup for the title and as the action's object name. A title
    // passed in replaces only the visible text.
    auto add = [&](const char *key, std::function<void(SignedInFlowController &)> action, const QString &title = {}) {
        QAction *item = menu->addAction(title.isEmpty() ? localized(key) : title);
        item->setObjectName(QString::fromLatin1(key));
        item->setEnabled(true);
        // The action is also the context object, so the connection ends when the menu deletes it.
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
    // The email is read once, here. A later change of session does not alter the title until the
    // menu is built again.
    const auto session = UserSession::current();
    add("menu.statusbar.logout.title", [](auto &flow) { flow.directToLogoutRoute(); },
        logoutTitle(localized("menu.statusbar.logout.title"),
                    session ? std::optional(session->credentials().email) : std::nullopt));
    QAction *exit = add("menu.statusbar.exit.title", [](auto &flow) { flow.quitApplication(); });
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Replaced before m_mainMenu, so on a repeated call the old shortcut goes while the menu
    // owning its action is still held.
    m_quitShortcut = std::make_unique<ApplicationShortcut>(exit);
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
    // A missing key, a value that is not a list and an empty list all leave the image as it is.
    const QVariant newTrovs = notification.userInfo.value(QStringLiteral("newTrovs"));
    if (!newTrovs.isValid() || newTrovs.toList().isEmpty())
        return;
    // Only the next opening of the popover puts the normal image back, so a notification image set
    // while it is open would outlast the user's look at it.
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

void SignedInFlowController::presenterPopoverCancelled()
{
    // Escape: closed as a click on the status button closes it.
    if (m_output->isPopoverShown())
        hideResultWindow();
}

void SignedInFlowController::reportPendingCopy()
{
    VantrelAnalytics::shared()->trackPendingCopyToClipboard();
}

void SignedInFlowController::hideResultWindow()
{
    m_output->hidePopoverAndAnchor();
    // The status button, Escape and the close route all come through here, so each of them reports
    // the pending copy once, after the popover is hidden.
    reportPendingCopy();
}

void SignedInFlowController::directToCloseResultWindowRoute()
{
    hideResultWindow();
}

} // namespace vtt

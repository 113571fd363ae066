/*
 * Builds the text shown when the desktop has no status area and puts it on screen. body() only
 * assembles sentences from the shortcut state and the desktop name; show() takes finished text,
 * tries a desktop notification first, and falls back to a modeless alert when there is no notifier
 * or no notification id comes back. Both forms carry the same summary and text, and the caller
 * learns through a callback which one was used.
 */
#include "app/StatusAreaNotice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include "platform/Alerts.h"
#include "platform/RouteCommands.h"
#include "platform/ScreenOverlay.h"
#include "platform/UserNotifications.h"

namespace vtt {

namespace StatusAreaNotice {

namespace {

// Compares whole colon-separated entries without regard to case: "ubuntu:GNOME" matches "gnome",
// while "GNOME-Classic" alone does not.
bool statusAreaNoticeDesktopIs(QStringView currentDesktop, QStringView name)
{
    for (QStringView each : currentDesktop.split(QLatin1Char(':')))
        if (each.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where this desktop's own shortcut settings are.
QString statusAreaNoticeShortcutSettings(QStringView currentDesktop)
{
    // The first match wins, so a value that lists both desktops gets the GNOME path.
    if (statusAreaNoticeDesktopIs(currentDesktop, u"GNOME"))
        return QStringLiteral("Settings, Keyboard, View and Customize Shortcuts, Custom Shortcuts");
    if (statusAreaNoticeDesktopIs(currentDesktop, u"KDE"))
        return QStringLiteral("System Settings, Shortcuts");
    return QStringLiteral("the desktop's keyboard shortcut settings");
}

} // namespace

QString body(const DesktopShortcuts &shortcuts, QStringView currentDesktop)
{
    QStringList lines;
    lines << QStringLiteral("Your desktop shows no status area (system tray), so Vantrel Troving Tool opens as an "
                            "ordinary window instead of an icon. Its close button hides it; to open it again, start "
                            "the application again or run \"%1\".")
                 .arg(RouteCommands::commandLine(AppRoute::openApp));
    switch (shortcuts.state) {
    case DesktopShortcuts::State::keyGrabs:
        lines << QStringLiteral("The hot keys work as usual.");
        break;
    case DesktopShortcuts::State::bound:
        lines << QStringLiteral("The desktop holds the global shortcuts: change them in %1.")
                     .arg(statusAreaNoticeShortcutSettings(currentDesktop));
        break;
    // While binding is still under way the text is the same as when shortcuts are unavailable: the
    // reason, then the commands to bind by hand. The reason is followed directly by another
    // sentence, so it has to be a complete sentence itself.
    case DesktopShortcuts::State::binding:
    case DesktopShortcuts::State::unavailable: {
        const QString reason = shortcuts.reason.isEmpty()
            ? QStringLiteral("This desktop offers no global shortcuts to applications.")
            : shortcuts.reason;
        lines << reason + QStringLiteral(" The hot keys work only as commands you bind in %1:")
                              .arg(statusAreaNoticeShortcutSettings(currentDesktop));
        for (const AppRoute route : RouteCommands::allRoutes) {
            // Without a status area that command only brings the window back.
            const QString title = route == AppRoute::openApp ? QStringLiteral("Bring the window back")
                                                             : RouteCommands::title(route);
            lines << title + QStringLiteral(": ") + RouteCommands::commandLine(route);
        }
        break;
    }
    }
    lines << QStringLiteral("To get the icon, turn on a status area (for example an AppIndicator extension) and "
                            "restart the application.");
    return lines.join(QLatin1Char('\n'));
}

void show(const QString &text, const std::shared_ptr<UserNotifying> &notifier,
          std::function<void(bool asNotification)> shown)
{
    // Captures the text by value because the delivery callback below may run after show() has
    // returned.
    const auto asWindow = [text] {
        Alert alert;
        alert.style = Alert::Style::informational;
        alert.messageText = summary;
        alert.informativeText = text;
        alert.buttons = {QStringLiteral("OK")};
        Alerts::showModeless(alert);
    };
    // On this path the callback runs before show() returns.
    if (!notifier) {
        asWindow();
        if (shown)
            shown(false);
        return;
    }
    // The banner keeps out of the selection overlay's way as the window
    // would; it lives as long as the application.
    auto *notice = new ScreenOverlayAsideNotification(notifier, UserNotification{summary, text},
                                                      QCoreApplication::instance());
    // The notice belongs to the application object and can be destroyed before the delivery result
    // arrives; the guard then reads null instead of dangling.
    QPointer<ScreenOverlayAsideNotification> guard(notice);
    notice->deliver([asWindow, shown, guard](std::optional<quint32> id) {
        // Without an id no notification was listed, so the alert takes over and the notice, which
        // would otherwise stay until the application ends, is released. deleteLater() is used
        // because the notice may still be running this callback.
        if (!id) {
            asWindow();
            if (guard)
                guard->deleteLater();
        }
        if (shown)
            shown(id.has_value());
    });
}

} // namespace StatusAreaNotice
} // namespace vtt

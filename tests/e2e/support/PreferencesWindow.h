#pragma once

// The preferences window of the running application, opened as a user does.
#include <optional>

#include "support/Desktop.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

// The status item's popover, then its status menu (the menu button at the
// right end of the navigation bar), then the menu's first entry: the window
// titled "General". With a prefix, screenshots of the popover and the menu
// are taken on the way ("<prefix>-popover", "<prefix>-status-menu").
inline std::optional<quint64> openPreferencesFromTheStatusMenu(const Desktop &desktop, const AppProcess &app,
                                                               const QString &screenshotPrefix = {})
{
    using namespace std::chrono_literals;
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s))
        return std::nullopt;
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    if (!screenshotPrefix.isEmpty())
        desktop.screenshot(screenshotPrefix + QStringLiteral("-popover"));
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(QPoint(popover.right() - 26, popover.top() + 36));
    // The menu is a window of its own.
    waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s);
    desktop.waitUntilQuiet();
    if (!screenshotPrefix.isEmpty())
        desktop.screenshot(screenshotPrefix + QStringLiteral("-status-menu"));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    std::optional<quint64> window;
    waitUntil([&] { return (window = windowNamed(desktop, app, QStringLiteral("General"))).has_value(); }, 10s);
    return window;
}

} // namespace vtt::test::e2e

#pragma once

// What most end-to-end cases do with the running application: a session
// left by an earlier run, a launch that waits for the status item, the
// capture hot key with a drag over the screen, and the items in its store.
#include <gtest/gtest.h>

#include <QFile>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/Desktop.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

using namespace std::chrono_literals;

inline const QString kBundle = QStringLiteral("com.vantrel.troving-tool");

// The application's item store on this desktop.
inline QString storePath(const Desktop &desktop)
{
    return desktop.dataHome() + QLatin1Char('/') + kBundle + QStringLiteral("/Database/TrovStorage.sqlite");
}

// The first column of each row a query of the store answers (none when the
// store is missing or the query fails).
inline QStringList storeRows(const Desktop &desktop, const QString &query)
{
    const QString store = storePath(desktop);
    if (!QFile::exists(store))
        return {};
    const CommandResult result = desktop.run(QStringLiteral("sqlite3"), {store, query});
    if (result.exitCode != 0)
        return {};
    return QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The service ids of the stored items.
inline QStringList storedIds(const Desktop &desktop)
{
    return storeRows(desktop, QStringLiteral("SELECT \"id\" FROM \"ManagedTrov\";"));
}

inline int storedCount(const Desktop &desktop)
{
    const QStringList rows = storeRows(desktop, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\";"));
    return rows.isEmpty() ? 0 : rows.first().trimmed().toInt();
}

// A session from an earlier run: the token in the keyring.
inline void storeEarlierSession(const Desktop &desktop)
{
    ASSERT_TRUE(desktop.storeAccessToken());
    ASSERT_EQ(desktop.secret(kBundle, QStringLiteral("accessToken")), std::optional<QString>(QStringLiteral("token-e2e")));
}

// Starts the application and waits for its status item and the signed-in
// flow behind it.
inline void launchSignedIn(const Desktop &desktop, AppProcess &app)
{
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
}

// Starts the application signed out and waits for the login popover; its
// place on the screen.
inline std::optional<QRect> openLogin(const Desktop &desktop, AppProcess &app)
{
    if (!app.start())
        return std::nullopt;
    if (!waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 30s))
        return std::nullopt;
    desktop.waitUntilQuiet();
    return desktop.windowGeometry(*largestWindow(desktop, app));
}

// Presses a window's hot key ("ctrl+super+n") until the application shows a
// window: the icon shows a moment before the signed-in flow grabs its keys.
inline bool openWithHotKey(const Desktop &desktop, const AppProcess &app, const QString &keys,
                           std::chrono::milliseconds eachWait = 2s)
{
    for (int press = 0; press < 10; ++press) {
        desktop.key(keys);
        if (waitUntil([&] { return !app.visibleWindows().isEmpty(); }, eachWait))
            return true;
    }
    return false;
}

// The capture hot key (Ctrl+Super+M) brings up the selection overlay. The
// icon shows before the signed-in flow grabs its keys, and a press before
// the grab goes elsewhere: press again until the overlay is there (a press
// while it is open is refused, so only one capture starts).
inline bool openSelectionOverlay(const Desktop &desktop, const AppProcess &app)
{
    for (int press = 0; press < 10; ++press) {
        desktop.key(QStringLiteral("ctrl+super+m"));
        if (waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s))
            return true;
    }
    return false;
}

// A drag from (200, 200) to (420, 320) selects a region.
inline void dragRegion(const Desktop &desktop)
{
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200"),
                                            QStringLiteral("mousedown"), QStringLiteral("1")});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("260")});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("420"), QStringLiteral("320"),
                                            QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The status item's popover (the history, or the item it showed last),
// opened by the tray icon when it is not on show.
inline std::optional<QRect> openPopover(const Desktop &desktop, const AppProcess &app)
{
    if (app.visibleWindows().isEmpty()) {
        if (!waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 10s))
            return std::nullopt;
        desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
        if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s))
            return std::nullopt;
    }
    desktop.waitUntilQuiet();
    const std::optional<quint64> popover = largestWindow(desktop, app);
    return popover ? std::optional<QRect>(desktop.windowGeometry(*popover)) : std::nullopt;
}

// The popover's status menu: the menu button at the right end of its bar
// (the history's and the result window's alike).
inline bool openStatusMenu(const Desktop &desktop, const AppProcess &app)
{
    const std::optional<QRect> popover = openPopover(desktop, app);
    if (!popover)
        return false;
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(QPoint(popover->right() - 26, popover->top() + 34));
    // The menu is a window of its own.
    const bool opened = waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s);
    desktop.waitUntilQuiet();
    return opened;
}

} // namespace vtt::test::e2e

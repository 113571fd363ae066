// Signing out from the status menu of the real application: with an item
// the service has not heard of, the warning stands above the popover; with
// a large history, a click on the status item while the sign-out clears it
// (the item disabled) opens the sign-in once the clearing is done.
#include <QElapsedTimer>
#include <thread>

#include "FakeTrovService.h"
#include "support/Fixture.h"

namespace {

using Response = LoopbackService::Response;

// The log-out entry, second from the bottom of the status menu that the
// bar's menu button opens.
bool signOutFromMenu(const Desktop &desktop, const AppProcess &app)
{
    if (!openStatusMenu(desktop, app))
        return false;
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    return true;
}

// The managed windows from the bottom of the stack to its top, as the
// window manager lists them (_NET_CLIENT_LIST_STACKING).
QList<quint64> clientStacking(const Desktop &desktop)
{
    const QByteArray out =
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}).output;
    QList<quint64> windows;
    for (const QByteArray &part : out.mid(out.indexOf('#') + 1).split(',')) {
        bool ok = false;
        const quint64 id = part.trimmed().toULongLong(&ok, 16);
        if (ok)
            windows.append(id);
    }
    return windows;
}

} // namespace

using SignOutEndToEnd = SignedInEndToEndTest;

TEST_F(SignOutEndToEnd, TheWarningAboutUnsentItemsStandsAboveThePopover)
{
    // The service takes no new item: the typed one stays unsent.
    service.route("POST", "/v1/trovs/text", Response::json(R"({"message":"busy"})", 503));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+n"))) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect editor = desktop.windowGeometry(*largestWindow(desktop, app));
    desktop.click(QPoint(editor.left() + 200, editor.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("x^2"));
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 20s)) << app.output().toStdString();

    // The popover shows the new item; Log Out from its menu asks first.
    const std::optional<quint64> popover = largestWindow(desktop, app);
    ASSERT_TRUE(popover);
    ASSERT_TRUE(signOutFromMenu(desktop, app)) << app.output().toStdString();
    std::optional<quint64> alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (quint64 window : app.visibleWindows())
                if (window != *popover && desktop.windowGeometry(window).width() > 150)
                    return (alert = window), true;
            return false;
        },
        15s))
        << app.output().toStdString();
    const QString shot = desktop.screenshot(QStringLiteral("e2e-sign-out-unsent-warning"));
    EXPECT_FALSE(shot.isEmpty());
    const QRect alertFrame = desktop.windowGeometry(*alert);
    EXPECT_TRUE(alertFrame.intersects(desktop.windowGeometry(*popover))) << "the case needs the two to overlap";
    // The window manager's stacking, bottom to top.
    const QList<quint64> stacking = clientStacking(desktop);
    EXPECT_GT(stacking.indexOf(*alert), stacking.indexOf(*popover)) << "the warning is under the popover";

    // Cancel: nothing is sent, the item stays.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().size() == 1; }, 10s));
    EXPECT_TRUE(service.requestsTo("POST", "/v1/user/logout").empty());
    EXPECT_EQ(storedCount(desktop), 1);
}

TEST_F(SignOutEndToEnd, AClickWhileALargeHistoryIsClearedOpensTheSignInAfterIt)
{
    FakeTrovService items(service);
    for (int i = 1; i <= 3000; ++i)
        items.addItem(QStringLiteral("item %1").arg(i));
    service.route("POST", "/v1/user/logout", Response::json("{}"));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3000; }, 180s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    ASSERT_TRUE(signOutFromMenu(desktop, app)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/logout").empty(); }, 20s));
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    // The status item is disabled (dimmed) while the store is cleared.
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s));
    desktop.screenshot(QStringLiteral("e2e-sign-out-clearing"));
    desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
    ASSERT_GT(storedCount(desktop), 0) << "the click came after the clearing";
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 0; }, 60s));
    const qint64 cleared = sinceRequest.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    const qint64 shown = sinceRequest.elapsed();
    std::printf("3,000 items: the store was empty %lld ms after the sign-out request, the sign-in shown %lld ms after it\n",
                static_cast<long long>(cleared), static_cast<long long>(shown));
    // It stays: no later start of the flow takes it away.
    std::this_thread::sleep_for(1500ms);
    desktop.waitUntilQuiet();
    EXPECT_FALSE(app.visibleWindows().isEmpty()) << "the sign-in went again";
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sign-out-sign-in-after-clearing")).isEmpty());
}

// Signing out from the status menu of the real application: with an item
// the service has not heard of, the warning stands above the popover; with
// a large history, a click on the status item while the sign-out clears it
// (the item disabled) opens the sign-in once the clearing is done, and the
// first click after a sign-out of either kind opens the sign-in.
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
    // The warning is a window the window manager manages: the status menu,
    // an unmanaged popup that a busy machine may still show a moment after
    // its Return, is not it.
    std::optional<quint64> alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<quint64> managed = clientStacking(desktop);
            for (quint64 window : app.visibleWindows())
                if (window != *popover && managed.contains(window) && desktop.windowGeometry(window).width() > 150)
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

namespace {

// Signs out by the road given with a history of 3,003 items, clicks the
// status item once as the signed-out flow's start shows the sign-in by
// itself (a person's click then came as it appeared, and closed it), and
// looks for the sign-in.
void signOutEndToEndClickOnce(Desktop &desktop, LoopbackService &service, const TestResources &resources, bool forced)
{
    FakeTrovService items(service);
    for (int i = 1; i <= 3003; ++i)
        items.addItem(QStringLiteral("item %1").arg(i));
    service.route("POST", "/v1/user/logout", LoopbackService::Response::json("{}"));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3003; }, 180s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    QElapsedTimer sinceSignOut;
    if (forced) {
        // The service refuses the session from its next listing on.
        const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
        service.route("GET", "/v1/trovs",
                      LoopbackService::Response::json(
                          R"({"errors":[{"id":"invalid_access_token","message":"Sign in again."}]})", 401));
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 60s))
            << app.output().toStdString();
        // The signed-in popover shows why until the sign-in takes over.
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    } else {
        ASSERT_TRUE(signOutFromMenu(desktop, app)) << app.output().toStdString();
    }
    sinceSignOut.start();
    // The sign-in is a window of its own, beside the signed-in flow's
    // (the failure it showed included).
    const QList<quint64> before = desktop.windowsOf(app.pid(), false);
    std::optional<quint64> signIn;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (quint64 window : app.visibleWindows())
                if (!before.contains(window))
                    return (signIn = window), true;
            return false;
        },
        60s))
        << app.output().toStdString();
    const qint64 startedAt = sinceSignOut.elapsed();
    desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
    const qint64 clickedAt = sinceSignOut.elapsed();
    std::this_thread::sleep_for(1500ms);
    desktop.waitUntilQuiet();
    const bool shown = app.visibleWindows().contains(*signIn);
    // The start opened it before the click; the click kept it or closed it.
    const std::string opener = shown ? "the start, kept by the click" : "the start, closed by the click";
    std::printf("the sign-in shown %lld ms after the sign-out, the click %lld ms after that: opened by %s\n",
                static_cast<long long>(startedAt), static_cast<long long>(clickedAt - startedAt), opener.c_str());
    ::testing::Test::RecordProperty("signInOpenedBy", opener);
    EXPECT_TRUE(shown) << "the first click after the sign-out closed the sign-in";
    EXPECT_FALSE(desktop.screenshot(forced ? QStringLiteral("e2e-first-click-after-refused-session")
                                           : QStringLiteral("e2e-first-click-after-sign-out"))
                     .isEmpty());
}

} // namespace

TEST_F(SignOutEndToEnd, TheFirstClickAfterASignOutOpensTheSignIn)
{
    signOutEndToEndClickOnce(desktop, service, resources, false);
}

// The service refused the session (401 invalid_access_token): the same.
TEST_F(SignOutEndToEnd, TheFirstClickAfterARefusedSessionOpensTheSignIn)
{
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.05}});
    signOutEndToEndClickOnce(desktop, service, *frequentPasses, true);
}

// A signed-in user's road through the real application: the capture hot key
// opens the selection overlay, a drag sends the region to the recognition
// service, the item lands in the store with its service id, and signing out
// from the status menu clears the keyring and the store and brings the login
// screen back.
#include <QDir>
#include <QFile>
#include <QImage>

#include "support/Fixture.h"

namespace {

const std::string kItem = R"({"id":"svc-e2e-1","text":"E = mc^2","latex":"E=mc^2","is_pending":false})";

} // namespace

using CaptureEndToEnd = SignedInEndToEndTest;

TEST_F(CaptureEndToEnd, HotKeyCaptureIsRecognisedStoredAndSignOutClearsEverything)
{
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    service.route("POST", "/v1/user/logout", Response::json("{}"));

    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    // Signed in at launch: no window opens by itself.
    EXPECT_TRUE(app.visibleWindows().isEmpty());

    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-selection-overlay")).isEmpty());
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 15s))
        << app.output().toStdString();
    const auto recognition = service.requestsTo("POST", "/v1/trovs-multipart").front();
    EXPECT_EQ(recognition.header("Authorization").value_or(""), "Bearer token-e2e");
    ASSERT_NE(recognition.part("file"), nullptr);
    EXPECT_EQ(recognition.part("file")->filename, "image.jpg");
    EXPECT_EQ(recognition.part("file")->contentType, "image/jpg");
    const QImage sent = QImage::fromData(QByteArray::fromStdString(recognition.part("file")->content), "JPEG");
    EXPECT_FALSE(sent.isNull());
    EXPECT_GT(sent.width(), 100);
    ASSERT_NE(recognition.part("options_json"), nullptr);
    EXPECT_NE(recognition.part("options_json")->content.find("\"metadata\""), std::string::npos);

    // Stored with the service's id; the next synchronisation does not create it again.
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-e2e-1")); }, 15s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-recognised-item")).isEmpty());
    const std::size_t listingsBefore = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listingsBefore; }, 30s))
        << app.output().toStdString();
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs").empty());
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs/text").empty());

    // Sign out from the status menu of the result window: the settings
    // button at the right end of its toolbar, then the log-out entry
    // (second from the bottom).
    if (app.visibleWindows().isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 5s));
        const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
        desktop.click(icon.center());
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s));
    }
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    desktop.screenshot(QStringLiteral("e2e-signed-in-popover"));
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(QPoint(popover.right() - 26, popover.top() + 24));
    // The menu is a window of its own.
    waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-status-menu")).isEmpty());
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/logout").empty(); }, 15s))
        << app.output().toStdString();
    EXPECT_EQ(service.requestsTo("POST", "/v1/user/logout").front().header("Authorization").value_or(""),
              "Bearer token-e2e");
    ASSERT_TRUE(waitUntil([&] { return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value(); }, 15s))
        << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedIds(desktop).isEmpty(); }, 15s));
    // The login screen, 1.0 s after the switch.
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-login-after-sign-out")).isEmpty());
    EXPECT_TRUE(app.isRunning());
    EXPECT_FALSE(app.output().contains(QStringLiteral("token-e2e")));
}

// The service answers a capture with the Pro plan's item limit: the popover
// shows the limit's notice (not a failure that closes by itself) and
// nothing is stored.
TEST_F(CaptureEndToEnd, AnItemLimitAnswerShowsItsNoticeInThePopover)
{
    Response limit = Response::json(
        R"({"errors":[{"id":"trov_pro_max_limit","message":"You have reached the limit of your plan"}]})");
    limit.status = 403;
    service.route("POST", "/v1/trovs-multipart", limit);

    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 15s))
        << app.output().toStdString();

    // The notice opens in the popover and stays: no close timer as for a failure.
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s)) << app.output().toStdString();
    // A failure's notice would have closed within 6 s: a bounded wait for
    // the close that must not come.
    ASSERT_FALSE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 6s));
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 400);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-item-limit-notice")).isEmpty());
    EXPECT_TRUE(storedIds(desktop).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

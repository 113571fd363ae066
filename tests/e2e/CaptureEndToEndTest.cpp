// A signed-in user's road through the real application: the capture hot key
// opens the selection overlay, a drag sends the region to the recognition
// service, the item lands in the store with its service id, and signing out
// from the status menu clears the keyring and the store and brings the login
// screen back.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <cstdlib>
#include <xcb/xcb.h>

#include "support/Fixture.h"

namespace {

const std::string kItem = R"({"id":"svc-e2e-1","text":"E = mc^2","latex":"E=mc^2","is_pending":false})";

// Another program on the desktop's display that holds Ctrl+Super+M (the
// plain combination, without lock keys) while it lives.
class CaptureKeyHolder {
public:
    explicit CaptureKeyHolder(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_keycode = keycodeOfM();
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4,
                                               m_keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        m_holds = m_keycode != 0 && !error;
        std::free(error);
    }
    ~CaptureKeyHolder() { xcb_disconnect(m_connection); }
    CaptureKeyHolder(const CaptureKeyHolder &) = delete;
    CaptureKeyHolder &operator=(const CaptureKeyHolder &) = delete;

    bool holds() const { return m_holds; }
    void letGo()
    {
        xcb_ungrab_key(m_connection, m_keycode, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4);
        // The ungrab has reached the server once a round trip has come back.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_keycode_t keycodeOfM() const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (mapping) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
            for (int code = 0; code < count && !found; ++code)
                if (syms[code * mapping->keysyms_per_keycode] == 0x6d) // XK_m
                    found = xcb_keycode_t(setup->min_keycode + code);
        }
        std::free(mapping);
        return found;
    }
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_keycode = 0;
    bool m_holds = false;
};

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

// Another program holds the capture key when the application starts: the
// key does nothing. Once that program lets it go, after the start's quick
// tries are over, the application takes the key within a few seconds and
// the key opens the selection overlay.
TEST_F(CaptureEndToEnd, ACaptureKeyAnotherProgramHeldWorksOnceItLetsGo)
{
    CaptureKeyHolder holder(desktop.display());
    ASSERT_TRUE(holder.holds());
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    desktop.key(QStringLiteral("ctrl+super+m"));
    EXPECT_FALSE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s));
    // Past the quick tries of the start (five, a second apart).
    QThread::sleep(6);
    holder.letGo();
    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-overlay-after-key-let-go")).isEmpty());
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

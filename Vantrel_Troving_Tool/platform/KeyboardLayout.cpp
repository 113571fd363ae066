#include "platform/KeyboardLayout.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/CarbonKeys.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace vtt::KeyboardLayout {
namespace {

xcb_connection_t *x11Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The keymap of the current layout with a state in its active group, no
// modifier held and Num Lock on (so the keypad types digits).
struct Layout {
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;

    Layout()
    {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context)
            return;
        if (xcb_connection_t *connection = x11Connection()) {
            xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
            const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
            if (device >= 0) {
                keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
                if (keymap)
                    state = xkb_x11_state_new_from_device(keymap, connection, device);
            }
        }
        if (!keymap) {
            keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keymap)
                state = xkb_state_new(keymap);
        }
        if (keymap && state) {
            const xkb_layout_index_t layout = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
            const xkb_mod_mask_t locked = numLock == XKB_MOD_INVALID ? 0 : (1u << numLock);
            xkb_state_update_mask(state, 0, 0, locked, 0, 0, layout);
        }
    }
    ~Layout()
    {
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    // The symbol of the key with that Carbon key code; none without one.
    xkb_keysym_t symbol(std::uint32_t carbonKeyCode) const
    {
        const QByteArray name = CarbonKeys::xkbKeyName(carbonKeyCode).toLatin1();
        if (name.isEmpty() || !keymap || !state)
            return XKB_KEY_NoSymbol;
        const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.constData());
        return keycode == XKB_KEYCODE_INVALID ? XKB_KEY_NoSymbol : xkb_state_key_get_one_sym(state, keycode);
    }
};

// Picks the XKB events out of Qt's own event stream (Qt selects them on its
// connection to follow the keymap itself); a change of keymap or group is
// told once the turn's events are through, however many notifies it took.
class LayoutChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit LayoutChangeFilter(std::uint8_t xkbFirstEvent) : m_xkbFirstEvent(xkbFirstEvent) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != m_xkbFirstEvent)
            return false;
        // Every XKB event carries its kind in the second byte.
        const std::uint8_t kind = event->pad0;
        bool changed = kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
        if (kind == XCB_XKB_STATE_NOTIFY) {
            const auto *state = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
            changed = state->changed & (XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE
                                        | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK);
        }
        if (changed && !m_pending) {
            m_pending = true;
            MainQueue::async([this] {
                m_pending = false;
                NotificationCenter::defaultCenter().post(didChangeNotification);
            });
        }
        return false; // Qt follows the keymap too
    }

private:
    std::uint8_t m_xkbFirstEvent;
    bool m_pending = false;
};

} // namespace

void watchForChanges()
{
    static bool watching = false;
    xcb_connection_t *connection = x11Connection();
    if (watching || !connection)
        return;
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return;
    watching = true;
    // Never deleted: it stays installed for the rest of the process.
    static LayoutChangeFilter *filter = new LayoutChangeFilter(xkb->first_event);
    qGuiApp->installNativeEventFilter(filter);
}

QString characterForCarbonKeyCode(std::uint32_t carbonKeyCode)
{
    const Layout layout;
    const std::uint32_t codePoint = xkb_keysym_to_utf32(layout.symbol(carbonKeyCode));
    if (codePoint == 0)
        return {};
    // The first UTF-16 unit, as one character.
    const char32_t unit = codePoint;
    return QString::fromUcs4(&unit, 1).left(1);
}

QString keysymNameForCarbonKeyCode(std::uint32_t carbonKeyCode)
{
    const Layout layout;
    const xkb_keysym_t symbol = layout.symbol(carbonKeyCode);
    if (symbol == XKB_KEY_NoSymbol)
        return {};
    char name[64];
    const int length = xkb_keysym_get_name(symbol, name, sizeof name);
    return length > 0 ? QString::fromLatin1(name, length) : QString();
}

std::optional<std::uint32_t> carbonKeyCodeForScanCode(std::uint32_t scanCode)
{
    const Layout layout;
    if (!layout.keymap || scanCode < xkb_keymap_min_keycode(layout.keymap)
        || scanCode > xkb_keymap_max_keycode(layout.keymap))
        return std::nullopt;
    const char *name = xkb_keymap_key_get_name(layout.keymap, scanCode);
    return name ? CarbonKeys::carbonKeyCodeForXkbKeyName(QString::fromLatin1(name)) : std::nullopt;
}

} // namespace vtt::KeyboardLayout

#include "platform/KeyboardLayout.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/CarbonKeys.h"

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

} // namespace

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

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

} // namespace

QString characterForCarbonKeyCode(std::uint32_t carbonKeyCode)
{
    const QByteArray name = CarbonKeys::xkbKeyName(carbonKeyCode).toLatin1();
    if (name.isEmpty())
        return {};
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return {};
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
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

    QString character;
    if (keymap && state) {
        // Keep only the active layout group; no modifier is held, and Num
        // Lock is on so the keypad types digits.
        const xkb_layout_index_t layout = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
        const xkb_mod_mask_t locked = numLock == XKB_MOD_INVALID ? 0 : (1u << numLock);
        xkb_state_update_mask(state, 0, 0, locked, 0, 0, layout);
        const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.constData());
        if (keycode != XKB_KEYCODE_INVALID) {
            const std::uint32_t codePoint = xkb_keysym_to_utf32(xkb_state_key_get_one_sym(state, keycode));
            if (codePoint != 0) {
                // The first UTF-16 unit, as one character.
                const char32_t unit = codePoint;
                character = QString::fromUcs4(&unit, 1).left(1);
            }
        }
    }
    if (state)
        xkb_state_unref(state);
    if (keymap)
        xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return character;
}

} // namespace vtt::KeyboardLayout

#include "platform/HotKeyCenter.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <array>
#include <vector>

#include <xcb/xcb.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/ApplicationTeardown.h"
#include "platform/CarbonKeys.h"
#include "platform/NotificationCenter.h"

namespace vtt {

HotKeyCenter::~HotKeyCenter() = default;

namespace {

Error grabError(int code, const QString &description)
{
    return Error{HotKeyCenter::errorDomain, code, description, {}};
}

// Refuses every grab: there is no X server to grab keys on.
class UnavailableHotKeyCenter final : public HotKeyCenter {
public:
    Result<GrabId> grab(std::uint32_t, std::uint32_t) override
    {
        return Result<GrabId>::failure(
            grabError(unavailable, QStringLiteral("Global hot keys need an X11 session")));
    }
    void ungrab(GrabId) override {}
};

// Key grabs on the root windows of the X server Qt is connected to, through
// Qt's own xcb connection so that the grabbed events arrive in its event
// stream, where a native event filter picks them out.
class X11HotKeyCenter final : public HotKeyCenter, public QAbstractNativeEventFilter {
public:
    explicit X11HotKeyCenter(xcb_connection_t *connection) : m_connection(connection)
    {
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
            m_roots.push_back(it.data->root);
        // Held keys repeat as presses only, so a hold is one press and one
        // release (the repeats are dropped below).
        xcb_discard_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0).sequence);
        const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        xcb_discard_reply(m_connection,
                          xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0)
                              .sequence);
        qApp->installNativeEventFilter(this);
    }

    ~X11HotKeyCenter() override { end(); }

    // Gives every grab back while Qt's connection is still open; from then
    // on grabs are refused and ungrabs do nothing.
    void end()
    {
        if (!m_connection)
            return;
        // The destructor also comes here, possibly when the application object is already gone.
        if (qApp)
            qApp->removeNativeEventFilter(this);
        // The ungrab requests need the connection, so it is cleared last; a second end() then
        // returns at once, and ungrab() finds no id in the emptied map.
        for (const auto &entry : m_grabs)
            ungrabKey(entry.second);
        xcb_flush(m_connection);
        m_grabs.clear();
        m_connection = nullptr;
    }

    Result<GrabId> grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) override
    {
        if (!m_connection)
            return Result<GrabId>::failure(
                grabError(unavailable, QStringLiteral("The application is quitting")));
        // Read afresh for each grab, so a keymap changed since the last one is followed. Grabs
        // already held keep the keycode and masks they were made with.
        refreshKeyboard();
        const xcb_keycode_t keycode = keycodeFor(carbonKeyCode);
        if (keycode == 0)
            return Result<GrabId>::failure(
                grabError(noSuchKey, QStringLiteral("The keyboard has no key %1").arg(carbonKeyCode)));
        Grab grab{keycode, modifiersFor(carbonModifiers), lockVariants(), false};
        // The server accepts a repeated grab from the same client without an error. Two ids would
        // then share one server grab, and ungrabbing either would silence both.
        for (const auto &entry : m_grabs)
            if (entry.second.keycode == grab.keycode && entry.second.modifiers == grab.modifiers)
                return Result<GrabId>::failure(
                    grabError(keyHeldElsewhere, QStringLiteral("The combination is grabbed already")));

        std::vector<xcb_void_cookie_t> cookies;
        // The server compares modifiers exactly, so a grab without the Num Lock bit is not
        // triggered while Num Lock is on; hence one request per variant. All are sent before the
        // first check, which saves a round trip for each.
        for (xcb_window_t root : m_roots)
            for (std::uint16_t variant : grab.variants)
                cookies.push_back(xcb_grab_key_checked(m_connection, 0, root, grab.modifiers | variant, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        // The loop goes on after a refusal so that the error of each request is collected and
        // freed.
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                free(error);
            }
        }
        if (refused) {
            // Another client holds at least one variant: give back the others.
            // Ungrabbing a variant we never got is harmless, the server only
            // removes grabs of this client.
            ungrabKey(grab);
            xcb_flush(m_connection);
            return Result<GrabId>::failure(
                grabError(keyHeldElsewhere, QStringLiteral("Another application holds the combination")));
        }
        const GrabId id = m_next++;
        m_grabs.emplace(id, grab);
        return Result<GrabId>::success(id);
    }

    void ungrab(GrabId id) override
    {
        auto it = m_grabs.find(id);
        if (it == m_grabs.end())
            return;
        ungrabKey(it->second);
        xcb_flush(m_connection);
        m_grabs.erase(it);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || m_grabs.empty())
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client with SendEvent; masked off, the
        // type compares equal either way.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        // Events of these grabs name the root as their event window. Ordinary typing names one of
        // the application's windows and is left to Qt.
        if (!isRoot(key->event))
            return false;
        if (type == XCB_KEY_PRESS) {
            for (auto &[id, grab] : m_grabs) {
                // The low byte of the state holds the modifiers, the bits above it mouse buttons
                // and the like. With Control and Shift grabbed (0x05), lock mask 0x12 and Num Lock
                // on (0x10), a state of 0x15 reduces to 0x05 and matches.
                if (grab.keycode != key->detail || (key->state & 0xff & ~grab.lockMask()) != grab.modifiers)
                    continue;
                if (grab.down)
                    return true; // a repeat of a held key
                grab.down = true;
                // Copied, with nothing of the entry used after deliver(): a listener that ungrabs
                // this key in response erases the entry that `id` and `grab` refer to, and the
                // loop could not go on either.
                const GrabId grabId = id;
                deliver(grabId, Transition::Pressed);
                return true;
            }
            return false;
        }
        // The release belongs to the grab whose key is down, whatever the
        // modifiers are by now (they may have been let go first).
        for (auto &[id, grab] : m_grabs) {
            if (grab.keycode != key->detail || !grab.down)
                continue;
            grab.down = false;
            const GrabId grabId = id;
            deliver(grabId, Transition::Released);
            return true;
        }
        return false;
    }

private:
    // What was asked of the server for one id. The variants are stored rather than worked out
    // again, so that ungrabKey() gives back exactly the masks that were grabbed even if the lock
    // keys have moved to other bits.
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
        std::vector<std::uint16_t> variants; // every combination of the lock modifiers
        // Set from the first press to the release; it tells repeats from new presses and finds the
        // owner of a release.
        bool down;

        std::uint16_t lockMask() const
        {
            // The union of the variants is the set of lock bits to ignore: 0, 0x02, 0x10 and 0x12
            // give 0x12.
            std::uint16_t mask = 0;
            for (std::uint16_t v : variants)
                mask |= v;
            return mask;
        }
    };

    bool isRoot(xcb_window_t window) const
    {
        for (xcb_window_t root : m_roots)
            if (root == window)
                return true;
        return false;
    }

    // Only queues the requests; callers flush afterwards, or the keys would stay grabbed until
    // something else sends the buffer.
    void ungrabKey(const Grab &grab)
    {
        for (xcb_window_t root : m_roots)
            for (std::uint16_t variant : grab.variants)
                xcb_ungrab_key(m_connection, grab.keycode, root, grab.modifiers | variant);
    }

    // Reads which modifier bits carry Num Lock, Scroll Lock, Alt and Super,
    // and the keymap that gives key positions their key codes.
    void refreshKeyboard()
    {
        // Cleared first, so a key that the new keymap lacks, or a keymap that cannot be read,
        // leaves 0, which grab() reports as noSuchKey.
        m_keycodes.fill(0);
        if (xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
            xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
            const std::int32_t device = xkb_x11_get_core_keyboard_device_id(m_connection);
            xkb_keymap *keymap = device >= 0 ? xkb_x11_keymap_new_from_device(context, m_connection, device,
                                                                               XKB_KEYMAP_COMPILE_NO_FLAGS)
                                             : nullptr;
            if (keymap) {
                for (std::uint32_t code = 0; code < m_keycodes.size(); ++code) {
                    const QByteArray name = CarbonKeys::xkbKeyName(code).toLatin1();
                    if (name.isEmpty())
                        continue;
                    const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.constData());
                    // Core X events and grabs carry keycodes in one byte, so a key beyond 255
                    // cannot be grabbed.
                    if (keycode != XKB_KEYCODE_INVALID && keycode <= 255)
                        m_keycodes[code] = static_cast<xcb_keycode_t>(keycode);
                }
                xkb_keymap_unref(keymap);
            }
            xkb_context_unref(context);
        }

        m_numLock = 0;
        m_scrollLock = 0;
        m_alt = 0;
        m_super = 0;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const xcb_keycode_t minKeycode = setup->min_keycode;
        const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        // Both requests go out before either reply is awaited, so they cost one round trip.
        auto mappingCookie = xcb_get_keyboard_mapping(m_connection, minKeycode, count);
        auto modifierCookie = xcb_get_modifier_mapping(m_connection);
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(m_connection, mappingCookie, nullptr);
        xcb_get_modifier_mapping_reply_t *modifiers =
            xcb_get_modifier_mapping_reply(m_connection, modifierCookie, nullptr);
        if (mapping && modifiers) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
            const int symsPerCode = mapping->keysyms_per_keycode;
            const xcb_keycode_t *modCodes = xcb_get_modifier_mapping_keycodes(modifiers);
            const int perModifier = modifiers->keycodes_per_modifier;
            // The mapping has eight rows of perModifier keycodes. Shift, Lock and Control, the
            // first three, have fixed bits; the others depend on the setup. Row 4 (Mod2) gives bit
            // 0x10 and, with four codes a row, sits at entries 16 to 19.
            for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 .. Mod5
                const auto bit = static_cast<std::uint16_t>(1u << modifier);
                for (int k = 0; k < perModifier; ++k) {
                    const xcb_keycode_t keycode = modCodes[modifier * perModifier + k];
                    // Unused slots of a row hold 0, which lies below the smallest keycode and
                    // would index before the table.
                    if (keycode < minKeycode || keycode - minKeycode >= count)
                        continue;
                    for (int s = 0; s < symsPerCode; ++s) {
                        // Keysyms lie in a flat table: with a smallest keycode of 8 and 7 symbols
                        // per code, those of keycode 77 start at (77 - 8) * 7 = 483.
                        switch (syms[(keycode - minKeycode) * symsPerCode + s]) {
                        case XKB_KEY_Num_Lock: m_numLock |= bit; break;
                        case XKB_KEY_Scroll_Lock: m_scrollLock |= bit; break;
                        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: m_alt |= bit; break;
                        case XKB_KEY_Super_L: case XKB_KEY_Super_R: m_super |= bit; break;
                        default: break;
                        }
                    }
                }
            }
        }
        free(mapping);
        free(modifiers);
        // Alt and Super usually share their bit with nothing else; fall back
        // to the conventional bits where the mapping does not say.
        if (!m_alt)
            m_alt = XCB_MOD_MASK_1;
        if (!m_super)
            m_super = XCB_MOD_MASK_4;
        // A bit shared with Alt or Super must not count as a lock: the event filter would strip it
        // from the state, and a grab that includes that modifier would never match.
        m_numLock &= static_cast<std::uint16_t>(~(m_alt | m_super));
        m_scrollLock &= static_cast<std::uint16_t>(~(m_alt | m_super));
    }

    xcb_keycode_t keycodeFor(std::uint32_t carbonKeyCode) const
    {
        // The table covers codes 0 to 126; anything above counts as a missing key.
        return carbonKeyCode < m_keycodes.size() ? m_keycodes[carbonKeyCode] : 0;
    }

    std::uint16_t modifiersFor(std::uint32_t carbon) const
    {
        std::uint16_t mask = 0;
        // Command becomes Control and Control becomes Super, so Command with Shift grabs Control
        // with Shift, mask 0x05.
        if (carbon & CarbonKeys::cmdKey)
            mask |= XCB_MOD_MASK_CONTROL;
        if (carbon & CarbonKeys::shiftKey)
            mask |= XCB_MOD_MASK_SHIFT;
        if (carbon & CarbonKeys::optionKey)
            mask |= m_alt;
        if (carbon & CarbonKeys::controlKey)
            mask |= m_super;
        return mask;
    }

    std::vector<std::uint16_t> lockVariants() const
    {
        std::vector<std::uint16_t> variants{0};
        // Each lock bit doubles the list: {0} becomes {0, 0x02} with Caps Lock, then {0, 0x02,
        // 0x10, 0x12} with Num Lock on Mod2. A lock without a bit is skipped, as it would only
        // repeat the masks.
        for (std::uint16_t lock : {std::uint16_t(XCB_MOD_MASK_LOCK), m_numLock, m_scrollLock}) {
            if (!lock)
                continue;
            // Taken before the loop, since the list grows while it is walked.
            const std::size_t n = variants.size();
            for (std::size_t i = 0; i < n; ++i)
                variants.push_back(variants[i] | lock);
        }
        return variants;
    }

    xcb_connection_t *m_connection;
    std::vector<xcb_window_t> m_roots;
    std::map<GrabId, Grab> m_grabs;
    GrabId m_next = 1;
    std::array<xcb_keycode_t, 127> m_keycodes{};
    std::uint16_t m_numLock = 0;
    std::uint16_t m_scrollLock = 0;
    std::uint16_t m_alt = 0;
    std::uint16_t m_super = 0;
};

HotKeyCenter *s_current = nullptr;

// Never destroyed: grabs of hot keys that outlive the application (static
// ones) are given back to it at any time. The X11 center ends with the
// application object, while Qt's connection is open; one asked for after
// that refuses every grab.
HotKeyCenter &defaultCenter()
{
    // The choice falls at the first call and holds for the rest of the process, so that call
    // belongs after the application object exists.
    static HotKeyCenter *center = [] () -> HotKeyCenter * {
        if (!ApplicationTeardown::hasBegun() && QGuiApplication::platformName() == QLatin1String("xcb"))
            if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
                if (xcb_connection_t *connection = x11->connection()) {
                    auto *x11Center = new X11HotKeyCenter(connection);
                    ApplicationTeardown::add([x11Center] { x11Center->end(); });
                    return x11Center;
                }
        return new UnavailableHotKeyCenter;
    }();
    return *center;
}

} // namespace

HotKeyCenter &HotKeyCenter::current()
{
    return s_current ? *s_current : defaultCenter();
}

void HotKeyCenter::setCurrent(HotKeyCenter *center)
{
    // Only the pointer is kept: the caller's center must outlive its use here, and null brings the
    // default center back.
    s_current = center;
}

// --- FakeHotKeyCenter ---------------------------------------------------------

Result<HotKeyCenter::GrabId> FakeHotKeyCenter::grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    // Refused calls count too.
    ++m_grabCalls;
    const Combo combo{carbonKeyCode, carbonModifiers};
    // A combination already grabbed here is refused with the same code as one held elsewhere, as
    // the X11 center does.
    if (m_heldElsewhere.count(combo) || isGrabbed(carbonKeyCode, carbonModifiers))
        return Result<GrabId>::failure(
            grabError(keyHeldElsewhere, QStringLiteral("Another application holds the combination")));
    const GrabId id = m_next++;
    m_grabs.emplace(id, combo);
    return Result<GrabId>::success(id);
}

void FakeHotKeyCenter::ungrab(GrabId grab)
{
    m_grabs.erase(grab);
}

void FakeHotKeyCenter::setDesktopShortcuts(DesktopShortcuts desktop)
{
    // Stored before the post, so observers that read the shortcuts back see the new set.
    m_desktop = std::move(desktop);
    NotificationCenter::defaultCenter().post(didChangeDesktopShortcutsNotification);
}

void FakeHotKeyCenter::holdElsewhere(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    // Affects later grabs only; one already given for this combination stays in place.
    m_heldElsewhere.insert({carbonKeyCode, carbonModifiers});
}

void FakeHotKeyCenter::letGo(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    m_heldElsewhere.erase({carbonKeyCode, carbonModifiers});
}

bool FakeHotKeyCenter::isGrabbed(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) const
{
    for (const auto &entry : m_grabs)
        if (entry.second == Combo{carbonKeyCode, carbonModifiers})
            return true;
    return false;
}

void FakeHotKeyCenter::press(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    play({carbonKeyCode, carbonModifiers}, Transition::Pressed);
}

void FakeHotKeyCenter::release(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    play({carbonKeyCode, carbonModifiers}, Transition::Released);
}

void FakeHotKeyCenter::play(Combo combo, Transition transition)
{
    for (const auto &entry : m_grabs) {
        // grab() admits a combination once, so the first match is the only one. Returning right
        // after deliver() also keeps the loop off an entry that a listener may have ungrabbed. A
        // combination nobody grabbed is ignored.
        if (entry.second == combo) {
            deliver(entry.first, transition);
            return;
        }
    }
}

} // namespace vtt

#pragma once

#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "foundation/Keys.h"
#include "platform/HotKeyCenter.h"

namespace vtt {

// A system-wide keyboard shortcut, registered from construction until
// destruction: an owner controls the registration by keeping or dropping
// the object. A registration that the desktop refuses leaves a hot key that
// never fires. Main thread only.
class HotKey {
public:
    using Handler = std::function<void()>;

    explicit HotKey(KeyCombo keyCombo, Handler keyDownHandler = {}, Handler keyUpHandler = {});
    HotKey(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, Handler keyDownHandler = {},
           Handler keyUpHandler = {});
    // A hot key that the desktop's own shortcut service lists by name.
    HotKey(KeyCombo keyCombo, DesktopShortcut shortcut, Handler keyDownHandler = {});
    HotKey(Key key, ModifierFlags modifiers, Handler keyDownHandler = {}, Handler keyUpHandler = {});
    HotKey(Key::Case key, ModifierFlags modifiers, Handler keyDownHandler = {}, Handler keyUpHandler = {})
        : HotKey(Key(key), modifiers, std::move(keyDownHandler), std::move(keyUpHandler)) {}
    ~HotKey();
    HotKey(const HotKey &) = delete;
    HotKey &operator=(const HotKey &) = delete;

    const QUuid identifier;
    const KeyCombo keyCombo;
    const std::optional<DesktopShortcut> desktopShortcut;
    Handler keyDownHandler;
    Handler keyUpHandler;
    // A paused hot key stays registered; its events are not handled.
    bool isPaused = false;
};

// A hot-key event as the desktop's grab reports it, addressed to one
// registration id.
struct CarbonHotKeyEvent {
    static constexpr std::uint32_t kEventHotKeyPressed = 5;
    static constexpr std::uint32_t kEventHotKeyReleased = 6;

    std::uint32_t kind = kEventHotKeyPressed;
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    // The status of reading the id from the event; not 0 when unreadable.
    std::int32_t parameterStatus = 0;
};

// The process-wide registry of hot keys and the one place that decides which
// hot key an event fires.
//
// Several hot keys may hold the same combination at once (the settings store
// hands out a new hot key for a stored shortcut on every read). The desktop
// grab of a combination is made once and shared by every registration of that
// combination; it is given back when the last of them goes. A press of a
// shared combination is handed to each of its live registrations, oldest
// first, so a second hot key neither steals the first one's key nor, when
// dropped, ungrabs it.
class HotKeysController {
public:
    static constexpr std::int32_t noErr = 0;
    static constexpr std::int32_t eventNotHandledErr = -9874;

    // A live grab of the desktop, shared by the boxes of one combination;
    // given back when the last box lets go.
    struct Grab;

    struct HotKeyBox {
        QUuid identifier;
        HotKey *hotKey = nullptr; // never owning; cleared when the hot key goes
        std::uint32_t carbonHotKeyID = 0;
        std::shared_ptr<Grab> carbonEventHotKey; // none when the grab was refused
    };

    HotKeysController() = delete;

    static std::map<std::uint32_t, std::unique_ptr<HotKeyBox>> &hotKeys();
    static std::uint32_t hotKeyCount();
    // "QRHk" as a four-character code.
    static constexpr std::uint32_t signature = (std::uint32_t('Q') << 24) | (std::uint32_t('R') << 16) |
                                               (std::uint32_t('H') << 8) | std::uint32_t('k');

    // `register` is a C++ keyword, hence the longer name.
    static void registerHotKey(HotKey &hotKey);
    static void unregisterHotKey(HotKey &hotKey);
    static void installEventHandler();
    static HotKeyBox *boxForHotKey(const HotKey &hotKey);
    static HotKey *hotKeyForID(std::uint32_t id);
    // Runs the chosen handler of the event's hot key; noErr when one ran,
    // otherwise a status that lets the event go on.
    static std::int32_t handleCarbonEvent(const CarbonHotKeyEvent *event);

private:
    static void dispatch(HotKeyCenter *center, std::uint64_t grabId, bool pressed);
};

} // namespace vtt

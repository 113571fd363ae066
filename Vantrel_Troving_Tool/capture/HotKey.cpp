/*
 * Ties each hot key's lifetime to an entry in a process-wide map and turns the desktop's grab
 * events into handler calls. A constructor puts a box under a new id, then shares the grab of an
 * equal combination or asks the current HotKeyCenter for one; the destructor takes the box out. An
 * event arrives through the handler installed on the center and goes to dispatch, which finds the
 * ids holding that grab and calls handleCarbonEvent once per id. The map and the counter are
 * static and have no lock.
 */
#include "capture/HotKey.h"

#include <vector>

#include "platform/HotKeyCenter.h"

namespace vtt {

// The destructor ungrabs, so copies are deleted: a second one would give back the same id twice.
// The center is held by plain pointer and has to outlive the grab.
struct HotKeysController::Grab {
    Grab(HotKeyCenter *center, HotKeyCenter::GrabId id, KeyCombo combo) : center(center), id(id), combo(combo) {}
    ~Grab() { center->ungrab(id); }
    Grab(const Grab &) = delete;
    Grab &operator=(const Grab &) = delete;

    HotKeyCenter *center;
    HotKeyCenter::GrabId id;
    KeyCombo combo;
};

namespace {

// Counts registrations made, not live ones. It is raised before use, so the first id is 1, and
// dropping a hot key leaves it unchanged.
std::uint32_t s_hotKeyCount = 0;
HotKeyCenter *s_eventHandler = nullptr; // the center the handler was last installed on

} // namespace

HotKey::HotKey(KeyCombo keyCombo, Handler keyDownHandler, Handler keyUpHandler)
    : identifier(QUuid::createUuid()), keyCombo(keyCombo), keyDownHandler(std::move(keyDownHandler)),
      keyUpHandler(std::move(keyUpHandler))
{
    // Done in the body because registration reads the identifier, combination and shortcut set
    // above and stores this object's address.
    HotKeysController::registerHotKey(*this);
}

HotKey::HotKey(KeyCombo keyCombo, DesktopShortcut shortcut, Handler keyDownHandler)
    : identifier(QUuid::createUuid()), keyCombo(keyCombo), desktopShortcut(std::move(shortcut)),
      keyDownHandler(std::move(keyDownHandler))
{
    HotKeysController::registerHotKey(*this);
}

HotKey::HotKey(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, Handler keyDownHandler,
               Handler keyUpHandler)
    : HotKey(KeyCombo(carbonKeyCode, carbonModifiers), std::move(keyDownHandler), std::move(keyUpHandler))
{
}

HotKey::HotKey(Key key, ModifierFlags modifiers, Handler keyDownHandler, Handler keyUpHandler)
    : HotKey(KeyCombo::initWithKey(key, modifiers), std::move(keyDownHandler), std::move(keyUpHandler))
{
}

HotKey::~HotKey()
{
    HotKeysController::unregisterHotKey(*this);
}

// Ordered by id. As ids count up, a walk through the map meets older registrations first.
std::map<std::uint32_t, std::unique_ptr<HotKeysController::HotKeyBox>> &HotKeysController::hotKeys()
{
    static std::map<std::uint32_t, std::unique_ptr<HotKeyBox>> boxes;
    return boxes;
}

std::uint32_t HotKeysController::hotKeyCount()
{
    return s_hotKeyCount;
}

void HotKeysController::registerHotKey(HotKey &hotKey)
{
    const std::uint32_t id = ++s_hotKeyCount;
    auto box = std::make_unique<HotKeyBox>();
    box->identifier = hotKey.identifier;
    box->hotKey = &hotKey;
    box->carbonHotKeyID = id;
    HotKeyBox &stored = *box;
    hotKeys()[id] = std::move(box);

    // A combination that a live registration holds already shares its grab.
    HotKeyCenter &center = HotKeyCenter::current();
    for (const auto &entry : hotKeys()) {
        const HotKeyBox &other = *entry.second;
        // The new box is already in the map and has to be skipped. The centers are compared as
        // well, since a grab is given back to the center that made it.
        if (&other != &stored && other.hotKey && other.carbonEventHotKey &&
            other.carbonEventHotKey->center == &center && other.carbonEventHotKey->combo == hotKey.keyCombo) {
            stored.carbonEventHotKey = other.carbonEventHotKey;
            return;
        }
    }
    const KeyCombo combo = hotKey.keyCombo;
    auto grabbed = hotKey.desktopShortcut
                       ? center.grabShortcut(combo.carbonKeyCode, combo.carbonModifiers, *hotKey.desktopShortcut)
                       : center.grab(combo.carbonKeyCode, combo.carbonModifiers);
    if (!grabbed)
        return; // refused: the hot key stays in the registry and never fires
    stored.carbonEventHotKey = std::make_shared<Grab>(&center, grabbed.value(), hotKey.keyCombo);
    installEventHandler();
}

void HotKeysController::unregisterHotKey(HotKey &hotKey)
{
    HotKeyBox *box = boxForHotKey(hotKey);
    if (!box)
        return;
    box->hotKey = nullptr;
    // Dropping the box releases its share of the grab (the last share ungrabs).
    hotKeys().erase(box->carbonHotKeyID);
}

void HotKeysController::installEventHandler()
{
    HotKeyCenter &center = HotKeyCenter::current();
    if (s_hotKeyCount == 0 || center.hasEventHandler())
        return;
    // Passed along with each event so that dispatch can tell apart equal grab ids of two centers.
    HotKeyCenter *source = &center;
    center.setEventHandler([source](HotKeyCenter::GrabId grabId, HotKeyCenter::Transition transition) {
        dispatch(source, grabId, transition == HotKeyCenter::Transition::Pressed);
    });
    s_eventHandler = &center;
}

HotKeysController::HotKeyBox *HotKeysController::boxForHotKey(const HotKey &hotKey)
{
    for (const auto &entry : hotKeys())
        if (entry.second->identifier == hotKey.identifier)
            return entry.second.get();
    return nullptr;
}

// An unknown id gives null, and so does a box whose pointer was cleared, which is erased on the
// way. The map can thus change here, so this must not be called while iterating over hotKeys().
HotKey *HotKeysController::hotKeyForID(std::uint32_t id)
{
    auto it = hotKeys().find(id);
    if (it == hotKeys().end())
        return nullptr;
    if (!it->second->hotKey) {
        hotKeys().erase(it);
        return nullptr;
    }
    return it->second->hotKey;
}

std::int32_t HotKeysController::handleCarbonEvent(const CarbonHotKeyEvent *event)
{
    if (!event)
        return eventNotHandledErr;
    if (event->parameterStatus != noErr)
        return event->parameterStatus;
    if (event->signature != signature)
        return eventNotHandledErr;
    HotKey *hotKey = hotKeyForID(event->id);
    if (!hotKey)
        return eventNotHandledErr;
    HotKey::Handler *handler = nullptr;
    if (event->kind == CarbonHotKeyEvent::kEventHotKeyPressed)
        handler = &hotKey->keyDownHandler;
    else if (event->kind == CarbonHotKeyEvent::kEventHotKeyReleased)
        handler = &hotKey->keyUpHandler;
    else
        return eventNotHandledErr;
    // Counts as not handled: a hot key with only a key-down handler gives eventNotHandledErr on
    // release.
    if (hotKey->isPaused || !*handler)
        return eventNotHandledErr;
    // A copy: the handler may drop its own hot key.
    const HotKey::Handler run = *handler;
    run();
    return noErr;
}

void HotKeysController::dispatch(HotKeyCenter *center, std::uint64_t grabId, bool pressed)
{
    // The ids first: a handler may create or drop hot keys.
    std::vector<std::uint32_t> ids;
    for (const auto &entry : hotKeys())
        if (entry.second->carbonEventHotKey && entry.second->carbonEventHotKey->id == grabId &&
            entry.second->carbonEventHotKey->center == center)
            ids.push_back(entry.first);
    // Each id is looked up afresh. If 3 and 7 share the grab and the handler of 3 drops 7, the
    // lookup for 7 finds nothing and the loop goes on. The returned status is ignored, so a paused
    // hot key does not hold up the others.
    for (std::uint32_t id : ids) {
        CarbonHotKeyEvent event;
        event.kind = pressed ? CarbonHotKeyEvent::kEventHotKeyPressed : CarbonHotKeyEvent::kEventHotKeyReleased;
        event.signature = signature;
        event.id = id;
        handleCarbonEvent(&event);
    }
}

} // namespace vtt

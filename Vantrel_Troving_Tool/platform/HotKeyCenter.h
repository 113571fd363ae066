#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/Result.h"

namespace vtt {

// System-wide key grabs. A grab names a key by its Carbon key code and the
// modifiers by a Carbon mask (see CarbonKeys.h for the Linux meaning). While
// a key is grabbed, its presses and releases reach the event handler whatever
// window is in front; holding the keys down gives one press and one release.
// Everything runs on the main thread.
class HotKeyCenter {
public:
    using GrabId = std::uint64_t;
    enum class Transition { Pressed, Released };
    using EventHandler = std::function<void(GrabId, Transition)>;

    // The error domain of refused grabs.
    static inline const QString errorDomain = QStringLiteral("vtt.HotKeyCenter");
    enum ErrorCode {
        keyHeldElsewhere = 1, // another client holds the combination
        noSuchKey = 2,        // the keyboard has no key for the code
        unavailable = 3,      // no X server (offscreen, Wayland without XWayland)
    };

    virtual ~HotKeyCenter();

    // Grabs the combination; fails when it cannot be had right now. A
    // combination this center holds already is refused too.
    virtual Result<GrabId> grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) = 0;
    virtual void ungrab(GrabId grab) = 0;

    // The one receiver of presses and releases of grabbed keys.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }
    bool hasEventHandler() const { return static_cast<bool>(m_handler); }

    // The process's center: the X11 one on the xcb platform, otherwise one
    // that refuses every grab. Tests install their own.
    static HotKeyCenter &current();
    static void setCurrent(HotKeyCenter *center); // null restores the default

protected:
    void deliver(GrabId grab, Transition transition)
    {
        if (m_handler)
            m_handler(grab, transition);
    }

private:
    EventHandler m_handler;
};

// A center without a desktop: grabs are bookkept, combinations can be marked
// as held by someone else, and press()/release() play the keys.
class FakeHotKeyCenter final : public HotKeyCenter {
public:
    Result<GrabId> grab(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) override;
    void ungrab(GrabId grab) override;

    void holdElsewhere(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
    void letGo(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
    bool isGrabbed(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers) const;
    std::size_t grabCount() const { return m_grabs.size(); }
    int grabCalls() const { return m_grabCalls; }
    // Plays the keys; nothing happens when the combination is not grabbed.
    void press(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
    void release(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);

private:
    using Combo = std::pair<std::uint32_t, std::uint32_t>;
    void play(Combo combo, Transition transition);
    std::map<GrabId, Combo> m_grabs;
    std::set<Combo> m_heldElsewhere;
    GrabId m_next = 1;
    int m_grabCalls = 0;
};

} // namespace vtt

#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/Result.h"

namespace vtt {

// A grab as a desktop's own shortcut service lists it: a stable id and what
// it does, in words for the person who binds it.
struct DesktopShortcut {
    QString id;
    QString description;
    bool operator==(const DesktopShortcut &) const = default;
};

// What the desktop's shortcut service made of the named grabs.
struct DesktopShortcuts {
    enum class State {
        keyGrabs,    // no such service: keys are grabbed directly
        binding,     // the service is being asked
        bound,       // the service holds the shortcuts
        unavailable, // none offered, or it refused: the commands are bound by hand
    };
    State state = State::keyGrabs;
    // The trigger the desktop chose for each shortcut id it holds, in its
    // own words; a shortcut missing here is not bound.
    QMap<QString, QString> triggers;
    QString reason; // why unavailable, for the person
    // Where the person changes the desktop's triggers, in words.
    QString settingsPlace;
};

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
    // The same for a shortcut the desktop's service lists by name; where keys
    // are grabbed directly the name is not needed.
    virtual Result<GrabId> grabShortcut(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers,
                                        const DesktopShortcut &)
    {
        return grab(carbonKeyCode, carbonModifiers);
    }
    virtual void ungrab(GrabId grab) = 0;

    // Posted on the default notification centre (no object) when
    // desktopShortcuts() changes.
    static inline const QString didChangeDesktopShortcutsNotification =
        QStringLiteral("vttDidChangeDesktopShortcutsNotification");
    virtual DesktopShortcuts desktopShortcuts() const { return {}; }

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

    DesktopShortcuts desktopShortcuts() const override { return m_desktop; }
    // Plays a desktop's shortcut service: its state, announced.
    void setDesktopShortcuts(DesktopShortcuts desktop);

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
    DesktopShortcuts m_desktop;
    GrabId m_next = 1;
    int m_grabCalls = 0;
};

} // namespace vtt

#pragma once

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/EventMonitor.h"

namespace vtt {

// The owner of a key monitor. Every method is optional: the default does
// nothing and passes the event on. An implementation returns the event to
// pass on to the focused widget, or null to swallow the key.
class KeyMonitorWrapperDelegate {
public:
    virtual ~KeyMonitorWrapperDelegate() = default;
    virtual QKeyEvent *returnDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *controlReturnDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *shiftReturnDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *leftArrowDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *leftArrowShiftDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *rightArrowDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *rightArrowShiftDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *removeDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *upArrowShiftDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *downArrowShiftDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *event) { return event; }
    virtual QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *event) { return event; }
};

// Turns Return, Control-Return, Shift-Return, the arrows (alone or with
// Shift) and Delete (Backspace) pressed in a window into calls of its
// delegate. Keys are read from the Qt key value, modifiers as command (Ctrl),
// control (Super), option (Alt) and shift.
class KeyMonitorWrapper {
public:
    KeyMonitorWrapper() = default;
    ~KeyMonitorWrapper();
    KeyMonitorWrapper(const KeyMonitorWrapper &) = delete;
    KeyMonitorWrapper &operator=(const KeyMonitorWrapper &) = delete;

    // Monitors key presses of the window `view` is in.
    void start(QWidget *view);
    void stop();
    bool isStarted() const { return m_keyMonitor.has_value(); }

    // The event to pass on, or null.
    QKeyEvent *handleKeyDown(QKeyEvent *event);

    // Held weakly: a delegate that is also a QObject is forgotten when it is
    // destroyed; any other delegate must outlive the wrapper or be reset.
    void setDelegate(KeyMonitorWrapperDelegate *delegate);
    KeyMonitorWrapperDelegate *delegate() const;
    // While `held` answers true no delegate method runs: every key goes on
    // as if the monitor were not there (a question over the window has the
    // keyboard then).
    void setHeldWhile(std::function<bool()> held) { m_held = std::move(held); }

    enum class Rule {
        none, returnPlain, returnControl, returnShift, leftArrow, leftArrowShift, rightArrow, rightArrowShift,
        remove, downArrowShift, upArrowShift, upArrow, downArrow,
    };
    // Which rule a key press matches (Carbon key code and Qt modifiers).
    static Rule ruleFor(std::uint32_t carbonKeyCode, Qt::KeyboardModifiers modifiers);

private:
    std::optional<EventMonitor::Token> m_keyMonitor;
    KeyMonitorWrapperDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    std::function<bool()> m_held;
    // The monitor's handler reaches the wrapper only while it lives.
    std::shared_ptr<KeyMonitorWrapper *> m_self = std::make_shared<KeyMonitorWrapper *>(this);
};

} // namespace vtt

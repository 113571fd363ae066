/*
 * Turns key presses of one window into calls on a delegate that can swallow them. start() installs
 * a monitor whose handler sends each event to handleKeyDown(), which translates the Qt key to a
 * Carbon code, lets ruleFor() choose a rule and returns what the matching delegate method returns.
 * An event that matches no rule, meets no delegate or arrives while the wrapper is held goes back
 * unchanged.
 */
#include "capture/KeyMonitorWrapper.h"

#include "foundation/Keys.h"
#include "platform/CarbonKeys.h"

namespace vtt {

KeyMonitorWrapper::~KeyMonitorWrapper()
{
    stop();
}

void KeyMonitorWrapper::setDelegate(KeyMonitorWrapperDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    // Remembers that the delegate was a QObject. A null m_delegateObject alone could not tell
    // delegate() whether the object has been destroyed or the delegate never was a QObject and is
    // still usable.
    m_delegateIsObject = !m_delegateObject.isNull();
}

KeyMonitorWrapperDelegate *KeyMonitorWrapper::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void KeyMonitorWrapper::start(QWidget *view)
{
    // Drops an earlier monitor first; otherwise its token would be overwritten below and it could
    // no longer be removed.
    stop();
    std::weak_ptr<KeyMonitorWrapper *> weak = m_self;
    m_keyMonitor = EventMonitor::addLocalKeyDownMonitor(view, [weak](QKeyEvent *event) -> QKeyEvent * {
        if (auto self = weak.lock())
            return (*self)->handleKeyDown(event);
        return event;
    });
}

void KeyMonitorWrapper::stop()
{
    if (!m_keyMonitor)
        return;
    EventMonitor::removeMonitor(*m_keyMonitor);
    m_keyMonitor.reset();
}

KeyMonitorWrapper::Rule KeyMonitorWrapper::ruleFor(std::uint32_t carbonKeyCode, Qt::KeyboardModifiers modifiers)
{
    // Other modifiers are masked away, and what is left is compared for equality: Return with
    // Control and Shift together is neither controlOnly nor shiftOnly, so it gives Rule::none.
    const ModifierFlags four = modifierFlagsFromQt(modifiers) &
                               (ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option |
                                ModifierFlag::command);
    const bool plain = four == ModifierFlags();
    const bool shiftOnly = four == ModifierFlags(ModifierFlag::shift);
    const bool controlOnly = four == ModifierFlags(ModifierFlag::control);
    switch (carbonKeyCode) {
    case 36:
        return plain ? Rule::returnPlain : controlOnly ? Rule::returnControl : shiftOnly ? Rule::returnShift : Rule::none;
    case 123:
        return plain ? Rule::leftArrow : shiftOnly ? Rule::leftArrowShift : Rule::none;
    case 124:
        return plain ? Rule::rightArrow : shiftOnly ? Rule::rightArrowShift : Rule::none;
    case 51:
        return plain ? Rule::remove : Rule::none;
    case 125:
        return shiftOnly ? Rule::downArrowShift : plain ? Rule::downArrow : Rule::none;
    case 126:
        return shiftOnly ? Rule::upArrowShift : plain ? Rule::upArrow : Rule::none;
    default:
        return Rule::none;
    }
}

QKeyEvent *KeyMonitorWrapper::handleKeyDown(QKeyEvent *event)
{
    const auto code = CarbonKeys::carbonKeyCodeForQtKey(event->key(), event->modifiers());
    // Asked again on each key press, and before the delegate is looked up, so a hold takes effect
    // without restarting the monitor.
    if (!code || (m_held && m_held()))
        return event;
    const Rule rule = ruleFor(*code, event->modifiers());
    KeyMonitorWrapperDelegate *d = delegate();
    if (rule == Rule::none || !d)
        return event;
    switch (rule) {
    case Rule::returnPlain: return d->returnDidPressWithEvent(event);
    case Rule::returnControl: return d->controlReturnDidPressWithEvent(event);
    case Rule::returnShift: return d->shiftReturnDidPressWithEvent(event);
    case Rule::leftArrow: return d->leftArrowDidPressWithEvent(event);
    case Rule::leftArrowShift: return d->leftArrowShiftDidPressWithEvent(event);
    case Rule::rightArrow: return d->rightArrowDidPressWithEvent(event);
    case Rule::rightArrowShift: return d->rightArrowShiftDidPressWithEvent(event);
    case Rule::remove: return d->removeDidPressWithEvent(event);
    case Rule::downArrowShift: return d->downArrowShiftDidPressWithEvent(event);
    case Rule::upArrowShift: return d->upArrowShiftDidPressWithEvent(event);
    case Rule::upArrow: return d->upArrowDidPressWithEvent(event);
    case Rule::downArrow: return d->downArrowDidPressWithEvent(event);
    case Rule::none: break;
    }
    return event;
}

} // namespace vtt

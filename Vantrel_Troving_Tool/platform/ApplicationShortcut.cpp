#include "platform/ApplicationShortcut.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>

namespace vtt {
namespace {

// Whether the press is the action's shortcut (Ctrl+Q for Ctrl+Q, with no
// further modifier).
bool applicationShortcutMatches(const QAction &action, const QKeyEvent &event)
{
    const QKeySequence shortcut = action.shortcut();
    if (shortcut.isEmpty())
        return false;
    // Keypad and layout-group flags are no part of a shortcut.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(event.key())));
    return shortcut.matches(pressed) == QKeySequence::ExactMatch;
}

} // namespace

ApplicationShortcut::ApplicationShortcut(QAction *action)
{
    m_token = EventMonitor::addApplicationKeyDownMonitor([action = QPointer<QAction>(action)](QKeyEvent *event) -> QKeyEvent * {
        if (!action || !action->isEnabled() || !applicationShortcutMatches(*action, *event))
            return event;
        action->trigger();
        return nullptr;
    });
}

ApplicationShortcut::~ApplicationShortcut()
{
    EventMonitor::removeMonitor(m_token);
}

} // namespace vtt

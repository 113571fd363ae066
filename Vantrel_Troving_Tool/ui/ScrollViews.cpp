/*
 * Routes wheel events according to an enabled flag and a policy fixed at construction. Turns over
 * the content arrive in wheelEvent and those over the scroll bars in eventFilter, and both apply
 * the same policy. The subclasses only choose the starting flag and the policy.
 */
#include "ui/ScrollViews.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "ui/FirstEventViews.h"

namespace vtt {

SwitchableScrollView::SwitchableScrollView(bool enabled, WhenDisabled whenDisabled, QWidget *parent)
    : QScrollArea(parent), m_enabled(enabled), m_whenDisabled(whenDisabled)
{
    // The scroll bars hear the wheel directly when the pointer is over them.
    horizontalScrollBar()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
}

void SwitchableScrollView::wheelEvent(QWheelEvent *event)
{
    if (m_enabled)
        QScrollArea::wheelEvent(event);
    else if (m_whenDisabled == WhenDisabled::passOn)
        event->ignore(); // goes on to the enclosing view
    else
        event->accept(); // dropped here
}

bool SwitchableScrollView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !m_enabled) {
        // Returning true keeps the scroll bar from handling the turn, while the accepted flag
        // tells Qt whether to offer it to the parent widgets.
        event->setAccepted(m_whenDisabled == WhenDisabled::drop);
        return true;
    }
    // QScrollArea uses this function to follow its content widget's resizing, so other events must
    // reach it.
    return QScrollArea::eventFilter(watched, event);
}

DisablableScrollView::DisablableScrollView(QWidget *parent)
    : SwitchableScrollView(false, WhenDisabled::passOn, parent)
{
}

CustomScrollView::CustomScrollView(QWidget *parent) : SwitchableScrollView(true, WhenDisabled::drop, parent) {}

FirstEventAcceptableScrollView::FirstEventAcceptableScrollView(QWidget *parent) : QScrollArea(parent)
{
    acceptFirstMouse(this);
}

FirstEventAcceptableClipView::FirstEventAcceptableClipView(QWidget *parent) : QWidget(parent)
{
    acceptFirstMouse(this);
}

} // namespace vtt

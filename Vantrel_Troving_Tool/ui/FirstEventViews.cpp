/*
 * Raises and activates an inactive window when a watched widget is pressed, then lets the press
 * carry on to that widget. Three view constructors here install this on themselves through
 * acceptFirstMouse. The remaining overrides accept key or mouse events without acting on them,
 * which stops Qt from offering them to the parent widget.
 */
#include "ui/FirstEventViews.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vtt {
namespace {

class FirstMouseActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            // The cast holds because acceptFirstMouse, the one place that installs this filter,
            // puts it only on widgets.
            auto *view = static_cast<QWidget *>(watched);
            if (QWidget *window = view->window(); window && !window->isActiveWindow()) {
                window->raise();
                window->activateWindow();
            }
        }
        return false; // the click goes on to the view
    }
};

} // namespace

void acceptFirstMouse(QWidget *view)
{
    if (!view)
        return;
    // The view is the filter's QObject parent, so the filter is deleted with it.
    auto *filter = new FirstMouseActivation(view);
    view->installEventFilter(filter);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
        area->viewport()->installEventFilter(filter);
}

FirstEventAcceptableView::FirstEventAcceptableView(QWidget *parent) : QWidget(parent)
{
    acceptFirstMouse(this);
}

FirstEventAcceptableImageView::FirstEventAcceptableImageView(QWidget *parent) : QLabel(parent)
{
    acceptFirstMouse(this);
}

ButtonsDisabledCollectionView::ButtonsDisabledCollectionView(QWidget *parent) : QListView(parent)
{
    acceptFirstMouse(this);
}

void ButtonsDisabledCollectionView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void ButtonsDisabledCollectionView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void NonInteractingView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void NonInteractingView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace vtt

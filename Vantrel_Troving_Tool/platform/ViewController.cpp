/*
 * Keeps one widget, made by the first view() call or given through setView(), and turns the events
 * its filter sees on that widget into calls of the appear, disappear and layout hooks.
 */
#include "platform/ViewController.h"

#include <QEvent>

namespace vtt {

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    if (m_view) {
        m_view->removeEventFilter(this);
        // A view with a parent widget is left to that parent, which deletes it.
        if (!m_view->parentWidget())
            delete m_view.data();
    }
}

QWidget *ViewController::view()
{
    if (!m_view && !m_loading) {
        // Stops recursion: a loadView() that calls view() gets null back.
        m_loading = true;
        QWidget *created = loadView();
        m_loading = false;
        setView(created ? created : new QWidget);
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(QWidget *view)
{
    if (m_view == view)
        return;
    if (m_view) {
        m_view->removeEventFilter(this);
        if (!m_view->parentWidget())
            delete m_view.data();
    }
    m_view = view;
    if (m_view)
        m_view->installEventFilter(this);
}

QWidget *ViewController::loadView()
{
    return new QWidget;
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Show:
            // Both hooks run from the one event, before the widget itself handles it.
            viewWillAppear();
            viewDidAppear();
            break;
        case QEvent::Hide:
            viewWillDisappear();
            viewDidDisappear();
            break;
        case QEvent::Resize:
            viewDidLayout();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vtt

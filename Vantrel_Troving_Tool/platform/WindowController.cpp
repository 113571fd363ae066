/*
 * Ties a window's lifetime to the controller and fits the content view into it, whichever of the
 * two arrives first. Both setters go through embedContent(), which waits until both are present.
 */
#include "platform/WindowController.h"

#include <QVBoxLayout>

namespace vtt {

WindowController::WindowController(QObject *parent) : QObject(parent) {}

WindowController::~WindowController()
{
    close();
}

void WindowController::setContentViewController(std::unique_ptr<ViewController> controller)
{
    m_content = std::move(controller);
    embedContent();
}

void WindowController::setWindow(QWidget *window)
{
    if (m_window == window)
        return;
    // The old window goes first: close() also detaches the content view, so embedContent() can
    // place it in the new one.
    close();
    m_window = window;
    embedContent();
    if (m_window)
        windowDidLoad();
}

void WindowController::embedContent()
{
    if (!m_window || !m_content)
        return;
    QWidget *view = m_content->view();
    if (view->parentWidget() == m_window)
        return;
    auto *layout = qobject_cast<QVBoxLayout *>(m_window->layout());
    if (!layout) {
        layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
}

void WindowController::showWindow()
{
    if (!m_window)
        return;
    // An earlier orderFront() leaves this attribute on, so it is reset here.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WindowController::orderFront()
{
    if (!m_window)
        return;
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_window->show();
    m_window->raise();
}

void WindowController::close()
{
    if (!m_window)
        return;
    // The member is cleared before hide(), so a nested close() returns at once.
    QWidget *window = m_window;
    m_window = nullptr;
    window->hide();
    // The content view goes back to the view controller, which owns it.
    if (m_content && m_content->isViewLoaded() && m_content->view()->parentWidget() == window)
        m_content->view()->setParent(nullptr);
    delete window;
}

} // namespace vtt

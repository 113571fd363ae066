/*
 * Shows one help page at a time in a popover and watches the application's mouse presses to know
 * when to close it. show() takes ownership of the page, places the popover and installs a watcher;
 * a press that counts as outside queues close() on the main queue. m_page and m_popover are set
 * and released together, so close() tests only one of them.
 */
#include "result/tabs/TabHelpPopover.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>
#include <functional>

#include "platform/MainQueue.h"

namespace vtt {

// Hears every mouse press of the application.
class TabHelpPopover::PressWatcher final : public QObject {
public:
    explicit PressWatcher(std::function<void(QWidget *pressed)> pressed) : m_pressed(std::move(pressed))
    {
        qApp->installEventFilter(this);
    }
    ~PressWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            m_pressed(static_cast<QWidget *>(watched));
        // False lets the press go on to its widget, so the click that closes the help still does
        // its own work.
        return false;
    }

private:
    std::function<void(QWidget *)> m_pressed;
};

TabHelpPopover::TabHelpPopover() = default;

TabHelpPopover::~TabHelpPopover()
{
    close();
}

void TabHelpPopover::show(std::unique_ptr<ViewController> page, QWidget *button)
{
    // Runs before the argument check, so a null page or button still closes the earlier popover.
    close();
    if (!page || !button)
        return;
    QWidget *pageView = page->view();
    pageView->setAutoFillBackground(true);
    QPalette palette = pageView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    pageView->setPalette(palette);
    m_page = std::move(page);
    m_button = button;
    m_popover = std::make_unique<Popover>();
    m_popover->setContentViewController(m_page.get());
    m_popover->show(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()), Popover::Edge::below);
    const std::weak_ptr<TabHelpPopover *> weak = m_self;
    m_closer = std::make_unique<PressWatcher>([this, weak](QWidget *pressed) {
        QWidget *popoverWindow = m_popover ? m_popover->window() : nullptr;
        if (!m_popover || !m_button || (popoverWindow && pressed->window() == popoverWindow))
            return;
        // Closing at once would destroy the watcher while its own callback runs, so the call is
        // queued. The weak pointer expires with this object, and the queued call then does
        // nothing.
        if (pressed->window() == m_button->window() && pressed != m_button)
            MainQueue::async([weak] {
                if (const auto self = weak.lock())
                    (*self)->close();
            });
    });
}

Popover *TabHelpPopover::popover() const
{
    return m_popover && m_popover->isShown() ? m_popover.get() : nullptr;
}

void TabHelpPopover::close()
{
    if (!m_popover)
        return;
    m_closer.reset();
    m_popover->close();
    m_popover->setContentViewController(nullptr);
    // Deleted later: the press that closes it may still be on its way.
    m_popover.release()->deleteLater();
    m_page.release()->deleteLater();
}

} // namespace vtt

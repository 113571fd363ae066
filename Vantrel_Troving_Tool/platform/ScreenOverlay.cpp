/*
 * Tracks which covering windows are shown and keeps other windows and notifications out of their
 * way. Show, hide and destruction of a covered window change one shared set, and didChange goes
 * out when that set turns from empty to non-empty or back. Each aside object listens to that
 * signal: a window is hidden and later shown and raised, a notification is withdrawn and later
 * delivered again quietly. Both remember in a flag that something has to come back.
 */
#include "platform/ScreenOverlay.h"

#include <QEvent>
#include <QWidget>

namespace vtt {

ScreenOverlay &ScreenOverlay::shared()
{
    static ScreenOverlay *instance = new ScreenOverlay;
    return *instance;
}

void ScreenOverlay::cover(QWidget *window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    // The pointer serves only as a key here, since the widget part is already destroyed; without
    // this a deleted window could keep the overlay up.
    connect(window, &QObject::destroyed, this, [this](QObject *gone) { setShown(gone, false); });
    if (window->isVisible())
        setShown(window, true);
}

bool ScreenOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show)
        setShown(watched, true);
    else if (event->type() == QEvent::Hide)
        setShown(watched, false);
    return false;
}

void ScreenOverlay::setShown(QObject *window, bool shown)
{
    // With two covered windows, the first show emits true, the second show and the first hide emit
    // nothing, and the last hide emits false.
    const bool wasUp = isUp();
    if (shown)
        m_shown.insert(window);
    else
        m_shown.remove(window);
    if (wasUp != isUp())
        emit didChange(isUp());
}

ScreenOverlayAside::ScreenOverlayAside(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    connect(&ScreenOverlay::shared(), &ScreenOverlay::didChange, this, &ScreenOverlayAside::overlayDidChange);
    if (ScreenOverlay::shared().isUp() && window->isVisible())
        stepAside();
}

bool ScreenOverlayAside::isShown() const
{
    return m_waiting || (m_window && m_window->isVisible());
}

void ScreenOverlayAside::show()
{
    if (!m_window)
        return;
    if (ScreenOverlay::shared().isUp())
        m_waiting = true;
    else
        m_window->show();
}

void ScreenOverlayAside::stepAside()
{
    m_waiting = true;
    // hide() sends its Hide event before it returns; without this flag the filter would take it
    // for the owner's close and clear m_waiting.
    m_ownChange = true;
    m_window->hide();
    m_ownChange = false;
}

bool ScreenOverlayAside::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || m_ownChange || !ScreenOverlay::shared().isUp())
        return false;
    if (event->type() == QEvent::Show) {
        // Shown by its owner while the overlay is up: out of the way again
        // once the show is done, back when the overlay is gone.
        m_waiting = true;
        // Queued because the window is still in the middle of its show; the conditions are tested
        // again, as either may have changed by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_window && m_window->isVisible() && ScreenOverlay::shared().isUp())
                    stepAside();
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
        // Closed by its owner (a close reaches a window already aside too).
        m_waiting = false;
    }
    return false;
}

void ScreenOverlayAside::overlayDidChange(bool up)
{
    if (!m_window)
        return;
    if (up) {
        if (m_window->isVisible())
            stepAside();
        return;
    }
    if (!m_waiting)
        return;
    m_waiting = false;
    m_ownChange = true;
    m_window->show();
    m_window->raise();
    m_ownChange = false;
}

ScreenOverlayAsideNotification::ScreenOverlayAsideNotification(std::shared_ptr<UserNotifying> notifier,
                                                               UserNotification notification, QObject *parent)
    : QObject(parent), m_notifier(std::move(notifier)), m_notification(std::move(notification))
{
    QPointer<ScreenOverlayAsideNotification> self(this);
    m_observer = m_notifier->addClosedObserver([self](quint32 id) {
        if (self && self->m_open == id)
            self->m_open.reset();
    });
    connect(&ScreenOverlay::shared(), &ScreenOverlay::didChange, this, &ScreenOverlayAsideNotification::overlayDidChange);
}

ScreenOverlayAsideNotification::~ScreenOverlayAsideNotification()
{
    m_notifier->removeClosedObserver(m_observer);
}

void ScreenOverlayAsideNotification::deliver(UserNotifying::Confirmation completion)
{
    QPointer<ScreenOverlayAsideNotification> self(this);
    m_notifier->deliverConfirmed(m_notification, [self, completion](std::optional<quint32> id) {
        // A quiet copy is never recorded as open, so a later overlay does not withdraw it.
        if (self && id && !self->m_notification.quiet) {
            self->m_open = id;
            // Taken while the overlay came up: out of its way at once.
            if (ScreenOverlay::shared().isUp())
                self->overlayDidChange(true);
        }
        if (completion)
            completion(id);
    });
}

void ScreenOverlayAsideNotification::overlayDidChange(bool up)
{
    if (up) {
        if (!m_open)
            return;
        // m_open is emptied before the call, so a close reported for this id no longer matches in
        // the observer.
        m_notifier->withdraw(*std::exchange(m_open, std::nullopt));
        m_withdrawn = true;
        return;
    }
    if (!std::exchange(m_withdrawn, false))
        return;
    // Stays set for every later delivery; the first caller's completion is not passed again.
    m_notification.quiet = true;
    deliver();
}

} // namespace vtt

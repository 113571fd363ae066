#include "platform/Popover.h"

#include <QBitmap>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/DesktopSession.h"
#include "platform/DesktopWindows.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/ScreenOverlay.h"
#include "platform/ScreenPlaces.h"
#include "platform/ViewController.h"

namespace vtt {

namespace {
// Keeps a window of the status item out of the task manager and the pager
// of a Wayland desktop (KWin lists XWayland utility windows there). Not on
// X11: there window managers such as Openbox then no longer hand the focus
// back to the popover when a window opened from it closes.
void popoverSkipTaskbar(QWidget *window)
{
    if (DesktopSession::kind() == DesktopSession::Kind::waylandXWayland)
        DesktopWindows::setSkipsTaskbar(window);
}
} // namespace

// --- window ------------------------------------------------------------------------

class PopoverWindow : public QWidget {
public:
    explicit PopoverWindow(Popover *owner) : QWidget(nullptr), m_owner(owner)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        setAutoFillBackground(false);
        setObjectName(QStringLiteral("PopoverWindow"));
        setWindowTitle(QGuiApplication::applicationDisplayName());
    }

    void setAttached(bool attached) { m_attached = attached; }

    // The outline of the body with its arrow, in window coordinates.
    QPainterPath outline(bool forMask) const
    {
        const Popover::Layout &layout = m_owner->m_layout;
        const QRectF body = forMask ? QRectF(layout.contentRect) : QRectF(layout.contentRect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, Popover::cornerRadius, Popover::cornerRadius);
        QPolygonF arrow;
        const qreal tip = layout.arrowX;
        const qreal half = Popover::arrowWidth / 2.0;
        if (layout.edge == Popover::Edge::right) {
            const qreal tipY = layout.arrowY;
            const qreal base = body.left() + 1;
            arrow << QPointF(base, tipY - half) << QPointF(forMask ? 0 : 0.5, tipY) << QPointF(base, tipY + half);
        } else if (layout.edge == Popover::Edge::below) {
            const qreal base = body.top() + 1;
            arrow << QPointF(tip - half, base) << QPointF(tip, forMask ? 0 : 0.5) << QPointF(tip + half, base);
        } else {
            const qreal base = body.bottom() - 1;
            const qreal end = forMask ? height() : height() - 0.5;
            arrow << QPointF(tip - half, base) << QPointF(tip, end) << QPointF(tip + half, base);
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(arrow);
        arrowPath.closeSubpath();
        return path.united(arrowPath);
    }

    void updateMask()
    {
        if (!m_attached) {
            clearMask();
            return;
        }
        // Pixel-exact: the region of the filled outline without antialiasing.
        QImage image(size(), QImage::Format_Mono);
        image.fill(0);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::color1);
            painter.drawPath(outline(true));
        }
        setMask(QBitmap::fromImage(image));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!m_attached) {
            painter.fillRect(rect(), Qt::white);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline(false));
    }

    void closeEvent(QCloseEvent *event) override
    {
        // The window's close button (window presentation) or the window
        // manager: the popover closes, the window object stays.
        event->ignore();
        m_owner->windowClosedByUser();
    }

    bool event(QEvent *event) override
    {
        // The content's layout changed what it asks for.
        if (event->type() == QEvent::LayoutRequest)
            m_owner->contentLayoutChanged();
        // Sent before the window is mapped: the attached popover belongs to
        // the status item, not to the task manager or the pager.
        if (event->type() == QEvent::Show && m_owner->m_presentation == Popover::Presentation::attached)
            popoverSkipTaskbar(this);
        const bool handled = QWidget::event(event);
        // The window manager put its frame around the window (it moves the
        // window into it): the frame, too, is kept inside the screen. One
        // that carried out a move before it took the window frames it in
        // place and reports no move: the first paint after the show, once
        // the window is mapped into its frame, tells then.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_owner->windowFrameKnown();
        else if (event->type() == QEvent::Paint && std::exchange(m_owner->m_frameCheckAtPaint, false))
            QMetaObject::invokeMethod(m_owner, [owner = QPointer<Popover>(m_owner)] {
                if (owner)
                    owner->windowFrameKnown();
            }, Qt::QueuedConnection);
        return handled;
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ActivationChange)
            m_owner->activationChanged(isActiveWindow());
        QWidget::changeEvent(event);
    }

    // Keys that no control took.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
            && m_owner->m_presentation == Popover::Presentation::attached && !isEditingText()) {
            event->accept();
            emit m_owner->cancelRequested();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // A text view with the keyboard keeps Escape for itself. The window's
    // own focus child is where its keys go, also before the toolkit counts
    // the window as active.
    bool isEditingText() const
    {
        const QWidget *focus = focusWidget();
        if (!focus)
            return false;
        if (const auto *text = qobject_cast<const QPlainTextEdit *>(focus))
            return !text->isReadOnly();
        if (const auto *text = qobject_cast<const QTextEdit *>(focus))
            return !text->isReadOnly();
        return false;
    }

    // Presses that no control took: a drag of the background.
    void mousePressEvent(QMouseEvent *event) override
    {
        m_dragging = event->button() == Qt::LeftButton;
        m_pressPosition = event->globalPosition().toPoint();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton))
            return;
        const QPoint offset = event->globalPosition().toPoint() - m_pressPosition;
        if (offset.manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = false;
        // A detached popover moves with its background, as by its title bar.
        if (m_owner->isDetached()) {
            if (QWindow *handle = windowHandle())
                handle->startSystemMove();
            return;
        }
        m_owner->detachByDrag(offset);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_dragging = false; }

private:
    Popover *m_owner;
    bool m_attached = true;
    bool m_dragging = false;
    QPoint m_pressPosition;
};

// --- popover -----------------------------------------------------------------------

Popover::Popover(QObject *parent) : QObject(parent) {}

Popover::~Popover()
{
    if (m_anchorFollowTimer)
        m_anchorFollowTimer->invalidate();
    if (m_content && m_content->isViewLoaded()) {
        QWidget *view = m_content->view();
        if (m_window && view->parentWidget() == m_window.get()) {
            view->hide();
            view->setParent(nullptr);
        }
    }
}

void Popover::ensureWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<PopoverWindow>(this);
    // Out of the selection overlay's way while it is up.
    m_aside = new ScreenOverlayAside(m_window.get());
    // When the screens change, a window of its own (detached, or the
    // ordinary window) stays within a screen, and the attached one hangs
    // from its anchor where that is now. At a show it places itself
    // (fitWindow, moveTopLeft), once: a second move after the window
    // manager's framing could take a place it reports from before the first.
    auto *keeper = new ScreenKeeper(m_window.get(), ScreenKeeper::Moments::screenChanges);
    keeper->keep = [this] {
        if (m_presentation == Presentation::attached) {
            followAnchor();
            return;
        }
        fitWindow(QRect());
        placeContent();
    };
    setPresentation(m_presentation);
}

void Popover::setContentViewController(ViewController *controller)
{
    if (m_content == controller)
        return;
    if (m_content && m_content->isViewLoaded() && m_window) {
        QWidget *old = m_content->view();
        if (old->parentWidget() == m_window.get()) {
            old->hide();
            old->setParent(nullptr);
        }
    }
    m_content = controller;
    if (isShown())
        placeContent();
}

void Popover::setContentSize(const QSize &size)
{
    m_contentSize = size;
    if (isShown())
        show(m_anchor, m_preferredEdge);
}

QSize Popover::fittingSize() const
{
    if (!m_content)
        return QSize();
    const QWidget *view = m_content->view();
    return view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
}

void Popover::contentLayoutChanged()
{
    // Only a popover that follows its content, and only when what the
    // content asks for changed.
    if (!isShown() || !m_contentSize.isEmpty() || !m_content || fittingSize() == m_shownSize)
        return;
    show(m_anchor, m_preferredEdge);
}

bool Popover::isShown() const
{
    return m_window && m_aside->isShown();
}

void Popover::placeContent()
{
    if (!m_window || !m_content)
        return;
    QWidget *view = m_content->view();
    if (view->parentWidget() != m_window.get())
        view->setParent(m_window.get());
    view->setGeometry(m_presentation == Presentation::attached ? m_layout.contentRect : m_window->rect());
    view->show();
}

void Popover::show(const QRect &anchor, Edge preferredEdge)
{
    ensureWindow();
    const bool wasShown = isShown();
    if (!wasShown)
        emit willShow();
    m_anchor = anchor;
    m_preferredEdge = preferredEdge;
    m_hasShown = true;

    QSize size = m_contentSize;
    if (size.isEmpty())
        size = fittingSize();
    if (size.isEmpty())
        size = QSize(300, 200);
    m_shownSize = size;

    const QPoint anchorCentre = anchor.center();
    const QRect available = DesktopWindows::availableGeometryAt(anchorCentre);
    if (m_presentation == Presentation::attached) {
        m_layoutArea = available;
        m_layout = layout(anchor, preferredEdge, size, available);
        // A native Wayland window cannot place itself; one of fixed size is
        // floated by tiling compositors instead of tiled.
        if (DesktopSession::kind() == DesktopSession::Kind::waylandNative)
            m_window->setFixedSize(m_layout.frame.size());
        m_window->setGeometry(m_layout.frame);
        m_window->updateMask();
    } else if (m_presentation == Presentation::detached) {
        // Below the anchor at first; the owner moves it where it belongs.
        if (!available.isEmpty())
            size = size.boundedTo(available.size());
        m_layout = Layout{QRect(QPoint(0, 0), size), QRect(QPoint(0, 0), size), Edge::below, size.width() / 2};
        m_window->resize(size);
        if (!wasShown) {
            m_detachedTopLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.y() + anchor.height());
            m_window->move(m_detachedTopLeft);
        }
        m_fitWhenFramed = !m_window->windowHandle() || m_window->windowHandle()->frameMargins().isNull();
    } else {
        // Centred on the anchor's screen the first time; then where it is
        // (the person may have moved it), its frame kept inside the
        // available area.
        // Until the frame is known, the window is centred again as its view
        // grows.
        if (!m_placedAsWindow)
            m_centreWhenFramed = available;
        fitWindow(m_centreWhenFramed);
        // Shown again where it was: the window manager takes the frame's
        // place, which the window system would otherwise be given the
        // window's own place for (it came back a frame's width off).
        if (!wasShown && m_placedAsWindow && m_window->windowHandle())
            m_window->windowHandle()->setFramePosition(m_window->pos());
        m_placedAsWindow = m_placedAsWindow || !available.isEmpty();
        m_fitWhenFramed = !m_window->windowHandle() || m_window->windowHandle()->frameMargins().isNull();
        if (!m_fitWhenFramed)
            m_centreWhenFramed = QRect();
    }
    m_frameCheckAtPaint = m_presentation != Presentation::attached && m_fitWhenFramed;
    placeContent();
    if (!wasShown) {
        m_aside->show();
        applyLevel();
        raiseWaitingAlert();
        m_window->update();
        emit didShow();
    } else {
        m_window->update();
    }
}

void Popover::raiseWaitingAlert()
{
    // An alert that waits for its answer keeps every other window of ours
    // from taking input: one the popover came up over (an answer shown
    // after a capture the alert stepped aside for) is put back on top once
    // the popover is on the screen (the window manager stacks a window it
    // maps above the others, so a raise before that is undone), so it can
    // still be answered.
    QWindow *handle = m_window->windowHandle();
    if (!handle || !QApplication::activeModalWidget())
        return;
    // New window flags make a new native window.
    if (m_alertWatchedWindow != handle) {
        m_alertWatchedWindow = handle;
        handle->installEventFilter(this);
    }
    m_alertToRaise = true;
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && m_alertToRaise && m_window && watched == m_window->windowHandle() &&
        m_window->windowHandle()->isExposed()) {
        m_alertToRaise = false;
        if (QWidget *alert = waitingAlert())
            raiseAlert(alert);
    }
    return QObject::eventFilter(watched, event);
}

QWidget *Popover::waitingAlert() const
{
    QWidget *alert = QApplication::activeModalWidget();
    return alert && alert != m_window.get() && alert->isVisible() ? alert : nullptr;
}

void Popover::raiseAlert(QWidget *alert)
{
    // Among the windows kept above, as the popover is, and active as the
    // person's own request (KWin keeps an application's own raise below
    // the window it activated last).
    DesktopWindows::setKeptAbove(alert, true);
    alert->raise();
    alert->activateWindow();
    DesktopWindows::requestActivation(alert);
}

void Popover::fitWindow(const QRect &centreOn, const std::optional<QPoint> &frameTopLeft)
{
    // The window manager's frame (title bar, borders), once the window has
    // been mapped into it; none before.
    const QMargins frame = m_window->windowHandle() ? m_window->windowHandle()->frameMargins() : QMargins();
    // The screen the window covers most (a screen that shrank or went
    // leaves it on another one, or beside one).
    const QRect available = centreOn.isEmpty() ? ScreenPlaces::availableAreaFor(m_window->frameGeometry()) : centreOn;
    QSize size = m_shownSize;
    if (!available.isEmpty()) {
        size = size.boundedTo(QSize(std::max(available.width() - frame.left() - frame.right(), 1),
                                    std::max(available.height() - frame.top() - frame.bottom(), 1)));
        // Never below what the content needs.
        if (m_content && m_content->isViewLoaded())
            size = size.expandedTo(m_content->view()->minimumSize().boundedTo(m_shownSize));
    }
    m_layout = Layout{QRect(QPoint(0, 0), size), QRect(QPoint(0, 0), size), Edge::below, size.width() / 2};
    if (m_window->size() != size)
        m_window->resize(size);
    if (available.isEmpty())
        return;
    const QPoint frameOffset(frame.left(), frame.top());
    QRect outer(frameTopLeft ? *frameTopLeft : m_window->geometry().topLeft() - frameOffset, size.grownBy(frame));
    if (!centreOn.isEmpty())
        outer.moveCenter(available.center());
    outer = ScreenPlaces::keptWithin(outer, available, outer.size());
    // The window itself is placed inside its frame. The widget's own idea
    // of the frame (pos(), move()) is renewed only when the window moves,
    // so a frame put around it in place would be left out of both.
    const QPoint client = outer.topLeft() + frameOffset;
    if (client != m_window->geometry().topLeft())
        m_window->setGeometry(QRect(client, size));
}

void Popover::windowFrameKnown()
{
    if (m_presentation == Presentation::attached || !m_fitWhenFramed || !m_window->windowHandle() ||
        m_window->windowHandle()->frameMargins().isNull())
        return;
    m_fitWhenFramed = false;
    if (m_presentation == Presentation::window)
        fitWindow(std::exchange(m_centreWhenFramed, QRect()));
    else
        fitWindow(QRect(), m_detachedTopLeft); // its title bar within the screen too
    placeContent();
}

void Popover::followAnchor()
{
    placeUnderCurrentAnchor();
    if (!anchorSource)
        return;
    // The status area moves its icon once it has seen the change itself.
    m_anchorFollowUntil = Scheduler::current().now() + anchorFollowTime;
    if (m_anchorFollowTimer && m_anchorFollowTimer->isValid())
        return;
    QPointer<Popover> self(this);
    m_anchorFollowTimer = Timer::scheduled(anchorFollowInterval, true, [self](Timer &timer) {
        if (!self || !self->isShown() || self->m_presentation != Presentation::attached ||
            Scheduler::current().now() > self->m_anchorFollowUntil) {
            timer.invalidate();
            return;
        }
        self->placeUnderCurrentAnchor();
    });
}

void Popover::placeUnderCurrentAnchor()
{
    if (!isShown() || m_presentation != Presentation::attached)
        return;
    QRect anchor = anchorSource ? anchorSource() : QRect();
    if (!anchor.isValid())
        anchor = m_anchor;
    if (anchor == m_anchor && DesktopWindows::availableGeometryAt(anchor.center()) == m_layoutArea)
        return;
    show(anchor, m_preferredEdge);
}

void Popover::showAgain()
{
    if (m_hasShown)
        show(m_anchor, m_preferredEdge);
}

void Popover::close()
{
    if (!isShown())
        return;
    emit willClose();
    m_aside->forget();
    m_window->hide();
    emit didClose();
}

void Popover::performClose(QObject *)
{
    close();
}

bool Popover::detachByDrag(const QPoint &offset)
{
    if (m_presentation != Presentation::attached || !isShown() || !shouldDetach || !shouldDetach())
        return false;
    QWidget *window = detachableWindow ? detachableWindow() : nullptr;
    if (!window)
        return false;
    const QPoint topLeft = m_window->geometry().topLeft() + m_layout.contentRect.topLeft() + offset;
    window->setGeometry(QRect(topLeft, window->size()));
    close();
    window->show();
    window->raise();
    window->activateWindow();
    DesktopWindows::requestActivation(window);
    emit didDetach(window);
    if (QWindow *handle = window->windowHandle())
        handle->startSystemMove();
    return true;
}

void Popover::windowClosedByUser()
{
    close();
}

void Popover::activationChanged(bool active)
{
    const quint64 change = ++m_activationChanges;
    if (active) {
        emit windowDidBecomeKey();
        return;
    }
    emit windowDidResignKey();
    // An ordinary window stays when the focus leaves it, as any other does.
    if (!DesktopSession::isWayland() || m_presentation == Presentation::window)
        return;
    // Lost when, once the focus has settled, no window of ours has it and
    // the popover was not made active again meanwhile.
    QPointer<Popover> self(this);
    const auto lost = [self, change] {
        return self && self->m_activationChanges == change && !QGuiApplication::focusWindow() &&
               self->m_window->isVisible();
    };
    MainQueue::asyncAfter(focusSettleDelay, [self, lost] {
        if (!lost())
            return;
        // One more turn: window events read while the delay ran out are
        // handled before it.
        MainQueue::async([self, lost] {
            if (lost())
                emit self->didLoseFocusToAnotherProgram();
        });
    });
}

void Popover::setPresentation(Presentation presentation)
{
    m_presentation = presentation;
    if (!m_window)
        return;
    const bool visible = isShown();
    Qt::WindowFlags flags;
    switch (presentation) {
    case Presentation::attached: flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint; break;
    case Presentation::window:
        // A dialog window: tiling desktops float it instead of tiling it.
        flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
        break;
    case Presentation::detached:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    }
    if (keepsAbove())
        flags |= Qt::WindowStaysOnTopHint;
    m_window->setAttached(presentation == Presentation::attached);
    // New flags remap the window: only when they change, so that showing a
    // shown window again does not make it flicker.
    if (m_windowFlags == flags)
        return;
    m_windowFlags = flags;
    m_window->setWindowFlags(flags);
    if (presentation != Presentation::attached)
        m_window->clearMask();
    if (visible)
        showAgain();
}

void Popover::detach()
{
    if (m_presentation != Presentation::detached)
        setPresentation(Presentation::detached);
}

void Popover::setLevel(int level)
{
    m_level = level;
    applyLevel();
}

void Popover::applyLevel()
{
    if (!m_window)
        return;
    const bool above = keepsAbove();
    if (QWindow *handle = m_window->windowHandle()) {
        // Changing the flags through the native window keeps the window
        // mapped (QWidget::setWindowFlags would hide it).
        Qt::WindowFlags flags = handle->flags();
        flags.setFlag(Qt::WindowStaysOnTopHint, above);
        if (flags != handle->flags())
            handle->setFlags(flags);
    } else {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    }
    DesktopWindows::setKeptAbove(m_window.get(), above);
}

bool Popover::keepsAbove() const
{
    // An ordinary window stays among the others (and under its dialogs).
    return m_level > normalWindowLevel && m_presentation != Presentation::window;
}

void Popover::activate()
{
    if (!isShown())
        return;
    // The keyboard goes to an alert that waits for its answer: the popover
    // takes no input until then.
    if (QWidget *alert = waitingAlert())
        raiseAlert(alert);
    else
        DesktopWindows::requestActivation(m_window.get());
}

QWidget *Popover::window() const
{
    return m_window.get();
}

void Popover::moveTopLeft(const QPoint &topLeft)
{
    m_centreWhenFramed = QRect();
    if (!m_window)
        return;
    m_window->move(topLeft);
    // A remembered place from before the screens changed: kept within one.
    if (m_presentation != Presentation::attached && isShown()) {
        m_detachedTopLeft = topLeft;
        fitWindow(QRect(), topLeft);
        placeContent();
    }
}

// --- anchor window -----------------------------------------------------------------

QRect AnchorWindow::frameUnder(const QRect &rect)
{
    return QRect(rect.x() + rect.width() / 2 - 10, rect.y() + rect.height() + 1, 20, 1);
}

AnchorWindow::AnchorWindow(const QRect &rect) : m_frame(frameUnder(rect))
{
    m_widget = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                        | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                                        | Qt::NoDropShadowWindowHint);
    m_widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_widget->setObjectName(QStringLiteral("AnchorWindow"));
    m_widget->setGeometry(m_frame);
    // An outline that lies outside the window: nothing of it is drawn.
    m_widget->setMask(QRegion(-2, -2, 1, 1));
}

AnchorWindow::~AnchorWindow()
{
    delete m_widget.data();
}

void AnchorWindow::orderFront()
{
    if (!m_widget)
        return;
    // Part of the status item, as the popover is: no task of its own.
    popoverSkipTaskbar(m_widget);
    m_widget->show();
    m_widget->raise();
}

void AnchorWindow::close()
{
    if (m_widget)
        m_widget->hide();
}

bool AnchorWindow::isVisible() const
{
    return m_widget && m_widget->isVisible();
}

} // namespace vtt

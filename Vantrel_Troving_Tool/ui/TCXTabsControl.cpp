/*
 * Builds a scrollable strip of tab buttons from a data source, keeps the selected index and lets a
 * tab be dragged to a new place or retitled in place. reloadTabs pairs buttons with items by
 * index, and layoutTabButtons gives them frames and stacking order. A click goes through
 * selectTab, which stores the index, tells the listeners and then either opens the title editor or
 * arms a drag that eventFilter starts on the next move. A drag lives in m_drag from reorderTab
 * until reorderDrop, which reports the new order before it reloads.
 */
#include "ui/TCXTabsControl.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "platform/NotificationCenter.h"

namespace vtt {

namespace {

// Shared by all strips of the process and read when an animation starts, so a change does not
// touch one already running.
int g_animationDuration = 200;

const char *const kFrameAnimationName = "tcxFrameAnimation";

// Sets a widget's frame, through a short animation when asked; a running
// animation of the same widget is stopped first so the newest frame wins.
void setFrame(QWidget *widget, const QRect &frame, bool animated, std::function<void()> done = {})
{
    if (auto *running = widget->findChild<QPropertyAnimation *>(QLatin1String(kFrameAnimationName),
                                                                Qt::FindDirectChildrenOnly)) {
        // An animation stopped midway does not emit finished, so the callback of the replaced one
        // is dropped. DeleteWhenStopped only schedules the deletion; deleting here keeps the next
        // findChild from returning the stopped animation.
        running->stop();
        delete running;
    }
    if (!animated || g_animationDuration <= 0) {
        widget->setGeometry(frame);
        if (done)
            done();
        return;
    }
    // No start value is set, so Qt starts from the widget's current geometry and a replaced
    // animation carries on from where it had got to.
    auto *animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setObjectName(QLatin1String(kFrameAnimationName));
    animation->setDuration(g_animationDuration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(frame);
    if (done)
        QObject::connect(animation, &QPropertyAnimation::finished, widget, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Rounds both edges instead of the width, so neighbours meet without a gap or overlap. With a
// width of 33.4, tabs at 0, 33.4 and 66.8 get the edges 0, 33, 67 and 100, hence widths of 33, 34
// and 33.
QRect roundedFrame(double x, double y, double width, double height)
{
    const int left = qRound(x);
    const int top = qRound(y);
    return QRect(left, top, qRound(x + width) - left, qRound(y + height) - top);
}

// Scrolls sideways along whichever axis the wheel or trackpad moved most,
// so a plain mouse wheel scrolls the tabs too.
class TabsScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        // Devices that report no pixel delta fall back to the angle: a usual wheel notch of 120
        // becomes 40 pixels.
        const QPoint delta = pixels.isNull() ? angle / 3 : pixels;
        const int amount = std::abs(delta.x()) >= std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar *bar = horizontalScrollBar();
        // With nothing to scroll the event is left unaccepted, so a parent widget can still use
        // it.
        if (amount == 0 || bar->maximum() == 0) {
            event->ignore();
            return;
        }
        // A negative delta moves the view to the right: an angle of -120 adds 40 to the bar's
        // value, which the bar clamps to its range.
        bar->setValue(bar->value() - amount);
        event->accept();
    }
};

} // namespace

// State of one reorder drag. x0, p0, prev and ghostX are all x positions in m_tabsView's
// coordinates, while the ghost itself is a child of the strip and is placed in the strip's
// coordinates.
struct TCXTabsControl::Drag {
    QPointer<TCXTabButton> button;
    // Current visual order, changed swap by swap while the buttons keep their old index until the
    // reload. An entry turns null if its button is destroyed.
    QList<QPointer<TCXTabButton>> ordered;
    std::unique_ptr<TCXTabButton> ghost;
    double x0 = 0;
    double p0 = 0;
    double prev = 0;
    double ghostX = 0;
    bool moved = false;
    // Index to select after the drop; it shifts along with each swap.
    qsizetype temp = 0;
    // Set once the mouse is up: further moves and a second release are then ignored while the
    // ghost travels to its slot.
    bool homing = false;

    QList<TCXTabButton *> orderedButtons() const
    {
        QList<TCXTabButton *> buttons;
        for (const QPointer<TCXTabButton> &button : ordered) {
            if (button)
                buttons.append(button.data());
        }
        return buttons;
    }
};

void TCXTabsControl::setAnimationDuration(int milliseconds)
{
    g_animationDuration = milliseconds;
}

TCXTabsControl::TCXTabsControl(QWidget *parent)
    : QWidget(parent), m_style(std::make_shared<TCXDefaultStyle>())
{
    m_scrollView = new TabsScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The bars are only hidden. Their range and value still work, and wheelEvent scrolls through
    // the horizontal one.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tabs view must keep the width layoutTabButtons gives it; if it were resized to the
    // viewport there would be nothing to scroll.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    m_scrollView->setGeometry(rect());

    m_tabsView = new QWidget;
    m_tabsView->setAutoFillBackground(false);
    m_tabsView->setGeometry(0, 0, 0, height());
    // The scroll area takes ownership of the tabs view, which is why it was created without a
    // parent.
    m_scrollView->setWidget(m_tabsView);
    setFocusPolicy(Qt::ClickFocus);
}

// Defined here because m_drag's unique_ptr needs the complete Drag type to destroy it, and the
// header only declares it.
TCXTabsControl::~TCXTabsControl() = default;

QSize TCXTabsControl::sizeHint() const
{
    return QSize(qRound(m_cell.cellSizeForBounds(QRectF(rect())).width()),
                 qRound(m_style->tabsControlRecommendedHeight()));
}

QList<TCXTabButton *> TCXTabsControl::tabButtons() const
{
    QList<TCXTabButton *> buttons;
    if (!m_tabsView)
        return buttons;
    for (QObject *child : m_tabsView->children()) {
        if (auto *button = qobject_cast<TCXTabButton *>(child))
            buttons.append(button);
    }
    // The order of children() cannot be relied on, since raise() in layoutTabButtons rearranges
    // it. Sorting by index restores the tab order.
    std::stable_sort(buttons.begin(), buttons.end(), [](TCXTabButton *a, TCXTabButton *b) {
        if (!a->index())
            return b->index().has_value();
        return b->index() && *a->index() < *b->index();
    });
    return buttons;
}

// --- reload and layout ------------------------------------------------------

void TCXTabsControl::reloadTabs()
{
    TCXTabsControlDataSource *source = dataSource();
    if (!source)
        return;
    const qsizetype old = tabButtons().size();
    const qsizetype n = source->tabsControlNumberOfTabs(this);

    if (n < old) {
        // tabButtons() returns a separate list, so deleting buttons inside the loop does not
        // disturb the iteration.
        for (TCXTabButton *button : tabButtons()) {
            if (button->index() && *button->index() >= n) {
                if (m_pendingDragButton == button)
                    clearPendingDrag();
                // The edit of a tab that goes away ends here, unreported:
                // its item is no longer the data source's.
                if (m_editingTab && m_editingTab->button == button)
                    endTitleEditing(false);
                delete button;
            }
        }
    }
    const QList<TCXTabButton *> existing = tabButtons();
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant item = source->tabsControlItemAtIndex(this, i);
        TCXTabButton *button = nullptr;
        if (i < old && i < existing.size()) {
            // Buttons are reused by position, not by item: after a reorder the button at index 0
            // simply takes over whatever item is now first.
            button = existing.at(i);
        } else {
            button = new TCXTabButton(i, item, [this](TCXTabButton *sender) { onSelectTab(sender); }, m_style,
                                      m_tabsView);
            button->setOn(false);
            // A child added to a parent that is already visible stays hidden until it is shown.
            button->show();
        }
        button->setIndex(i);
        button->setItem(item);
        TCXTabsControlDelegate *delegate = this->delegate();
        button->setEditable(delegate ? delegate->tabsControlCanEditTitleOfItem(this, item).value_or(false) : false);
        button->setButtonPosition(tabPositionFor(i, n));
        button->setStyle(m_style);
        button->setTitle(source->tabsControlTitleForItem(this, item));
        button->setIcon(source->tabsControlIconForItem(this, item));
        button->setMenu(source->tabsControlMenuForItem(this, item));
        button->setAlternativeTitleIcon(source->tabsControlTitleAlternativeIconForItem(this, item));
    }
    layoutTabButtons();
}

// Places the given buttons from left to right in list order, which during a drag differs from
// their index order. The style's offset shifts a tab and all that follow: with a width of 100 and
// offsets of 0, -10 and -10, the tabs start at 0, 90 and 180.
void TCXTabsControl::layoutTabButtons(const QList<TCXTabButton *> &buttons, bool animated)
{
    // The scroll view fills the strip; a strip that has not been shown yet
    // has had no resize event, so its own size is the one to trust.
    if (m_scrollView->geometry() != rect())
        m_scrollView->setGeometry(rect());
    const double h = height();
    // The equal part of the strip per tab, such as 100 for three tabs in 300 pixels; the style
    // turns it into the real width. An empty list must not divide by zero.
    const double share = buttons.isEmpty() ? 0.0 : width() / double(buttons.size());
    const double w = m_style->tabButtonWidth().widthForShare(share);
    TCXTabsControlDelegate *delegate = this->delegate();

    double x = 0;
    double total = 0;
    qsizetype k = 0;
    for (TCXTabButton *button : buttons) {
        const QPointF offset = m_style->tabButtonOffset(button->buttonPosition().value_or(TCXTabPosition::middle));
        button->setZPosition(button->isOn() ? double(std::numeric_limits<float>::max()) : double(k));
        // A hidden button, such as the one being dragged, takes its new frame at once.
        // reorderDragTo and reorderMouseUp read that frame as the tab's slot, so it must not lag
        // behind in an animation.
        setFrame(button, roundedFrame(x + offset.x(), offset.y(), w, h), animated && !button->isHidden());
        if (delegate) {
            if (const std::optional<bool> selectable = delegate->tabsControlCanSelectItem(this, button->item()))
                button->setTabEnabled(*selectable);
        }
        x += w + offset.x();
        total += w;
        ++k;
    }
    setFrame(m_tabsView, roundedFrame(0, 0, total, h), animated);

    // Higher z is drawn later, so the selected tab covers its neighbours.
    QList<TCXTabButton *> stacked = tabButtons();
    std::stable_sort(stacked.begin(), stacked.end(),
                     [](TCXTabButton *a, TCXTabButton *b) { return a->zPosition() < b->zPosition(); });
    for (TCXTabButton *button : stacked)
        button->raise();
}

void TCXTabsControl::setStyle(TCXStylePtr style)
{
    // Null is refused, so m_style is never null and the layout and size code can use it unchecked.
    if (!style)
        return;
    m_style = std::move(style);
    m_cell.setStyle(m_style);
    update();
    for (TCXTabButton *button : tabButtons())
        button->setStyle(m_style);
    layoutTabButtons();
    // The style supplies the recommended height, so the size hint may have changed.
    updateGeometry();
}

void TCXTabsControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scrollView->setGeometry(rect());
    // Each tab's share depends on the strip's width, so the tabs are laid out again.
    layoutTabButtons();
}

void TCXTabsControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_cell.drawWithFrame(painter, QRectF(rect()));
}

// --- selection --------------------------------------------------------------

void TCXTabsControl::postSelectionDidChange()
{
    NotificationCenter::defaultCenter().post(TCXTabsControlSelectionDidChangeNotification,
                                             QVariant::fromValue<QObject *>(this));
}

void TCXTabsControl::updateTabSelectionStates()
{
    const QList<TCXTabButton *> buttons = tabButtons();
    if (m_selectedButtonIndex) {
        for (TCXTabButton *button : buttons) {
            if (button->index() == m_selectedButtonIndex) {
                m_scrollView->ensureWidgetVisible(button, 0, 0);
                break;
            }
        }
    }
    for (TCXTabButton *button : buttons)
        button->setOn(button->index() && m_selectedButtonIndex && *button->index() == *m_selectedButtonIndex);
    layoutTabButtons();
    postSelectionDidChange();
}

void TCXTabsControl::selectItemAtIndex(qsizetype index, bool isUserInitiated)
{
    const QList<TCXTabButton *> buttons = tabButtons();
    if (index < 0 || index >= buttons.size())
        return;
    selectTab(buttons.at(index), isUserInitiated);
}

void TCXTabsControl::selectTab(QObject *sender, bool isUserInitiated)
{
    auto *button = qobject_cast<TCXTabButton *>(sender);
    if (!button || !button->isTabEnabled())
        return;
    // The action, the notification and the delegate run outside code that may reload the tabs and
    // destroy this button, so the guard is checked again before the button is used.
    QPointer<TCXTabButton> guard(button);
    m_selectedButtonIndex = button->index();
    updateTabSelectionStates();
    if (m_action)
        m_action(this);
    postSelectionDidChange();
    if (!guard)
        return;
    const QVariant item = button->item();
    if (TCXTabsControlDelegate *delegate = this->delegate())
        delegate->tabsControlDidChangeSelection(this, item, isUserInitiated);
    if (!guard)
        return;

    // Editing and dragging need a mouse press; a selection made without one ends here.
    const std::optional<TCXMouseDown> press = TCXTabButton::currentMouseDown();
    if (!press)
        return;
    if (press->clickCount >= 2) {
        editTabButton(button);
        return;
    }
    TCXTabsControlDelegate *delegate = this->delegate();
    if (delegate && delegate->tabsControlCanReorderItem(this, button->item()).value_or(false) && window()) {
        // Whether this click becomes a drag is decided by the button's next
        // mouse event: a move starts the drag, a release ends the click.
        clearPendingDrag();
        m_pendingDragButton = button;
        m_pendingDragPress = press->globalPosition;
        button->installEventFilter(this);
    }
}

// --- reorder drag -----------------------------------------------------------

void TCXTabsControl::clearPendingDrag()
{
    if (m_pendingDragButton)
        m_pendingDragButton->removeEventFilter(this);
    m_pendingDragButton = nullptr;
}

// Watches only the button armed by selectTab. There is no minimum distance: the first move with
// the left button down starts the drag, while a release or hide disarms it and still reaches the
// button.
bool TCXTabsControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pendingDragButton) {
        if (event->type() == QEvent::MouseMove) {
            auto *move = static_cast<QMouseEvent *>(event);
            if (move->buttons() & Qt::LeftButton) {
                TCXTabButton *button = m_pendingDragButton;
                const QPointF press = m_pendingDragPress;
                // Must come after the copies above, since it clears the member, and before
                // reorderTab, whose hiding of the button would otherwise pass through this filter.
                clearPendingDrag();
                reorderTab(button, press);
                // Applies the move that started the drag, so the ghost does not wait for the next
                // event to catch up.
                reorderDragTo(move->globalPosition());
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide) {
            clearPendingDrag();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TCXTabsControl::reorderTab(TCXTabButton *button, const QPointF &pressGlobalPosition)
{
    if (m_drag)
        reorderMouseUp(false);
    m_drag = std::make_unique<Drag>();
    Drag &drag = *m_drag;
    drag.button = button;
    for (TCXTabButton *each : tabButtons())
        drag.ordered.append(each);
    drag.x0 = button->geometry().x();
    drag.p0 = m_tabsView->mapFromGlobal(pressGlobalPosition).x();
    drag.prev = drag.p0;
    drag.ghostX = drag.x0;
    // selectTab has already selected the pressed tab, so this normally starts as the dragged tab's
    // own index.
    drag.temp = m_selectedButtonIndex.value_or(button->index().value_or(0));

    // The ghost follows the pointer above the scroll view; the strip takes
    // the mouse, since the button it started on hides.
    drag.ghost = button->copy();
    drag.ghost->setParent(this);
    drag.ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    drag.ghost->setGeometry(QRect(m_tabsView->mapTo(this, button->geometry().topLeft()), button->size()));
    drag.ghost->show();
    drag.ghost->raise();
    grabMouse();
    button->hide();
}

// Moves the ghost with the pointer and shifts the tab by at most one place per event. The swap
// comes when the ghost's centre leaves the tab's slot: for a slot from 100 to 200, a move of 51 to
// the right puts the centre at 201 and swaps with the right neighbour. The layout then moves the
// slot to the new place, so the next swap needs the centre beyond 300.
void TCXTabsControl::reorderDragTo(const QPointF &globalPosition)
{
    if (!m_drag || m_drag->homing || !m_drag->button)
        return;
    Drag &drag = *m_drag;
    TCXTabButton *button = drag.button;
    const double p = m_tabsView->mapFromGlobal(globalPosition).x();

    drag.ghostX = drag.x0 + (p - drag.p0);
    const QPoint ghostOrigin = m_tabsView->mapTo(this, QPoint(qRound(drag.ghostX), button->geometry().y()));
    drag.ghost->move(ghostOrigin.x(), drag.ghost->y());

    const qsizetype i = drag.ordered.indexOf(button);
    const double mid = drag.ghostX + drag.ghost->width() / 2.0;
    const QRect frame = button->geometry();
    std::optional<qsizetype> j;
    // Only the neighbour on the side the pointer is heading for is considered, so a tab that has
    // just been swapped does not jump back while the pointer keeps its direction.
    if (drag.prev > p) {
        if (frame.x() > mid && i > 0)
            j = i - 1;
    } else if (mid > frame.x() + frame.width() && i < drag.ordered.size() - 1) {
        j = i + 1;
    }
    if (j) {
        drag.ordered.swapItemsAt(i, *j);
        const qsizetype count = drag.ordered.size();
        // Just these two places changed hands. Their positions must be set before the layout,
        // which asks the style for an offset by position.
        if (drag.ordered.at(i))
            drag.ordered.at(i)->setButtonPosition(tabPositionFor(i, count));
        if (drag.ordered.at(*j))
            drag.ordered.at(*j)->setButtonPosition(tabPositionFor(*j, count));
        drag.temp += *j - i;
        layoutTabButtons(drag.orderedButtons(), true);
        drag.moved = true;
    }
    drag.prev = p;
}

void TCXTabsControl::reorderMouseUp(bool animated)
{
    if (!m_drag || m_drag->homing)
        return;
    // Set before anything else, so that a later move or release cannot act on a drag that is
    // already ending.
    m_drag->homing = true;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    TCXTabButton *button = m_drag->button;
    if (!button || !animated) {
        reorderDrop();
        return;
    }
    // The button's slot is in the tabs view's coordinates and the ghost lives in the strip, so
    // scrolling has to be mapped in.
    const QRect home(m_tabsView->mapTo(this, button->geometry().topLeft()), button->size());
    setFrame(m_drag->ghost.get(), home, true, [this] {
        // Queued: the animation that calls this belongs to the ghost.
        QMetaObject::invokeMethod(this, [this] { reorderDrop(); }, Qt::QueuedConnection);
    });
}

void TCXTabsControl::reorderDrop()
{
    if (!m_drag)
        return;
    // Taking the drag out of the member first means the delegate already sees isDragging() as
    // false and cannot end the same drag twice.
    std::unique_ptr<Drag> drag = std::move(m_drag);
    drag->ghost.reset();
    if (drag->button)
        drag->button->show();
    // The delegate must store the new order before the reload, which reads the items back by
    // index. Dragging A past B in A, B, C reports B, A, C; the reload gives index 1 to A, and
    // temp, now 1 instead of 0, keeps A selected.
    if (drag->moved) {
        QVariantList items;
        for (TCXTabButton *button : drag->orderedButtons())
            items.append(button->tabItem());
        if (TCXTabsControlDelegate *delegate = this->delegate())
            delegate->tabsControlDidReorderItems(this, items);
    }
    reloadTabs();
    m_selectedButtonIndex = drag->temp;
    updateTabSelectionStates();
}

void TCXTabsControl::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag) {
        reorderDragTo(event->globalPosition());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TCXTabsControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag && event->button() == Qt::LeftButton) {
        reorderMouseUp(true);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TCXTabsControl::hideEvent(QHideEvent *event)
{
    // A drag whose window goes away ends where it is.
    if (m_drag)
        reorderMouseUp(false);
    QWidget::hideEvent(event);
}

// --- title editing ----------------------------------------------------------

void TCXTabsControl::editTabButton(TCXTabButton *button)
{
    TCXTabsControlDelegate *delegate = this->delegate();
    if (!button->item().isValid() || !delegate ||
        !delegate->tabsControlCanEditTitleOfItem(this, button->item()).value_or(false))
        return;
    // Only one title is edited at a time, so an open edit is finished and reported first.
    if (m_fieldEditor)
        textDidEndEditing();

    setFocus(Qt::OtherFocusReason);
    // Keeps the title from before the edit, so that endTitleEditing can tell whether it changed.
    m_editingTab = EditingTab{button->title(), button};
    TCXTabButtonCell *cell = button->cell();
    if (!cell)
        return;
    cell->setHighlighted(true);
    const TCXTitleEditorSettings settings = m_style->tabButtonTitleEditorSettings();

    auto *editor = new QLineEdit(button);
    editor->setFrame(false);
    editor->setFont(settings.font);
    editor->setAlignment(settings.alignment | Qt::AlignVCenter);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, settings.textColor);
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    editor->setAutoFillBackground(false);
    editor->setGeometry(cell->titleRectForBounds(QRectF(button->rect())).toAlignedRect());
    editor->setText(cell->title());
    editor->selectAll();
    // Emptied so the old title is not painted beneath the transparent editor; the editor has to be
    // filled from the cell before this.
    cell->setTitle(QString());
    m_fieldEditor = editor;
    connect(editor, &QLineEdit::editingFinished, this, &TCXTabsControl::textDidEndEditing);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void TCXTabsControl::textDidEndEditing()
{
    endTitleEditing(true);
}

void TCXTabsControl::endTitleEditing(bool report)
{
    if (!m_fieldEditor) {
        m_editingTab.reset();
        return;
    }
    QLineEdit *editor = m_fieldEditor;
    // Hiding the editor takes its focus, which would emit editingFinished and enter this method
    // again. Clearing the member and disconnecting first prevents that.
    m_fieldEditor = nullptr;
    disconnect(editor, nullptr, this, nullptr);
    const QString newTitle = editor->text();
    editor->hide();
    // Deletion is deferred because this may be running inside the editor's own editingFinished
    // signal.
    editor->deleteLater();

    TCXTabButton *button = m_editingTab ? m_editingTab->button.data() : nullptr;
    if (button && button->cell()) {
        button->cell()->setHighlighted(false);
        button->cell()->setTitle(newTitle);
    }
    setFocus(Qt::OtherFocusReason);
    // A non-null button implies that m_editingTab is set, so its title can be read. An unchanged
    // title is not reported.
    if (report && button && button->item().isValid() && newTitle != m_editingTab->title) {
        if (TCXTabsControlDelegate *delegate = this->delegate())
            delegate->tabsControlSetTitle(this, newTitle, button->item());
        if (TCXTabsControlDataSource *source = dataSource(); source && m_selectedButtonIndex)
            button->setItem(source->tabsControlItemAtIndex(this, *m_selectedButtonIndex));
    }
    m_editingTab.reset();
}

} // namespace vtt

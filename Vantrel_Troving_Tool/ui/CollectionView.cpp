/*
 * Shows a scrolling grid that keeps cells only for the items in sight and reuses those that leave.
 * The layout object supplies the frames, the data source the number of items and the cells, and
 * the scroll bar's value is the offset between content and viewport. Reloads, resizes, appends and
 * scrolling all end in updateVisibleItems, which brings m_visible, the map from item number to
 * cell, in line with the layout. Cells pass between m_visible and the pool of their identifier,
 * while the selection is kept by item number and so outlasts them. Keyboard focus is looked after
 * separately, since cells come and go under it.
 */
#include "ui/CollectionView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "ui/FirstEventViews.h"
#include "ui/FocusRing.h"

namespace vtt {

CollectionViewItem::CollectionViewItem(QWidget *parent) : QWidget(parent)
{
    // Takes the keyboard by Tab but not by a click, so selecting with the mouse leaves the focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
}

CollectionView *CollectionViewItem::grid() const
{
    // The cell's parent is the viewport, whose parent is the grid.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (auto *found = qobject_cast<CollectionView *>(up))
            return found;
    return nullptr;
}

bool CollectionViewItem::event(QEvent *event)
{
    // The base class goes first, so the ring is painted on top of what the cell has drawn.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint)
        paintFocusRingIfFocused(*this, 8);
    return handled;
}

void CollectionViewItem::keyPressEvent(QKeyEvent *event)
{
    const bool choose = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad arrives with KeypadModifier, which is therefore masked out.
    // Any other modifier, as in Ctrl+Return, leaves the key to the base class.
    if (!choose || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key held down is accepted on each repeat but selects only on the first press.
    if (CollectionView *view = grid(); view && !event->isAutoRepeat())
        view->selectItem(this);
}

void CollectionViewItem::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (CollectionView *view = grid())
        view->scrollToShow(this);
}

void CollectionViewItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Accepting the press makes this cell the receiver of the release, wherever the pointer is
        // by then. A click counts only if the release falls inside the cell, so dragging out
        // cancels it.
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CollectionViewItem::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (CollectionView *view = grid())
        view->selectItem(this);
}

CollectionView::CollectionView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(20);
    acceptFirstMouse(this);
}

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout)
{
    // The old layout loses its pointer to the grid before the assignment destroys it. A null
    // layout is accepted and leaves the grid empty.
    if (m_layout)
        m_layout->m_collectionView = nullptr;
    m_layout = std::move(layout);
    if (m_layout)
        m_layout->m_collectionView = this;
    // Cells in use go back to the pool first, as updateVisibleItems only moves a cell that is
    // already shown and would leave it at the old layout's size.
    takeBackAll();
    prepareAndRelayout();
}

void CollectionView::registerItem(const QString &identifier, ItemFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

// Hands out a pooled cell before making a new one, so the number of cells follows what is in sight
// rather than the number of items. An identifier without a factory, or a factory that gives null,
// yields null, and updateVisibleItems then leaves that place empty.
CollectionViewItem *CollectionView::makeItem(const QString &identifier, const ItemIndexPath &)
{
    QList<CollectionViewItem *> &pool = m_pool[identifier];
    if (!pool.isEmpty()) {
        CollectionViewItem *item = pool.takeLast();
        item->prepareForReuse();
        return item;
    }
    const auto factory = m_factories.constFind(identifier);
    if (factory == m_factories.constEnd() || !*factory)
        return nullptr;
    CollectionViewItem *item = (*factory)();
    if (!item)
        return nullptr;
    // recycle files the cell under this identifier, so it comes back only for requests of the same
    // kind.
    item->m_reuseIdentifier = identifier;
    item->setParent(viewport());
    item->hide();
    ++m_created;
    return item;
}

void CollectionView::reloadData()
{
    // The focused cell's number and keys are read before takeBackAll, which drops the focus and
    // empties m_visible.
    const int focused = keyboardItem();
    const QStringList keys = focused >= 0 ? m_visible.value(focused)->representedKeys() : QStringList();
    takeBackAll();
    m_selection.clear();
    prepareAndRelayout();
    if (focused >= 0)
        giveKeyboardAfterReload(focused, keys);
}

int CollectionView::keyboardItem() const
{
    // Asks the window, not the application, so the cell is found even while the window is
    // inactive. The focus may also sit on a widget inside the cell.
    const QWidget *focus = window()->focusWidget();
    if (!focus)
        return -1;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        if (it.value() == focus || it.value()->isAncestorOf(focus))
            return it.key();
    return -1;
}

// Looks first for a visible cell that shares at least one key with the old one, so the keyboard
// follows the item. Otherwise it takes the same number, capped at the last item: number 7 with 5
// items left becomes 4.
void CollectionView::giveKeyboardAfterReload(int item, const QStringList &keys)
{
    CollectionViewItem *target = nullptr;
    for (CollectionViewItem *cell : std::as_const(m_visible)) {
        const QStringList shown = cell->representedKeys();
        if (std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) { return shown.contains(key); })) {
            target = cell;
            break;
        }
    }
    if (!target && m_numberOfItems > 0)
        target = itemAt(std::min(item, m_numberOfItems - 1));
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void CollectionView::insertItems(const QList<ItemIndexPath> &indexPaths)
{
    const int oldCount = m_numberOfItems;
    const int newCount = m_dataSource ? std::max(0, m_dataSource->numberOfItemsInSection(*this, 0)) : 0;
    // The short way is only for items added at the very end: with 100 items before and 103 now,
    // the paths must be 100, 101 and 102 in that order, all in section 0. Anything else reloads,
    // which also clears the selection. The short way keeps both the selection and the cells on
    // screen.
    bool appended = !indexPaths.isEmpty() && newCount == oldCount + indexPaths.size();
    for (qsizetype i = 0; appended && i < indexPaths.size(); ++i)
        appended = indexPaths.at(i).section == 0 && indexPaths.at(i).item == oldCount + i;
    if (!appended || !m_layout) {
        reloadData();
        return;
    }
    m_numberOfItems = newCount;
    if (!m_layout->prepareForAppendedItems(oldCount, newCount)) {
        reloadData();
        return;
    }
    updateScrollBars();
    updateVisibleItems();
}

// The order matters: the layout needs the new count, the scroll range needs the layout's height,
// and the visible cells need the offset, which a smaller range may have changed.
void CollectionView::prepareAndRelayout()
{
    m_numberOfItems = m_dataSource ? std::max(0, m_dataSource->numberOfItemsInSection(*this, 0)) : 0;
    if (m_layout)
        m_layout->prepareLayout();
    updateScrollBars();
    updateVisibleItems();
}

QSizeF CollectionView::contentSize() const
{
    return m_layout ? m_layout->collectionViewContentSize() : QSizeF();
}

QRectF CollectionView::bounds() const
{
    return QRectF(0, contentOffsetY(), viewport()->width(), viewport()->height());
}

double CollectionView::contentOffsetY() const
{
    return verticalScrollBar()->value();
}

void CollectionView::scrollToY(double y)
{
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void CollectionView::updateScrollBars()
{
    // Rounded up so the last fraction of a pixel can be reached: a height of 1000.4 in a viewport
    // of 300 gives a range of 0 to 701. Content shorter than the viewport gives 0 to 0.
    const int contentHeight = static_cast<int>(std::ceil(contentSize().height()));
    const int page = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, contentHeight - page));
}

void CollectionView::scrollContentsBy(int, int dy)
{
    // The cells on screen move with the viewport; those that came into
    // sight are laid out, those that left go to the pool.
    viewport()->scroll(0, dy);
    updateVisibleItems();
    emit boundsChanged();
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_layout)
        m_layout->invalidateLayout();
    prepareAndRelayout();
    emit boundsChanged();
}

// Stops keys the cells did not take, so that arrow keys don't scroll the area and no key goes on
// to the parent widgets.
void CollectionView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void CollectionView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void CollectionView::updateVisibleItems()
{
    // Placing, showing or hiding a cell can lead back here through focus or scrolling, and a
    // nested run would change m_visible under the loops below.
    if (m_updating)
        return;
    m_updating = true;
    const QRectF visible = bounds();
    QList<CollectionViewLayoutAttributes> attributes;
    if (m_layout && m_numberOfItems > 0 && visible.height() > 0)
        attributes = m_layout->layoutAttributesForElementsInRect(visible);

    QSet<int> wanted;
    for (const CollectionViewLayoutAttributes &attribute : std::as_const(attributes))
        if (attribute.indexPath.item < m_numberOfItems)
            wanted.insert(attribute.indexPath.item);
    // Cells that left are recycled before new ones are asked for, so they can serve the items
    // coming into sight in the same pass.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!wanted.contains(it.key())) {
            recycle(it.value());
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    const int offset = static_cast<int>(contentOffsetY());
    for (const CollectionViewLayoutAttributes &attribute : std::as_const(attributes)) {
        const int number = attribute.indexPath.item;
        if (number >= m_numberOfItems)
            continue;
        const QRect frame = attribute.frame.toRect();
        // Frames are in content coordinates and cells sit in the viewport: a frame at y 520 with
        // an offset of 500 is placed at 20.
        const QPoint position(frame.x(), frame.y() - offset);
        if (CollectionViewItem *shown = m_visible.value(number, nullptr)) {
            if (shown->pos() != position)
                shown->move(position);
            continue;
        }
        CollectionViewItem *item = m_dataSource ? m_dataSource->itemForRepresentedObjectAt(*this, attribute.indexPath)
                                                : nullptr;
        if (!item)
            continue;
        if (item->parentWidget() != viewport())
            item->setParent(viewport());
        item->setGeometry(QRect(position, frame.size()));
        // Set for each cell placed here, as a pooled cell comes back unselected while m_selection
        // still knows the item's number.
        item->setSelected(m_selection.contains(number));
        m_visible.insert(number, item);
        if (m_delegate)
            m_delegate->willDisplay(*this, *item, attribute.indexPath);
        item->show();
    }
    // Tab follows the cells' order, whatever order the pool gave them out in.
    QWidget *previous = nullptr;
    for (CollectionViewItem *item : std::as_const(m_visible)) {
        if (previous)
            QWidget::setTabOrder(previous, item);
        previous = item;
    }
    m_updating = false;
}

void CollectionView::recycle(CollectionViewItem *item)
{
    // A cell that leaves with the keyboard hands it to no other cell (its
    // hiding would move the focus on, and scroll, in the middle of a reload);
    // a reload gives it on afterwards.
    QWidget *focus = window()->focusWidget();
    if (focus && (focus == item || item->isAncestorOf(focus)))
        focus->clearFocus();
    item->hide();
    item->viewDidDisappear();
    // Clears only the cell's look. The number stays in m_selection, so the item is selected again
    // when scrolled back. Taking the cell out of m_visible is left to the caller.
    item->setSelected(false);
    m_pool[item->reuseIdentifier()].append(item);
}

void CollectionView::takeBackAll()
{
    for (CollectionViewItem *item : std::as_const(m_visible))
        recycle(item);
    m_visible.clear();
}

int CollectionView::pooledItemCount() const
{
    int count = 0;
    for (const auto &pool : m_pool)
        count += static_cast<int>(pool.size());
    return count;
}

void CollectionView::deselectAll()
{
    for (const int number : std::as_const(m_selection))
        if (CollectionViewItem *item = m_visible.value(number, nullptr))
            item->setSelected(false);
    m_selection.clear();
}

void CollectionView::scrollToShow(CollectionViewItem *item)
{
    // Does nothing during an update, when a focus change must not scroll the grid, nor for a cell
    // that is not on show.
    if (!m_updating && m_visible.key(item, -1) >= 0)
        scrollToShowFrame(item->geometry());
}

// Moves the keyboard by item number, so Tab also reaches items that have no cell yet. At either
// end, or when the focus is not on a cell itself, the usual Tab order applies and leads out of the
// grid.
bool CollectionView::focusNextPrevChild(bool next)
{
    const int current = m_visible.key(qobject_cast<CollectionViewItem *>(QApplication::focusWidget()), -1);
    const int target = current + (next ? 1 : -1);
    if (m_updating || current < 0 || target < 0 || target >= m_numberOfItems || !m_layout)
        return QAbstractScrollArea::focusNextPrevChild(next);
    // The next cell may not exist yet: it comes once its frame is in sight.
    if (const auto attributes = m_layout->layoutAttributesForItem(ItemIndexPath{0, target}))
        scrollToShowFrame(attributes->frame.toRect().translated(0, -static_cast<int>(contentOffsetY())));
    CollectionViewItem *item = itemAt(target);
    if (!item)
        return QAbstractScrollArea::focusNextPrevChild(next);
    item->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Takes a frame in viewport coordinates and scrolls no further than needed. In a viewport of 300,
// a top of -40 scrolls back by 40, while a frame from 250 with height 100 has its bottom at 349
// and scrolls on by 349 + 1 - 300 = 50. A frame taller than the viewport is aligned at its top.
void CollectionView::scrollToShowFrame(const QRect &frame)
{
    const int page = viewport()->height();
    if (frame.top() < 0 || frame.height() > page)
        scrollToY(contentOffsetY() + frame.top());
    else if (frame.bottom() >= page)
        scrollToY(contentOffsetY() + frame.bottom() + 1 - page);
}

void CollectionView::selectItem(CollectionViewItem *item)
{
    const int number = m_visible.key(item, -1);
    if (number < 0)
        return;
    // Keeps at most one item selected. The delegate is told last, so it sees the finished
    // selection, and again when the same item is chosen twice.
    deselectAll();
    m_selection.insert(number);
    item->setSelected(true);
    if (m_delegate)
        m_delegate->didSelectItemsAt(*this, {ItemIndexPath{0, number}});
}

} // namespace vtt

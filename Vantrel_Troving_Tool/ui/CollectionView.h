#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/persistence/FetchedResultsController.h"

namespace vtt {

class CollectionView;
// Positions in a grid: one section, 0.
using ItemIndexPath = persistence::IndexPath;

// Where a layout puts one item.
struct CollectionViewLayoutAttributes {
    ItemIndexPath indexPath;
    QRectF frame;
};

// Decides the frames of a collection view's items, in content coordinates
// (y down, 0 at the top of the content). The view prepares its layout before
// it asks for frames after a reload, a resize or an invalidation.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    CollectionView *collectionView() const { return m_collectionView; }

    virtual void prepareLayout() {}
    virtual QSizeF collectionViewContentSize() const = 0;
    virtual QList<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const ItemIndexPath &indexPath) const = 0;
    virtual void invalidateLayout() {}
    // Items oldCount ... newCount - 1 were added at the end and nothing else
    // changed: a layout that can place just those does so and says true;
    // false makes the view reload (and prepare the layout) instead.
    virtual bool prepareForAppendedItems(int oldCount, int newCount)
    {
        (void)oldCount;
        (void)newCount;
        return false;
    }

private:
    friend class CollectionView;
    QPointer<CollectionView> m_collectionView;
};

// One cell of a collection view. Cells are pooled per identifier: a cell
// that scrolls out of sight, or that every reload takes back, waits in the
// pool and is handed out again by makeItem() after prepareForReuse().
// Tab reaches a cell (a click does not take the keyboard), the grid scrolls
// it into sight, Space or Return selects it as a click does, and while it
// has the keyboard it wears the focus ring over its own painting.
class CollectionViewItem : public QWidget {
    Q_OBJECT
public:
    explicit CollectionViewItem(QWidget *parent = nullptr);

    const QString &reuseIdentifier() const { return m_reuseIdentifier; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }

    // Called before the pool hands the cell out again.
    virtual void prepareForReuse() {}
    // Called when the cell leaves the screen (scrolled away or taken back).
    virtual void viewDidDisappear() {}
    // The names the cell's item is known by (two cells show the same item
    // when they share one); none for a cell that shows no item of its own.
    virtual QStringList representedKeys() const { return {}; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    friend class CollectionView;
    CollectionView *grid() const;

    QString m_reuseIdentifier;
    bool m_selected = false;
    bool m_pressed = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfItemsInSection(CollectionView &collectionView, int section) = 0;
    // Normally a cell from collectionView.makeItem(), configured.
    virtual CollectionViewItem *itemForRepresentedObjectAt(CollectionView &collectionView,
                                                           const ItemIndexPath &indexPath) = 0;
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual void didSelectItemsAt(CollectionView &, const QList<ItemIndexPath> &) {}
    virtual void willDisplay(CollectionView &, CollectionViewItem &, const ItemIndexPath &) {}
};

// A one-section grid whose layout object gives every item its frame. Only
// the items whose frames meet the visible area exist as widgets; they are
// children of the viewport and move with it. Scrolling lays out the items
// that came into sight (from the pool) and returns those that left it; the
// layout is prepared again only on reload, resize and invalidation, so a
// scroll step costs the new cells and nothing else.
//
// The grid acts on the first click into an inactive window and ignores the
// keyboard (neither arrows nor typing move its selection or reach its
// parent); Tab and Shift+Tab go from cell to cell in the items' order,
// scrolling the next one into sight, and leave the grid at its ends. It emits boundsChanged() whenever the visible area moves or
// changes size. Main thread only.
class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ItemFactory = std::function<CollectionViewItem *()>;

    explicit CollectionView(QWidget *parent = nullptr);
    ~CollectionView() override;

    void setDataSource(CollectionViewDataSource *dataSource) { m_dataSource = dataSource; }
    void setDelegate(CollectionViewDelegate *delegate) { m_delegate = delegate; }
    CollectionViewDataSource *dataSource() const { return m_dataSource; }

    // Installs the layout (the view owns it) and reloads the visible cells.
    void setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout);
    CollectionViewLayout *collectionViewLayout() const { return m_layout.get(); }

    void registerItem(const QString &identifier, ItemFactory factory);
    // A cell of that kind for the index path: from the pool when one waits
    // there (after its prepareForReuse()), else a new one.
    CollectionViewItem *makeItem(const QString &identifier, const ItemIndexPath &indexPath);

    // Takes every cell back, asks the data source its count again, prepares
    // the layout and lays out the visible cells anew. A cell that held the
    // window's keyboard hands it to the cell that shows its item afterwards,
    // else to the one in its place (the last one when the list got shorter).
    void reloadData();
    // Batch steps of a changing list: this grid reloads for each of them,
    // except for items inserted at the end, which the layout places alone
    // (when it can) while the cells on screen stay as they are.
    void insertItems(const QList<ItemIndexPath> &indexPaths);
    void deleteItems(const QList<ItemIndexPath> &) { reloadData(); }
    void moveItem(const ItemIndexPath &, const ItemIndexPath &) { reloadData(); }
    void reloadItems(const QList<ItemIndexPath> &) { reloadData(); }
    void insertSections(const QList<int> &) { reloadData(); }
    void deleteSections(const QList<int> &) { reloadData(); }
    void reloadSections(const QList<int> &) { reloadData(); }

    int numberOfItems() const { return m_numberOfItems; }
    // The visible area in content coordinates (the clip view's bounds).
    QRectF bounds() const;
    double contentOffsetY() const;
    void scrollToY(double y);
    QSizeF contentSize() const;

    // The cells on screen, by item number.
    const QMap<int, CollectionViewItem *> &visibleItems() const { return m_visible; }
    CollectionViewItem *itemAt(int item) const { return m_visible.value(item, nullptr); }
    int pooledItemCount() const;
    int createdItemCount() const { return m_created; }

    const QSet<int> &selectionIndexPaths() const { return m_selection; }
    void deselectAll();
    // What a click on a cell does: selects it and tells the delegate.
    void selectItem(CollectionViewItem *item);
    // Scrolls just so far that the cell on screen shows whole (or its top).
    void scrollToShow(CollectionViewItem *item);

signals:
    void boundsChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void scrollToShowFrame(const QRect &frameInView);
    void prepareAndRelayout();
    void updateScrollBars();
    void updateVisibleItems();
    void recycle(CollectionViewItem *item);
    void takeBackAll();
    // The visible cell that holds the window's keyboard (itself or a control
    // inside it), by item number; -1 for none.
    int keyboardItem() const;
    void giveKeyboardAfterReload(int item, const QStringList &keys);

    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    std::unique_ptr<CollectionViewLayout> m_layout;
    QHash<QString, ItemFactory> m_factories;
    QHash<QString, QList<CollectionViewItem *>> m_pool;
    QMap<int, CollectionViewItem *> m_visible;
    QSet<int> m_selection;
    int m_numberOfItems = 0;
    int m_created = 0;
    bool m_updating = false;
};

} // namespace vtt

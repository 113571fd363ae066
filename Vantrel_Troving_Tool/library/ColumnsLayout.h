#pragma once

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <vector>

#include "ui/CollectionView.h"

namespace vtt {

// Gives the column layout its cell heights and tells it when the cells
// would change.
class TrovLayoutDelegate {
public:
    virtual ~TrovLayoutDelegate() = default;
    virtual double heightForItem(CollectionView &collectionView, const ItemIndexPath &indexPath) = 0;
    // Changes whenever the cells would change (the owners hash their list).
    virtual qint64 dataHash() = 0;
};

// The kind of layout the history grids use; it asks nothing of them.
class TrovCollectionViewLayout {
public:
    virtual ~TrovCollectionViewLayout() = default;
};

// Inner distances of a layout: only left and right are used.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Fixed-width cells in columns filled in turn (left, right, left, ...), each
// column stacking its own cells from the top. The frames are computed when
// the delegate's data hash changes and served from the cache otherwise, so
// scrolling and resizing cost nothing. The content is 720 points wide less
// the left and right insets, whatever the view's width.
class ColumnsLayout final : public CollectionViewLayout, public TrovCollectionViewLayout {
public:
    static constexpr double fullWidth = 720.0;

    ColumnsLayout() = default;

    // Not owned; must be set before the layout is prepared and outlive it.
    TrovLayoutDelegate *delegate = nullptr;
    EdgeInsets contentInset;
    int numberOfColumns = 2;
    double cellYPadding = 5.0;
    double cellXPadding = 7.5;

    const QRectF &oldBounds() const { return m_oldBounds; }
    const QList<CollectionViewLayoutAttributes> &cache() const { return m_cache; }
    double contentHeight() const { return m_contentHeight; }
    qint64 newHashOfArray() const { return m_newHashOfArray; }
    qint64 existingHashOfArray() const { return m_existingHashOfArray; }
    bool schouldRecalculate() const { return m_schouldRecalculate; }
    // How many times the frames were computed (a diagnostic).
    int recalculationCount() const { return m_recalculations; }

    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override;
    QList<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const ItemIndexPath &indexPath) const override;
    // Leaves the cache, the hashes and the flag as they are.
    void invalidateLayout() override {}
    // Places the appended items under the cached ones, as a full preparation
    // would, and takes the delegate's new data hash.
    bool prepareForAppendedItems(int oldCount, int newCount) override;

private:
    double width() const { return fullWidth - (contentInset.left + contentInset.right); }
    // Frames for the items from the cache's end up to `count`, continuing
    // the columns where they stand.
    void appendFrames(CollectionView &view, int count);

    QRectF m_oldBounds;
    QList<CollectionViewLayoutAttributes> m_cache;
    double m_contentHeight = 0;
    qint64 m_newHashOfArray = 0;
    qint64 m_existingHashOfArray = -1;
    bool m_schouldRecalculate = true;
    int m_recalculations = 0;
    // Where the columns stand after the cached frames, and the next column.
    std::vector<double> m_columnYOffsets;
    size_t m_nextColumn = 0;
};

} // namespace vtt

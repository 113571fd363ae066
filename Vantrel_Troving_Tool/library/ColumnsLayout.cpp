/*
 * Computes cell frames once per data hash and answers the grid's geometry questions from that
 * cache. A full preparation resets the columns and lays out all items, while an append continues
 * from the stored column offsets and next column. Both go through the same placement loop, so a
 * grown cache matches a rebuilt one as long as the earlier heights, the insets and the paddings
 * are unchanged.
 */
#include "library/ColumnsLayout.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

#include "foundation/AppLogger.h"

namespace vtt {

void ColumnsLayout::prepareLayout()
{
    // Without a delegate nothing is known about the data: the cache stays.
    if (!delegate)
        return;
    m_newHashOfArray = delegate->dataHash();
    // An unchanged hash ends the preparation below with the cached frames kept, so a change to the
    // insets, paddings or column count alone does not lead to new frames here.
    m_schouldRecalculate = m_newHashOfArray != m_existingHashOfArray;
    m_existingHashOfArray = m_newHashOfArray;

    CollectionView *view = collectionView();
    if (!view || !m_schouldRecalculate)
        return;

    QElapsedTimer clock;
    clock.start();
    m_cache.clear();
    m_oldBounds = view->bounds();
    m_contentHeight = 0;
    ++m_recalculations;

    // At least one column is kept even for a count of 0 or less, because the placement divides by
    // the number of columns and indexes this vector.
    m_columnYOffsets.assign(static_cast<size_t>(std::max(1, numberOfColumns)), 0.0);
    m_nextColumn = 0;
    m_cache.reserve(view->numberOfItems());
    appendFrames(*view, view->numberOfItems());
    AppLogger::log(QStringLiteral("prepare operation delay: ") + QString::number(clock.nsecsElapsed() / 1e9) +
                       QStringLiteral(" sec"),
                   AppLogger::PERFORMANCE);
}

// Starts at the cache's size, so the cache index of a frame is its item number. With two columns,
// no insets and the default paddings, each slot is 360 wide; a first item of height 100 takes a
// slot of 110 and gets the frame (7.5, 5, 345, 100). The second starts at x 367.5, and the third
// returns to the left column at y 115.
void ColumnsLayout::appendFrames(CollectionView &view, int count)
{
    const size_t columns = m_columnYOffsets.size();
    const double columnWidth = width() / static_cast<double>(columns);
    size_t column = m_nextColumn;
    for (int item = static_cast<int>(m_cache.size()); item < count; ++item) {
        const ItemIndexPath indexPath{0, item};
        const double height = delegate->heightForItem(view, indexPath);
        const double slotHeight = height + 2 * cellYPadding;
        const QRectF slot(static_cast<double>(column) * columnWidth + contentInset.left, m_columnYOffsets[column],
                          columnWidth, slotHeight);
        const QRectF frame = slot.adjusted(cellXPadding, cellYPadding, -cellXPadding, -cellYPadding);
        m_cache.append(CollectionViewLayoutAttributes{indexPath, frame});
        // Columns can end at different heights; the content reaches down to the lowest slot,
        // including its bottom padding.
        m_contentHeight = std::max(m_contentHeight, slot.bottom());
        m_columnYOffsets[column] += slotHeight;
        column = column + 1 < columns ? column + 1 : 0;
    }
    m_nextColumn = column;
}

bool ColumnsLayout::prepareForAppendedItems(int oldCount, int newCount)
{
    CollectionView *view = collectionView();
    // Only a cache that holds exactly the items before the new ones, laid
    // out for the column count in use, can simply grow.
    if (!delegate || !view || m_cache.size() != oldCount || newCount < oldCount ||
        m_columnYOffsets.size() != static_cast<size_t>(std::max(1, numberOfColumns)))
        return false;
    QElapsedTimer clock;
    clock.start();
    appendFrames(*view, newCount);
    // Taking the new hash now lets the next prepareLayout find it unchanged and keep the grown
    // cache instead of computing everything again.
    m_newHashOfArray = delegate->dataHash();
    m_schouldRecalculate = m_newHashOfArray != m_existingHashOfArray;
    m_existingHashOfArray = m_newHashOfArray;
    AppLogger::log(QStringLiteral("prepare operation delay: ") + QString::number(clock.nsecsElapsed() / 1e9) +
                       QStringLiteral(" sec"),
                   AppLogger::PERFORMANCE);
    return true;
}

QSizeF ColumnsLayout::collectionViewContentSize() const
{
    if (!collectionView())
        return QSizeF(0, m_contentHeight);
    return QSizeF(width(), m_contentHeight);
}

QList<CollectionViewLayoutAttributes> ColumnsLayout::layoutAttributesForElementsInRect(const QRectF &rect) const
{
    QList<CollectionViewLayoutAttributes> found;
    // Scans the whole cache, since frames are in item order and not sorted by position. A frame
    // that merely touches the edge of the rectangle does not count.
    for (const CollectionViewLayoutAttributes &attributes : m_cache)
        if (attributes.frame.intersects(rect))
            found.append(attributes);
    return found;
}

std::optional<CollectionViewLayoutAttributes> ColumnsLayout::layoutAttributesForItem(const ItemIndexPath &indexPath) const
{
    // Items are looked up by number alone; the section plays no part.
    if (indexPath.item < 0 || indexPath.item >= m_cache.size())
        return std::nullopt;
    return m_cache.at(indexPath.item);
}

} // namespace vtt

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

    const int columns = std::max(1, numberOfColumns);
    const double columnWidth = width() / columns;
    std::vector<double> xOffset(static_cast<size_t>(columns));
    std::vector<double> yOffset(static_cast<size_t>(columns), 0.0);
    for (int column = 0; column < columns; ++column)
        xOffset[static_cast<size_t>(column)] = column * columnWidth;

    const int count = view->numberOfItems();
    m_cache.reserve(count);
    size_t column = 0;
    for (int item = 0; item < count; ++item) {
        const ItemIndexPath indexPath{0, item};
        const double height = delegate->heightForItem(*view, indexPath);
        const double slotHeight = height + 2 * cellYPadding;
        const QRectF slot(xOffset[column] + contentInset.left, yOffset[column], columnWidth, slotHeight);
        const QRectF frame = slot.adjusted(cellXPadding, cellYPadding, -cellXPadding, -cellYPadding);
        m_cache.append(CollectionViewLayoutAttributes{indexPath, frame});
        m_contentHeight = std::max(m_contentHeight, slot.bottom());
        yOffset[column] += slotHeight;
        column = column + 1 < static_cast<size_t>(columns) ? column + 1 : 0;
    }
    AppLogger::log(QStringLiteral("prepare operation delay: ") + QString::number(clock.nsecsElapsed() / 1e9) +
                       QStringLiteral(" sec"),
                   AppLogger::PERFORMANCE);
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
    for (const CollectionViewLayoutAttributes &attributes : m_cache)
        if (attributes.frame.intersects(rect))
            found.append(attributes);
    return found;
}

std::optional<CollectionViewLayoutAttributes> ColumnsLayout::layoutAttributesForItem(const ItemIndexPath &indexPath) const
{
    if (indexPath.item < 0 || indexPath.item >= m_cache.size())
        return std::nullopt;
    return m_cache.at(indexPath.item);
}

} // namespace vtt

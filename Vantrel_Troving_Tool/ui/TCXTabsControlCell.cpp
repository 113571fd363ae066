/*
 * Gives the strip's fixed cell size and lets the style paint the background, restoring the painter
 * so the antialiasing hint does not outlast the call.
 */
#include "ui/TCXTabsControlCell.h"

#include <QPainter>

namespace vtt {

QSizeF TCXTabsControlCell::cellSizeForBounds(const QRectF &) const
{
    return QSizeF(36, 0);
}

void TCXTabsControlCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    if (!m_style)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    m_style->drawTabsControlBackground(painter, frame);
    painter.restore();
}

} // namespace vtt

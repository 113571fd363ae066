// Where a popover stands beside its anchor: a pure function of the anchor,
// the screen's area and the content's size, kept apart from the window.
#include "platform/Popover.h"

#include <QRect>
#include <QSize>
#include <algorithm>

namespace vtt {

// Works with x + width and y + height throughout, since QRect::right() and bottom() give one less.
// Edge::right is settled first and returns; the rest handles below and above. An empty available
// area lifts the screen limits.
Popover::Layout Popover::layout(const QRect &anchor, Edge preferredEdge, const QSize &contentSize,
                                const QRect &available)
{
    Layout result;
    if (preferredEdge == Edge::right) {
        // At least 20 + 2 * 8 = 36 tall, so the arrow fits between the rounded corners. The arrowY
        // clamp further down needs this: its bounds are 18 and bodyHeight - 18, and std::clamp
        // must not get a lower bound above the upper one.
        int bodyHeight = std::max(contentSize.height(), arrowWidth + 2 * cornerRadius);
        int width = std::max(contentSize.width(), 1) + arrowHeight;
        if (!available.isEmpty()) {
            bodyHeight = std::min(bodyHeight, std::max(available.height() - 2 * screenMargin, arrowWidth + 2 * cornerRadius));
            width = std::min(width, std::max(available.width() - 2 * screenMargin, arrowHeight + 1));
        }
        const int centreY = anchor.y() + anchor.height() / 2;
        int x = anchor.x() + anchor.width();
        int y = centreY - bodyHeight / 2;
        if (!available.isEmpty()) {
            const int maxX = available.x() + available.width() - screenMargin - width;
            // With no room beside the anchor the body slides left, over the anchor if it must; the
            // left margin wins when both cannot be kept.
            x = std::max(available.x() + screenMargin, std::min(x, maxX));
            const int minY = available.y() + screenMargin;
            const int maxY = available.y() + available.height() - screenMargin - bodyHeight;
            y = maxY < minY ? minY : std::clamp(y, minY, maxY);
        }
        result.frame = QRect(x, y, width, bodyHeight);
        result.edge = Edge::right;
        const int arrowMin = cornerRadius + arrowWidth / 2;
        result.arrowY = std::clamp(centreY - y, arrowMin, bodyHeight - arrowMin);
        result.arrowX = 0;
        result.contentRect = QRect(arrowHeight, 0, width - arrowHeight, bodyHeight);
        return result;
    }
    int width = std::max(contentSize.width(), arrowWidth + 2 * cornerRadius);
    int height = std::max(contentSize.height(), 1) + arrowHeight;
    const int centreX = anchor.x() + anchor.width() / 2;

    const int belowTop = anchor.y() + anchor.height();
    // The room on either side of the anchor, margin kept.
    const int roomBelow = available.y() + available.height() - screenMargin - belowTop;
    const int roomAbove = anchor.y() - (available.y() + screenMargin);
    const bool fitsBelow = available.isEmpty() || height <= roomBelow;
    const bool fitsAbove = available.isEmpty() || height <= roomAbove;
    Edge edge = preferredEdge;
    // Flips only when the other side has the full height. When neither has, the larger room wins
    // and a tie goes below.
    if (edge == Edge::below && !fitsBelow && fitsAbove)
        edge = Edge::above;
    else if (edge == Edge::above && !fitsAbove && fitsBelow)
        edge = Edge::below;
    else if (!fitsBelow && !fitsAbove)
        edge = roomAbove > roomBelow ? Edge::above : Edge::below;
    if (!available.isEmpty()) {
        // Never larger than the screen: taller content is cut to the room
        // on its side of the anchor (its own layout shrinks or scrolls).
        const int room = edge == Edge::below ? roomBelow : roomAbove;
        // With 300 free below, content 500 high asks for 510 and gets 300, which leaves 290 for
        // the content. The second term keeps the height positive when the room is tiny or
        // negative.
        height = std::max(std::min(height, room), std::min(height, arrowHeight + 2 * cornerRadius));
        width = std::min(width, std::max(available.width() - 2 * screenMargin, arrowWidth + 2 * cornerRadius));
    }
    const int aboveTop = anchor.y() - height;

    int x = centreX - width / 2;
    int y = edge == Edge::below ? belowTop : aboveTop;
    if (!available.isEmpty()) {
        const int minX = available.x() + screenMargin;
        const int maxX = available.x() + available.width() - screenMargin - width;
        x = maxX < minX ? minX : std::clamp(x, minX, maxX);
        // No margin here, unlike for x: an anchor in a panel just above the available area would
        // otherwise get a gap of 4 between itself and the arrow.
        const int minY = available.y();
        const int maxY = available.y() + available.height() - height;
        y = maxY < minY ? minY : std::clamp(y, minY, maxY);
    }
    result.frame = QRect(x, y, width, height);
    result.edge = edge;
    const int arrowMin = cornerRadius + arrowWidth / 2;
    // The arrow follows the anchor after the window was pushed sideways, but stays off the
    // corners. On an area 0 to 1920, a 300 wide popover for centreX 1900 moves to x = 1616; the
    // arrow wants 284 and gets 282.
    result.arrowX = std::clamp(centreX - x, arrowMin, width - arrowMin);
    result.contentRect = edge == Edge::below ? QRect(0, arrowHeight, width, height - arrowHeight)
                                             : QRect(0, 0, width, height - arrowHeight);
    return result;
}

} // namespace vtt

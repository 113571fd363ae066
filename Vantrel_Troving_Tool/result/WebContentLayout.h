#pragma once

#include <QSizeF>

#include "foundation/Trov.h"

class QScreen;
class QWidget;

namespace vtt {

// The frame and zoom of an embedded result web view: the frame of its
// container (content plus a margin), the bounded content size, and the zoom
// that makes the rendered content fit (never above 1, never below the floor
// of the item's kind).
struct WebContentLayout {
    QSizeF containerSize{0, 0};
    QSizeF contentSize{0, 0};
    double scale = 1.0;
    bool operator==(const WebContentLayout &) const = default;
};

// Pure: sized from the item's rendered image size within [700, 1200] wide and
// [60, heightLimit] high; an item without content gets zero sizes and scale 1.
WebContentLayout webContentLayout(const Trov &trov, double heightLimit);

// The height limit every caller passes, from the height of the visible frame
// of the screen that shows its window; never below the lowest content height
// (a screen taller than 750 points never reaches it).
constexpr double kLowestWebContentHeight = 60;
double webContentHeightLimit(double visibleScreenHeight);
// The largest height of the OCR tab's original-image area for that screen.
double originalImageAreaHeight(double visibleScreenHeight);
// The available height of the screen showing the widget's window (the
// primary screen when it is not shown yet).
double visibleScreenHeight(const QWidget *widget);
// The screen's available height, else its full height; 1000 without a screen.
double visibleHeightOfScreen(const QScreen *screen);

// Two copies of one item: equal ids, or equal local ids when both have one.
bool isSameTrov(const Trov &a, const Trov &b);
// An item has content when it has LaTeX, text or a rendered thumbnail address.
bool hasContent(const Trov &trov);

} // namespace vtt

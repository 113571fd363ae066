#pragma once

#include <QImage>

#include "foundation/DrawnStackV3.h"

namespace vtt {

// The drawing's done strokes on white, cropped to their samples plus a
// DrawnStackV3::renderMargin margin and clipped to the drawing area; null
// when there is nothing to show or when the area is larger than
// DrawnStackV3::maxSide on a side. One pixel per point. Painted by the
// canvas's own stroke view, so the picture is the one the user drew.
QImage renderDrawnStackImage(const DrawnStackV3 &stack);

} // namespace vtt

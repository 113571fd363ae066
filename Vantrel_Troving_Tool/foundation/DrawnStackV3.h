#pragma once

#include <QJsonObject>
#include <QSizeF>
#include <QVector>
#include <memory>

#include "foundation/DrawBackground.h"
#include "foundation/Stroke.h"
#include "platform/Result.h"

namespace vtt {

// One handwritten drawing as it leaves the canvas: its strokes (shared with
// the canvas), the size of the drawing area, which is the y-up coordinate
// space of every sample, and the background pattern.
struct DrawnStackV3 {
    QVector<std::shared_ptr<Stroke>> strokes;
    qint64 orientation = 0;
    QSizeF size;
    DrawBackground::Style backgroundStyle = DrawBackground::Style::dots;

    // {"x": [[...], ...], "y": [[...], ...]}: integer coordinates with y
    // measured downwards from the top edge, truncated toward zero; a
    // one-sample stroke sends its point twice.
    QJsonObject strokeCoordinates() const;

    // {"strokes", "orientation", "size": [w, h], "background"}, all required.
    QJsonObject encode() const;
    // A size outside 0...maxSide on either side is refused (InvalidValue).
    static Result<DrawnStackV3> decode(const QJsonValue &value);

    // The margin around the strokes of the drawing's image
    // (capture/DrawnStackV3Image.h).
    static constexpr double renderMargin = 20.0;
    // Larger than any canvas window; an image of this size takes 256 MB.
    static constexpr double maxSide = 8192.0;
};

} // namespace vtt

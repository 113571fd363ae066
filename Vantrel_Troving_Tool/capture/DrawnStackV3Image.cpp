// The drawing as an image: painted by the canvas's own stroke view, so the
// picture sent for recognition is the one the user drew.
#include "foundation/DrawnStackV3.h"

#include <QPainter>
#include <cmath>

#include "capture/StrokeCGView.h"

namespace vtt {

QImage DrawnStackV3::renderImage() const
{
    if (!(size.width() > 0) || !(size.height() > 0) || !(size.width() <= maxSide) || !(size.height() <= maxSide))
        return QImage();
    QVector<QPointF> points;
    for (const auto &stroke : strokes)
        if (stroke->state == StrokeState::done)
            for (const StrokeSample &sample : stroke->samples)
                points.append(sample.location);
    const std::optional<QRectF> samplesBounds = boundingRectOfPoints(points);
    if (!samplesBounds)
        return QImage();
    const QRectF grown =
        samplesBounds->adjusted(-renderMargin, -renderMargin, renderMargin, renderMargin);
    const QRectF bounds = grown.intersected(QRectF(QPointF(0, 0), size));
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();

    StrokeCGView view(QRectF(QPointF(0, 0), size));
    view.setStrokes(strokes);

    QImage image(int(std::ceil(bounds.width())), int(std::ceil(bounds.height())), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Image rows run downwards from the top edge of the bounds.
    painter.translate(-bounds.x(), bounds.y() + bounds.height());
    painter.scale(1, -1);
    view.drawContent(painter);
    painter.end();
    return image;
}

} // namespace vtt

// The drawing as an image: painted by the canvas's own stroke view, so the
// picture sent for recognition is the one the user drew.
#include "capture/DrawnStackV3Image.h"

#include <QPainter>
#include <cmath>

#include "capture/StrokeCGView.h"

namespace vtt {

QImage renderDrawnStackImage(const DrawnStackV3 &stack)
{
    if (!(stack.size.width() > 0) || !(stack.size.height() > 0) || !(stack.size.width() <= DrawnStackV3::maxSide)
        || !(stack.size.height() <= DrawnStackV3::maxSide))
        return QImage();
    QVector<QPointF> points;
    for (const auto &stroke : stack.strokes)
        if (stroke->state == StrokeState::done)
            for (const StrokeSample &sample : stroke->samples)
                points.append(sample.location);
    const std::optional<QRectF> samplesBounds = boundingRectOfPoints(points);
    if (!samplesBounds)
        return QImage();
    const QRectF grown =
        samplesBounds->adjusted(-DrawnStackV3::renderMargin, -DrawnStackV3::renderMargin,
                                DrawnStackV3::renderMargin, DrawnStackV3::renderMargin);
    const QRectF bounds = grown.intersected(QRectF(QPointF(0, 0), stack.size));
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();

    StrokeCGView view(QRectF(QPointF(0, 0), stack.size));
    view.setStrokes(stack.strokes);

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

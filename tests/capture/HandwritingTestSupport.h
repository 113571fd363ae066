/*
 * Shared helpers for the drawing tests: they build strokes with default settings from bare points,
 * turn JSON text into objects and read how dark a pixel is.
 */
#pragma once

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <initializer_list>
#include <memory>

#include "foundation/Stroke.h"

namespace vtt::test {

inline StrokeSample sample(double x, double y, double timestamp = 0)
{
    StrokeSample s;
    s.timestamp = timestamp;
    s.location = QPointF(x, y);
    return s;
}

inline std::shared_ptr<Stroke> strokeThrough(std::initializer_list<QPointF> points,
                                             StrokeState state = StrokeState::done)
{
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    for (const QPointF &p : points)
        stroke->appendSample(sample(p.x(), p.y()));
    stroke->state = state;
    return stroke;
}

inline QJsonObject parseObject(const char *json)
{
    // Text that does not parse gives an empty object, not an error, so a caller should check a
    // fixture with isEmpty().
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Darkness of a pixel over white: 0 white .. 255 black.
inline int darkness(const QImage &image, int x, int y)
{
    return 255 - qGray(image.pixel(x, y));
}

} // namespace vtt::test

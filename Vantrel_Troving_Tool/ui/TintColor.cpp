/*
 * Tints a widget by forcing its rendered pixels into bounds set for each channel. applyTintColor()
 * installs an effect whose low and high colour bounds are equal, so every pixel takes the tint's
 * RGB and keeps its own alpha. On a repaint, draw() fetches the widget's rendering, runs it
 * through apply() and paints the result in its place.
 */
#include "ui/TintColor.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vtt {
namespace {

int clampChannel(int value, double low, double high)
{
    const int highest = int(std::lround(std::clamp(high, 0.0, 1.0) * 255.0));
    // std::clamp needs low <= high, so the upper bound wins: low 0.8 (204) and high 0.5 (128) both
    // become 128.
    const int lowest = std::min(int(std::lround(std::clamp(low, 0.0, 1.0) * 255.0)), highest);
    return std::clamp(value, lowest, highest);
}

} // namespace

ColorClampEffect::ColorClampEffect(Components minComponents, Components maxComponents, QObject *parent)
    : QGraphicsEffect(parent), m_min(minComponents), m_max(maxComponents)
{
}

QImage ColorClampEffect::apply(const QImage &image) const
{
    // Straight, not premultiplied, alpha, so each colour channel can be changed without regard to
    // the pixel's alpha.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb pixel = line[x];
            line[x] = qRgba(clampChannel(qRed(pixel), m_min.red, m_max.red),
                            clampChannel(qGreen(pixel), m_min.green, m_max.green),
                            clampChannel(qBlue(pixel), m_min.blue, m_max.blue),
                            clampChannel(qAlpha(pixel), m_min.alpha, m_max.alpha));
        }
    }
    return result;
}

void ColorClampEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    QImage clamped = apply(source.toImage());
    // Without the ratio, a pixmap made at ratio 2 would be drawn at twice its size.
    clamped.setDevicePixelRatio(source.devicePixelRatio());
    const QTransform saved = painter->worldTransform();
    // The pixmap and its offset are in device coordinates, so the painter's transform must not be
    // applied to them again.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, clamped);
    painter->setWorldTransform(saved);
}

void applyTintColor(const QColor &color, QWidget *view)
{
    if (!view)
        return;
    if (!color.isValid()) {
        // A colour without RGB components removes the tint instead.
        view->setGraphicsEffect(nullptr);
        return;
    }
    const QColor rgb = color.toRgb();
    const ColorClampEffect::Components low{rgb.redF(), rgb.greenF(), rgb.blueF(), 0.0};
    const ColorClampEffect::Components high{rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0};
    // The widget takes ownership, and an effect set earlier is deleted.
    view->setGraphicsEffect(new ColorClampEffect(low, high, view));
}

} // namespace vtt

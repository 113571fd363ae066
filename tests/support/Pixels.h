#pragma once

// Reading a window's picture as a person looks at it: the part a child
// widget covers, the pixels of a colour there, and where something is drawn
// on a plain background.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>

namespace vtt::test {

// The rectangle of `child` in the picture of `window` (a grab of `window`).
inline QRect areaIn(const QWidget *window, const QWidget *child)
{
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

// Whether two colours differ by at most `tolerance` in each of red, green
// and blue.
inline bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` in `picture` are opaque and near `colour`.
inline int pixelsNear(const QImage &picture, const QRect &area, const QColor &colour, int tolerance = 24)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() > 200 && near(pixel, colour, tolerance))
                ++count;
        }
    return count;
}

// The smallest rectangle of `area` holding every pixel that is not near
// `background` (what is drawn there); empty when nothing is.
inline QRect inkBounds(const QImage &picture, const QRect &area, const QColor &background, int tolerance = 40)
{
    QRect bounds;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!near(picture.pixelColor(x, y), background, tolerance))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// How many pixels of `area` are not near `background`.
inline int inkPixels(const QImage &picture, const QRect &area, const QColor &background, int tolerance = 40)
{
    return area.intersected(picture.rect()).width() * area.intersected(picture.rect()).height() -
           pixelsNear(picture, area, background, tolerance);
}

} // namespace vtt::test

/*
 * Draws the canvas background once for each style at the current size and keeps the images for
 * lookup. A new size given to setSize makes generateBackgrounds call drawImage for each style, and
 * image() then only searches the finished list. The line and dot functions compute pure geometry
 * with y counted upwards from the bottom edge; drawImage flips the painter to match.
 */
#include "foundation/DrawBackground.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vtt {

namespace {
// The width and height, then the top, left, bottom and right insets: the
// names the pattern formulas use.
struct Edges {
    double W, H, T, L, B, R;
};

Edges edgesOf(const QSizeF &size, const QMarginsF &insets)
{
    // The callers unpack the fields by position as W, H, T, L, B, R, so this order must stay the
    // same as in the struct and in each unpacking.
    return {size.width(), size.height(), insets.top(), insets.left(), insets.bottom(), insets.right()};
}
} // namespace

// The numbers are those stored under drawBackgroundStyleKey. Another number gives none, which
// leaves the fallback to the caller.
std::optional<DrawBackground::Style> DrawBackground::styleFromRawValue(qint64 raw)
{
    switch (raw) {
    case 0: return Style::dots;
    case 1: return Style::grid;
    case 2: return Style::lines;
    default: return std::nullopt;
    }
}

QColor DrawBackgroundUtility::patternColor()
{
    return QColor(154, 154, 157);
}

void DrawBackgroundUtility::setSize(const QSizeF &size)
{
    // QSizeF compares approximately, so a tiny change of size does not cause a redraw.
    if (size == m_size)
        return;
    // Must be set before the images are generated, because drawImage reads the size from here.
    m_size = size;
    generateBackgrounds();
}

void DrawBackgroundUtility::generateBackgrounds()
{
    ++m_generations;
    QVector<DrawBackground> images;
    for (DrawBackground::Style style : styles)
        images.append(DrawBackground{style, drawImage(style)});
    backgrounds = images;
}

QImage DrawBackgroundUtility::image(DrawBackground::Style style) const
{
    for (const DrawBackground &background : backgrounds)
        if (background.style == style)
            return background.image;
    // A null image means that the style has not been drawn; a size too small to draw gives one as
    // well.
    return QImage();
}

QVector<QLineF> DrawBackgroundUtility::horizontalLines(const QSizeF &size, const QMarginsF &insets)
{
    const auto [W, H, T, L, B, R] = edgesOf(size, insets);
    QVector<QLineF> lines;
    // With H 100, T and B 10 and a spacing of 20, n is floor(79 / 20) = 3 and the lines lie at y
    // 89, 69, 49 and 29. If the insets leave no room, n is negative and the list stays empty.
    const double n = std::floor((H - T - B - 1) / spacing);
    for (int i = 0; i <= n; ++i) {
        const double y = H - (T + 1 + spacing * i);
        lines.append(QLineF(L, y, W - R, y));
    }
    return lines;
}

QVector<QLineF> DrawBackgroundUtility::verticalLines(const QSizeF &size, const QMarginsF &insets)
{
    const auto [W, H, T, L, B, R] = edgesOf(size, insets);
    QVector<QLineF> lines;
    const double m = std::floor((W - L - R) / spacing);
    for (int j = 0; j <= m; ++j) {
        const double x = L + 1 + spacing * j;
        lines.append(QLineF(x, T, x, H - B));
    }
    return lines;
}

QVector<QRectF> DrawBackgroundUtility::dotRects(const QSizeF &size, const QMarginsF &insets)
{
    const auto [W, H, T, L, B, R] = edgesOf(size, insets);
    QVector<QRectF> dots;
    const double rows = std::floor((H - T - B) / spacing);
    const double columns = std::floor((W - L - R) / spacing);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            // x and y are the centre of the dot; half of dotSize is taken off below to get the
            // corner of its rectangle.
            const double x = L + 2 + spacing * c;
            const double y = H - (T + 2 + spacing * r);
            dots.append(QRectF(x - dotSize / 2, y - dotSize / 2, dotSize, dotSize));
        }
    return dots;
}

QImage DrawBackgroundUtility::drawImage(DrawBackground::Style style) const
{
    const auto [W, H, T, L, B, R] = edgesOf(m_size, insets);
    // Below one pixel (or not finite) there is nothing to draw into.
    if (!std::isfinite(W) || !std::isfinite(H) || W < 1 || H < 1)
        return QImage();
    // Fractions of a pixel are cut off: a width of 640.5 gives 640 columns.
    QImage image(int(W), int(H), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return QImage();
    // A new QImage holds uninitialised pixels. The strip outside the insets is not painted later
    // and stays transparent.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The image's rows run downwards; the pattern is laid out upwards.
    painter.translate(0, image.height());
    // Following the translation, this maps y to height - y: in an image 100 high, y 89 lands at 11
    // from the top. In the opposite order the drawing would fall outside the image.
    painter.scale(1, -1);

    painter.fillRect(QRectF(L, T, W - L - R, H - T - B), Qt::white);

    if (style == DrawBackground::Style::dots) {
        QPainterPath path;
        // With the default odd-even rule, dots that overlap would show holes where they meet.
        path.setFillRule(Qt::WindingFill);
        for (const QRectF &dot : dotRects(m_size, insets))
            path.addRoundedRect(dot, dotCornerRadius, dotCornerRadius);
        painter.fillPath(path, patternColor());
        return image;
    }

    QPainterPath path;
    auto addLines = [&path](const QVector<QLineF> &lines) {
        for (const QLineF &line : lines) {
            // Starting a new subpath for each line keeps it from being joined to the one before.
            path.moveTo(line.p1());
            path.lineTo(line.p2());
        }
    };
    addLines(horizontalLines(m_size, insets));
    if (style == DrawBackground::Style::grid)
        addLines(verticalLines(m_size, insets));
    QPen pen(patternColor(), lineWidth);
    // A flat cap ends exactly at the end point; the default square cap would reach half a line
    // width into the insets.
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(path, pen);
    return image;
}

} // namespace vtt

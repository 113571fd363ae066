#pragma once

#include <QImage>
#include <QLineF>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QVector>
#include <optional>

namespace vtt {

// One paper pattern behind the handwriting canvas and its image.
struct DrawBackground {
    // Stored as its integer in user defaults and in coded drawings.
    enum class Style : int { dots = 0, grid = 1, lines = 2 };

    static std::optional<Style> styleFromRawValue(qint64 raw);

    Style style = Style::dots;
    QImage image; // null when there is none
};

// Draws the three patterns as images of the canvas size whenever that size
// changes. All geometry is in a y-up space with the origin at the lower-left
// corner of the image, one pixel per point.
class DrawBackgroundUtility {
public:
    // Distances that keep the pattern away from the edges (the canvas uses 0).
    // QMarginsF's left/top/right/bottom are the left/top/right/bottom insets.
    QMarginsF insets;
    QVector<DrawBackground> backgrounds; // dots, grid, lines once drawn
    const QVector<DrawBackground::Style> styles{DrawBackground::Style::dots, DrawBackground::Style::grid,
                                                DrawBackground::Style::lines};

    QSizeF size() const { return m_size; }
    // Redraws the images when the size differs from the current one.
    void setSize(const QSizeF &size);

    void generateBackgrounds();
    // The image of the first background with that style; null when none.
    QImage image(DrawBackground::Style style) const;

    // How often the images were drawn (for callers that care about the cost).
    int generationCount() const { return m_generations; }

    // Pattern geometry for a size and insets, y-up.
    static QVector<QLineF> horizontalLines(const QSizeF &size, const QMarginsF &insets);
    static QVector<QLineF> verticalLines(const QSizeF &size, const QMarginsF &insets);
    static QVector<QRectF> dotRects(const QSizeF &size, const QMarginsF &insets);

    static constexpr double spacing = 30.0;
    static constexpr double lineWidth = 1.0;
    static constexpr double dotSize = 4.0;
    static constexpr double dotCornerRadius = 4.0 / 3.0;
    static QColor patternColor();

private:
    QImage drawImage(DrawBackground::Style style) const;

    QSizeF m_size{0, 0};
    int m_generations = 0;
};

} // namespace vtt

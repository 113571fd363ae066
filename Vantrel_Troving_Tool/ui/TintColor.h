#pragma once

#include <QColor>
#include <QGraphicsEffect>

class QWidget;

namespace vtt {

// Clamps every pixel's colour components (not premultiplied, 0 ... 1) into
// [minComponents, maxComponents], channel by channel.
class ColorClampEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    struct Components {
        double red = 0, green = 0, blue = 0, alpha = 0;
        bool operator==(const Components &) const = default;
    };

    explicit ColorClampEffect(Components minComponents, Components maxComponents, QObject *parent = nullptr);

    Components minComponents() const { return m_min; }
    Components maxComponents() const { return m_max; }

    // The clamp of one image, as the effect paints it.
    QImage apply(const QImage &image) const;

protected:
    void draw(QPainter *painter) override;

private:
    Components m_min;
    Components m_max;
};

// Tints the view: its drawing keeps its shape and opacity and takes the
// colour's red, green and blue (a colour clamp from (r, g, b, 0) to
// (r, g, b, 1)). Replaces any effect the view had; an invalid colour only
// removes it.
void applyTintColor(const QColor &color, QWidget *view);

} // namespace vtt

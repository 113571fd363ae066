#pragma once

#include <QColor>
#include <QWidget>

namespace vtt {

// A plain view that paints its own layer: a background, a border and
// rounded corners (clear by default). Children are laid out by the owner.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background = Qt::transparent;
    QColor m_border = Qt::transparent;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
};

// The application's fonts by their face names ("IBMPlexSans-Regular",
// "IBMPlexSans-SemiBold", ...), sized in pixels for a size in points.
QFont appFont(const QString &faceName, int points);

} // namespace vtt

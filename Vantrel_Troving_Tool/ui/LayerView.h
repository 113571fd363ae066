#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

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
    // Which corners the radius rounds, as a layer's corner mask: 1 and 2 the
    // two corners at minimum y of an unflipped layer (the bottom ones on
    // screen), 4 and 8 those at maximum y (the top ones); 15 by default.
    int maskedCorners() const { return m_maskedCorners; }
    void setMaskedCorners(int corners);

    static constexpr int kMinXMinYCorner = 1;
    static constexpr int kMaxXMinYCorner = 2;
    static constexpr int kMinXMaxYCorner = 4;
    static constexpr int kMaxXMaxYCorner = 8;

    // The layer's anchor point in unit coordinates of its bounds (top-down;
    // (0, 0) at first, (0.5, 0.5) the centre) and its position: the point of
    // the parent the anchor sits on. Moving the anchor alone keeps the
    // position, so the layer (and the view) moves.
    QPointF anchorPoint() const { return m_anchor; }
    void setAnchorPoint(const QPointF &anchor);
    QPointF layerPosition() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF m_anchor{0, 0};
    QColor m_background = Qt::transparent;
    QColor m_border = Qt::transparent;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    int m_maskedCorners = 15;
};

// Moves the anchor point of the view's layer to (x, y) without moving the
// view. Only a LayerView has a layer; any other view is left alone.
void setAnchorPointKeepingFrame(QWidget *view, double x, double y);

// Sets the colour of a widget's text (labels and fields alike).
void setTextColor(QWidget *widget, const QColor &color);
// A word-wrapping label in "IBMPlexSans-Regular" of that size and colour.
QLabel *makeLabel(const QString &text, int points, const QColor &color, QWidget *parent);
// A borderless button whose title is drawn in the colour, like a link
// (dimmed while disabled).
QPushButton *makeTextButton(const QString &title, int points, const QColor &color, QWidget *parent);

// Pops the menu up at (0, the sender's height + 10) in the sender's own
// coordinates, with no item pre-selected; nothing without menu or sender.
void popUpMenuBelow(QMenu *menu, QWidget *sender);

} // namespace vtt

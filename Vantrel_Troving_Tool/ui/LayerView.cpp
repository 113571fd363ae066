/*
 * Paints a widget as a filled, bordered shape with selectable rounded corners, and gives it an
 * anchor point that affects where it sits. The appearance setters store a value and request a
 * repaint; paintEvent then builds the outline once for the fill and again, inset, for the border.
 * The anchor is not used in painting: changing it moves the widget. The free functions build
 * labels and link-like buttons, recolour text and place menus.
 */
#include "ui/LayerView.h"

#include "ui/FocusRing.h"
#include "ui/Fonts.h"

#include <QLabel>
#include <algorithm>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace vtt {

LayerView::LayerView(QWidget *parent) : QWidget(parent) {}

void LayerView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void LayerView::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

void LayerView::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void LayerView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void LayerView::setMaskedCorners(int corners)
{
    // Keeps only the four corner bits, so that roundedPath's comparison with 15 recognises a full
    // mask whatever higher bits were passed.
    m_maskedCorners = corners & 15;
    update();
}

namespace {

// A rectangle with the given corners rounded (layer corner bits, y up).
QPainterPath roundedPath(const QRectF &r, double radius, int corners)
{
    QPainterPath path;
    // With no radius or with all corners rounded, Qt's own rounded rectangle is enough; the path
    // below is for a partial mask.
    if (radius <= 0 || corners == 15) {
        path.addRoundedRect(r, radius, radius);
        return path;
    }
    // The diameter of each corner arc, limited so that neighbouring arcs cannot overlap. A radius
    // of 20 in a 100 by 30 rectangle is cut to 15, giving d = 30, the full height.
    const double d = std::min({radius, r.width() / 2, r.height() / 2}) * 2;
    const bool topLeft = corners & LayerView::kMinXMaxYCorner;
    const bool topRight = corners & LayerView::kMaxXMaxYCorner;
    const bool bottomLeft = corners & LayerView::kMinXMinYCorner;
    const bool bottomRight = corners & LayerView::kMaxXMinYCorner;
    // The outline runs clockwise and starts where the top-left arc, drawn last, will end.
    path.moveTo(r.left() + (topLeft ? d / 2 : 0), r.top());
    if (topRight) {
        path.lineTo(r.right() - d / 2, r.top());
        // arcTo counts degrees counterclockwise from three o'clock, so starting at 90 and sweeping
        // -90 goes from the top of the circle to its right side. The other corners start at 0, 270
        // and 180 with the same sweep.
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    } else {
        path.lineTo(r.topRight());
    }
    if (bottomRight) {
        path.lineTo(r.right(), r.bottom() - d / 2);
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    } else {
        path.lineTo(r.bottomRight());
    }
    if (bottomLeft) {
        path.lineTo(r.left() + d / 2, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    } else {
        path.lineTo(r.bottomLeft());
    }
    if (topLeft) {
        path.lineTo(r.left(), r.top() + d / 2);
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    } else {
        path.lineTo(r.topLeft());
    }
    path.closeSubpath();
    return path;
}

} // namespace

QPointF LayerView::layerPosition() const
{
    // A 100 by 40 view at (10, 20) with the anchor (0.5, 0.5) has the position (60, 40).
    return QPointF(geometry().topLeft()) + QPointF(m_anchor.x() * width(), m_anchor.y() * height());
}

void LayerView::setAnchorPoint(const QPointF &anchor)
{
    // Must be read before m_anchor changes, since layerPosition() depends on it. For a 100 by 40
    // view at (10, 20), going from anchor (0, 0) to (0.5, 0.5) keeps the position (10, 20) and
    // moves the view to (-40, 0).
    const QPointF position = layerPosition();
    m_anchor = anchor;
    move((position - QPointF(anchor.x() * width(), anchor.y() * height())).toPoint());
}

void setAnchorPointKeepingFrame(QWidget *view, double x, double y)
{
    auto *layer = qobject_cast<LayerView *>(view);
    if (!layer)
        return;
    const QPoint origin = layer->geometry().topLeft();
    layer->setAnchorPoint(QPointF(x, y));
    // setAnchorPoint has just moved the view by this offset; taking it off again restores the
    // frame, and the layer's position changes instead.
    const QPoint offset = layer->geometry().topLeft() - origin;
    layer->move(layer->geometry().topLeft() - offset);
}

void LayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = roundedPath(bounds, m_cornerRadius, m_maskedCorners);
    if (m_background.alpha() > 0)
        painter.fillPath(shape, m_background);
    if (m_borderWidth > 0 && m_border.alpha() > 0) {
        // The border lies inside the bounds, as a layer draws it.
        const double inset = m_borderWidth / 2;
        // The pen straddles its path, so the path is inset by half the border width and its radius
        // shrinks by the same amount. A border of 2 with radius 6 is drawn along radius 5, and its
        // outer edge follows the background's curve.
        const QPainterPath edge =
            roundedPath(bounds.adjusted(inset, inset, -inset, -inset), qMax(0.0, m_cornerRadius - inset), m_maskedCorners);
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText and input fields with Text, so both roles are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *makeLabel(const QString &text, int points, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    label->setWordWrap(true);
    setTextColor(label, color);
    return label;
}

QPushButton *makeTextButton(const QString &title, int points, const QColor &color, QWidget *parent)
{
    auto *button = new FocusRingButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    QColor dimmed = color;
    // This replaces the colour's own alpha rather than scaling it. The HexArgb names below carry
    // the alpha into the style sheet.
    dimmed.setAlphaF(0.45);
    // Room around the title for the focus ring.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 3px 5px;"
                                         " background: transparent; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(QColor::HexArgb), dimmed.name(QColor::HexArgb)));
    return button;
}

void popUpMenuBelow(QMenu *menu, QWidget *sender)
{
    if (!menu || !sender)
        return;
    // Clears the item left highlighted from an earlier showing. popup() then returns at once,
    // without waiting for a choice.
    menu->setActiveAction(nullptr);
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height() + 10)));
}

} // namespace vtt

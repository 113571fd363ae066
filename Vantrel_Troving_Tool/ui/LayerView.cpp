#include "ui/LayerView.h"

#include "ui/Fonts.h"

#include <QLabel>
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

QPointF LayerView::layerPosition() const
{
    return QPointF(geometry().topLeft()) + QPointF(m_anchor.x() * width(), m_anchor.y() * height());
}

void LayerView::setAnchorPoint(const QPointF &anchor)
{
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
    const QPoint offset = layer->geometry().topLeft() - origin;
    layer->move(layer->geometry().topLeft() - offset);
}

void LayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    if (m_background.alpha() > 0)
        painter.fillPath(shape, m_background);
    if (m_borderWidth > 0 && m_border.alpha() > 0) {
        // The border lies inside the bounds, as a layer draws it.
        const double inset = m_borderWidth / 2;
        QPainterPath edge;
        edge.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), qMax(0.0, m_cornerRadius - inset),
                            qMax(0.0, m_cornerRadius - inset));
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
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
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    QColor dimmed = color;
    dimmed.setAlphaF(0.45);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0px; background: transparent; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(QColor::HexArgb), dimmed.name(QColor::HexArgb)));
    return button;
}

void popUpMenuBelow(QMenu *menu, QWidget *sender)
{
    if (!menu || !sender)
        return;
    menu->setActiveAction(nullptr);
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height() + 10)));
}

} // namespace vtt

#include "ui/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "foundation/Color.h"

namespace vtt {

void paintFocusRing(QPainter &painter, const QRectF &bounds, double radius)
{
    if (bounds.width() < 6 || bounds.height() < 6)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Pens are centred on their path: the band lies in [0, 2] inside the
    // bounds, the white line in [2, 3].
    const double outer = std::max(0.0, radius - 1);
    painter.setPen(QPen(ColorPalette::vantrelMain(), 2));
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), outer, outer);
    const double inner = std::max(0.0, radius - 2.5);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRoundedRect(bounds.adjusted(2.5, 2.5, -2.5, -2.5), inner, inner);
    painter.restore();
}

bool showsFocusRing(const QWidget &widget)
{
    // Once the keyboard moved the focus in the window (Tab, Shift+Tab), as
    // the desktop's styles do: a window that opens with a control focused
    // shows no ring until the keyboard is used.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRingIfFocused(QWidget &widget, double radius)
{
    if (!showsFocusRing(widget))
        return;
    QPainter painter(&widget);
    paintFocusRing(painter, QRectF(widget.rect()), radius);
}

void nameButtonByToolTip(QAbstractButton &button)
{
    static const char *const kNamedByToolTip = "vttNamedByToolTip";
    const QString name = button.accessibleName();
    if (!button.text().isEmpty() || (!name.isEmpty() && name != button.property(kNamedByToolTip).toString()))
        return;
    button.setAccessibleName(button.toolTip());
    button.setProperty(kNamedByToolTip, button.toolTip());
}

FocusRingButton::FocusRingButton(QWidget *parent) : FocusRingButton(QString(), parent) {}

FocusRingButton::FocusRingButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void FocusRingButton::setFocusRingRadius(double radius)
{
    if (m_focusRingRadius == radius)
        return;
    m_focusRingRadius = radius;
    update();
}

bool FocusRingButton::event(QEvent *event)
{
    const bool handled = QPushButton::event(event);
    if (event->type() == QEvent::Paint)
        paintFocusRingIfFocused(*this, focusRingRadius());
    else if (event->type() == QEvent::ToolTipChange)
        nameButtonByToolTip(*this);
    return handled;
}

FocusRingToolButton::FocusRingToolButton(QWidget *parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool FocusRingToolButton::event(QEvent *event)
{
    const bool handled = QToolButton::event(event);
    if (event->type() == QEvent::Paint && showsFocusRing(*this)) {
        // On its own white face, 2 points in: the row around the button is
        // the selection's blue, where a ring along the edge would not show.
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 4);
    }
    else if (event->type() == QEvent::ToolTipChange)
        nameButtonByToolTip(*this);
    return handled;
}

} // namespace vtt

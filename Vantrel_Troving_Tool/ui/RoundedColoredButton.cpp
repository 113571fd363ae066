/*
 * Paints a filled, rounded button with a centred title in place of QPushButton's own drawing. The
 * colours are read afresh at each paint, and the inherited event handler adds the focus ring
 * afterwards, using this button's corner radius through focusRingRadius().
 */
#include "ui/RoundedColoredButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/LayerView.h"
#include "ui/Fonts.h"

namespace vtt {

RoundedColoredButton::RoundedColoredButton(QWidget *parent) : FocusRingButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    applyAppearance();
}

void RoundedColoredButton::applyAppearance()
{
    setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    update();
}

void RoundedColoredButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled, the whole button is drawn at 40 % opacity, as its layer is.
    const QColor background = isEnabled() ? bgColor : disableColor;
    // The opacity stays set on the painter, so it dims the title below as well as the fill.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, background);
    painter.setPen(foreColor);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace vtt

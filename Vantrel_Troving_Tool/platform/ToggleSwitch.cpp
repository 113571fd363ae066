/*
 * Paints a checkable button as a sliding switch, with colour and knob position taken from the
 * checked state and QAbstractButton doing the toggling.
 */
#include "platform/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace vtt {

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const { return {38, 22}; }

// The whole rectangle takes clicks, including the corners outside the rounded track.
bool ToggleSwitch::hitButton(const QPoint &position) const { return rect().contains(position); }

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel margin keeps the smoothed edge and the focus ring from being cut off.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? onColor : offColor;
    if (!isEnabled())
        fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // At 38x22 the track is 36x20 and the knob 16 wide, so its left edge is at 3 when off and at
    // 37 - 2 - 16 = 19 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(onColor.lighter(130), 1.5));
        painter.drawRoundedRect(track, radius, radius);
    }
}

} // namespace vtt

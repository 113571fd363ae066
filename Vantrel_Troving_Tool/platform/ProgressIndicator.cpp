/*
 * Draws an endless progress display, a ring of fading spokes or a bar with a moving block. A
 * repeating timer steps m_phase round from 0 to spokeCount - 1 and asks for a repaint, and both
 * paint methods turn that phase into a position. The timer runs while m_timer is set; stopping
 * keeps the phase, so a restart goes on from there.
 */
#include "platform/ProgressIndicator.h"

#include <QPainter>
#include <QPointer>
#include <QtMath>

#include "platform/Scheduler.h"

namespace vtt {

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent)
{
    // The fixed policy holds the widget to sizeHint() in a layout, so the setters call
    // updateGeometry() when style or size changes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ProgressIndicator::~ProgressIndicator()
{
    stopAnimation();
}

void ProgressIndicator::setStyle(Style style)
{
    if (m_style == style)
        return;
    m_style = style;
    updateGeometry();
    update();
}

void ProgressIndicator::setControlSize(ControlSize size)
{
    if (m_controlSize == size)
        return;
    m_controlSize = size;
    updateGeometry();
    update();
}

void ProgressIndicator::startAnimation()
{
    if (m_timer)
        return;
    QPointer<ProgressIndicator> self(this);
    m_timer = Timer::scheduled(stepInterval, true, [self](Timer &timer) {
        if (!self) {
            timer.invalidate();
            return;
        }
        self->m_phase = (self->m_phase + 1) % spokeCount;
        self->update();
    });
    update();
}

void ProgressIndicator::stopAnimation()
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    m_timer.reset();
    update();
}

int ProgressIndicator::sideLength(ControlSize size)
{
    switch (size) {
    case ControlSize::regular:
        return 32;
    case ControlSize::small:
        return 16;
    case ControlSize::mini:
        return 10;
    }
    return 32;
}

QSize ProgressIndicator::sizeHint() const
{
    const int side = sideLength(m_controlSize);
    if (m_style == Style::spinning)
        return {side, side};
    // Integer division with a floor of 6: regular gives 128 x 10, small 64 x 6 (16 / 3 is 5), mini
    // 40 x 6.
    return {side * 4, std::max(6, side / 3)};
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::spinning)
        paintSpinner(painter);
    else
        paintBar(painter);
}

void ProgressIndicator::paintSpinner(QPainter &painter)
{
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(1.5, side / 11.0);
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(Qt::black, thickness, Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The brightest spoke is the phase; the ones behind it fade out.
        const int behind = (m_phase - spoke + spokeCount) % spokeCount;
        // Falls from 1.0 at the phase to 0.2 for the spoke furthest behind; at rest the ring is an
        // even 0.35.
        const qreal opacity = isAnimating() ? 1.0 - 0.8 * behind / (spokeCount - 1) : 0.35;
        QColor color(Qt::black);
        color.setAlphaF(float(opacity));
        pen.setColor(color);
        painter.setPen(pen);
        // The -90 degrees put spoke 0 at the top; as y grows downwards, higher spokes follow
        // clockwise.
        const qreal angle = qDegreesToRadians(spoke * 360.0 / spokeCount - 90.0);
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The round cap reaches half the pen's thickness past the end point, so the outer end is
        // pulled in by that much.
        const qreal inset = thickness / 2.0;
        painter.drawLine(direction * inner, direction * (outer - inset));
    }
}

void ProgressIndicator::paintBar(QPainter &painter)
{
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (!isAnimating())
        return;
    // An indeterminate bar: a quarter-length block moving along the track.
    const qreal block = track.width() / 4;
    // Phase 0 puts the block flush left and phase spokeCount - 1 flush right; the next step jumps
    // back to the left.
    const qreal x = track.left() + (track.width() - block) * m_phase / (spokeCount - 1);
    painter.setBrush(QColor(0, 0, 0, 200));
    painter.drawRoundedRect(QRectF(x, track.top(), block, track.height()), track.height() / 2, track.height() / 2);
}

} // namespace vtt

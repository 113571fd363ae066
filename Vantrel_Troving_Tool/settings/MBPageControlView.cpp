/*
 * Draws a row of round knobs and lets a mouse press select one of them. The control owns the look
 * and the layout numbers: look setters push a fresh copy to the existing knobs, while layout
 * setters discard the knobs and build new ones for the control's size at that moment. The
 * constructor makes no knobs; they come with the first layoutKnobs, called directly, by
 * awakeFromNib or by a layout setter. A press runs the knob's action, which lands in
 * aKnobHasBeenSelected; that marks the knob and then runs the owner's action.
 */
#include "settings/MBPageControlView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cstdio>

namespace vtt {

namespace {

QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

} // namespace

// --- knob -----------------------------------------------------------------------

MBPageControlKnobView::MBPageControlKnobView(const QRectF &frame, QWidget *parent) : QWidget(parent), m_frame(frame)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The widget itself sits on whole pixels, while m_frame keeps the fractions of the computed
    // layout. Drawing uses the widget's rectangle.
    setGeometry(frame.toRect());
}

void MBPageControlKnobView::setLook(const MBPageControlKnobLook &look)
{
    m_look = look;
    update();
}

QColor MBPageControlKnobView::disabledControlTextColor()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
}

QColor MBPageControlKnobView::ringColor() const
{
    switch (m_currentStatus) {
    case Status::hover: return m_look.circleHoverBorderColor;
    case Status::inactive: return isEnabled() ? m_look.circleBorderColor : disabledControlTextColor();
    case Status::selected: return isEnabled() ? m_look.circleSelectedBorderColor : disabledControlTextColor();
    }
    // Reached only for a value outside the three enumerators, each of which returns above.
    return QColor();
}

QColor MBPageControlKnobView::dotColor() const
{
    if (m_currentStatus != Status::selected)
        return QColor();
    return isEnabled() ? m_look.circleSelectedColor : disabledControlTextColor();
}

void MBPageControlKnobView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double border = m_look.circleBorderWidth;
    // The pen is centered on this path, so half its width falls outside it. For a knob 20 wide and
    // a border of 0.75 the path runs from 0.75 to 19.25 and the stroke from 0.375 to 19.625, so
    // the widget's edge does not cut it.
    const QRectF outer = bounds.adjusted(border, border, -border, -border);
    QPainterPath ring;
    ring.addEllipse(outer);
    painter.fillPath(ring, m_look.circleBackgroundColor);
    QPen pen(ringColor());
    pen.setWidthF(border);
    painter.strokePath(ring, pen);
    if (const QColor dot = dotColor(); dot.isValid()) {
        // The percentage applies to each side: 10 percent of a width of 20 is 2, which leaves a
        // dot 16 wide.
        const double inset = bounds.width() / 100.0 * m_look.circleInsetPercent;
        QPainterPath inner;
        inner.addEllipse(bounds.adjusted(inset, inset, -inset, -inset));
        painter.fillPath(inner, dot);
    }
}

void MBPageControlKnobView::enterEvent(QEnterEvent *)
{
    // A selected knob ignores the pointer, since hover would overwrite the very status that marks
    // the selection and that currentPage looks for. leaveEvent keeps the same rule.
    if (isEnabled() && m_currentStatus != Status::selected) {
        m_currentStatus = Status::hover;
        update();
    }
}

void MBPageControlKnobView::leaveEvent(QEvent *)
{
    if (isEnabled() && m_currentStatus != Status::selected) {
        m_currentStatus = Status::inactive;
        update();
    }
}

void MBPageControlKnobView::mousePressEvent(QMouseEvent *event)
{
    // The click acts on mouse down, without waiting for the release.
    event->accept();
    if (m_action)
        m_action(*this);
}

// --- control --------------------------------------------------------------------

MBPageControlView::MBPageControlView(const QRect &frame, QWidget *parent)
    : QWidget(parent), m_viewBorderColor(grey(0.8)), m_viewBackgroundColor(Qt::white)
{
    m_look.circleHoverBorderColor = grey(0.75);
    setObjectName(QStringLiteral("MBPageControlView"));
    // A null frame, the default, leaves the geometry to a layout or a later call.
    if (!frame.isNull())
        setGeometry(frame);
    updateViewAppearance();
    updateKnobAppearance();
}

// The pointer to member lets one body serve colours and numbers alike. The knobs hold copies of
// the look, so changing m_look alone would not reach them.
template <typename T>
void MBPageControlView::setKnobLook(T MBPageControlKnobLook::*field, const T &value)
{
    m_look.*field = value;
    updateKnobAppearance();
}

// The distance counts only while distributeHorizontaly is off, but the knobs are rebuilt either
// way. Pointers taken from pages() before this call must not be kept, as with every setter that
// ends in layoutKnobs.
void MBPageControlView::setDistanceBetweenKnobs(double distance)
{
    m_distanceBetweenKnobs = distance;
    layoutKnobs();
}

void MBPageControlView::setInsetKnobHeight(double percent)
{
    m_insetKnobHeight = percent;
    layoutKnobs();
}

void MBPageControlView::setCircleBackgroundColor(const QColor &color)
{
    setKnobLook(&MBPageControlKnobLook::circleBackgroundColor, color);
}

void MBPageControlView::setCircleBorderWidth(double width)
{
    setKnobLook(&MBPageControlKnobLook::circleBorderWidth, width);
}

void MBPageControlView::setCircleBorderColor(const QColor &color)
{
    setKnobLook(&MBPageControlKnobLook::circleBorderColor, color);
}

void MBPageControlView::setCircleSelectedColor(const QColor &color)
{
    setKnobLook(&MBPageControlKnobLook::circleSelectedColor, color);
}

void MBPageControlView::setCircleSelectedBorderColor(const QColor &color)
{
    setKnobLook(&MBPageControlKnobLook::circleSelectedBorderColor, color);
}

void MBPageControlView::setCircleHoverBorderColor(const QColor &color)
{
    setKnobLook(&MBPageControlKnobLook::circleHoverBorderColor, color);
}

void MBPageControlView::setCircleInsetPercent(double percent)
{
    setKnobLook(&MBPageControlKnobLook::circleInsetPercent, percent);
}

void MBPageControlView::setViewBorderColor(const QColor &color)
{
    m_viewBorderColor = color;
    updateViewAppearance();
}

void MBPageControlView::setViewBorderWidth(double width)
{
    m_viewBorderWidth = width;
    updateViewAppearance();
}

void MBPageControlView::setViewBackgroundColor(const QColor &color)
{
    m_viewBackgroundColor = color;
    updateViewAppearance();
}

void MBPageControlView::setViewCornerRadius(double radius)
{
    m_viewCornerRadius = radius;
    updateViewAppearance();
}

void MBPageControlView::setNumberOfPages(int count)
{
    // A control without pages would have nothing to take the page modulo.
    m_numberOfPages = std::max(1, count);
    layoutKnobs();
}

// The page count in force at the call decides the result, so the count should be set first: 7 is
// stored as 2 with the default five pages, but as 7 with ten.
void MBPageControlView::setSelectedPage(int page)
{
    // The remainder keeps the sign of the value, as C++'s % does.
    m_selectedPage = page % m_numberOfPages;
}

void MBPageControlView::setDistributeHorizontaly(bool distribute)
{
    m_distributeHorizontaly = distribute;
    layoutKnobs();
}

// The marked knob wins over the stored number: after setSelectedPage(3) without a new layout,
// while knob 0 is still marked, this returns 0 and sets the stored page back to 0.
int MBPageControlView::currentPage()
{
    for (MBPageControlKnobView *knob : std::as_const(m_pages)) {
        if (knob->currentStatus() == MBPageControlKnobView::Status::selected) {
            setSelectedPage(knob->id());
            return knob->id();
        }
    }
    return -1;
}

// QWidget::setEnabled is not virtual, so a call through a QWidget pointer, or a change of the
// parent's state, does not come through here. changeEvent covers those cases, and running
// enabledStateChanged twice does no harm.
void MBPageControlView::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    enabledStateChanged();
}

void MBPageControlView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        enabledStateChanged();
}

void MBPageControlView::enabledStateChanged()
{
    const double alpha = isEnabled() ? 1.0 : 0.7;
    // While the control stays dimmed, the existing effect is kept instead of being replaced.
    // setGraphicsEffect takes ownership of the new effect and deletes the previous one.
    if (alpha != m_alphaValue || !graphicsEffect()) {
        m_alphaValue = alpha;
        if (alpha < 1.0) {
            auto *effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(alpha);
            setGraphicsEffect(effect);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    updateKnobAppearance();
}

void MBPageControlView::awakeFromNib()
{
    updateViewAppearance();
    updateKnobAppearance();
    layoutKnobs();
}

void MBPageControlView::layoutKnobs()
{
    // A knob may be the sender of the action that asked for this layout, so
    // the old ones leave once control is back in the event loop.
    for (MBPageControlKnobView *knob : std::as_const(m_pages)) {
        // Deletion is deferred, so without hiding them the old knobs would show among the new ones
        // until then.
        knob->hide();
        knob->setAction({});
        knob->deleteLater();
    }
    m_pages.clear();

    const double height = this->height();
    const double width = this->width();
    const int count = m_numberOfPages;
    // The inset is the share of the height left free in total: a height of 40 with 25 percent
    // gives knobs of 30, placed 5 from the top.
    const double side = height * (100.0 - m_insetKnobHeight) / 100.0;
    const double y = (height - side) / 2.0;
    double x = 0;
    double step = 0;
    if (m_distributeHorizontaly) {
        // Equal gaps go before, between and after the knobs, hence count + 1 of them. Five knobs
        // of 30 in a width of 210 leave 60 for six gaps of 10, so they start at 10, 50, 90, 130
        // and 170.
        const double gap = (width - count * side) / (count + 1);
        x = gap;
        step = side + gap;
    } else {
        // Here the row is centered as a block. With the same numbers and a distance of 6 it is 174
        // wide, so it starts at 18 and advances by 36. A row wider than the control starts at a
        // negative x and overflows equally on both sides.
        x = (width - ((count - 1) * m_distanceBetweenKnobs + count * side)) / 2.0;
        step = side + m_distanceBetweenKnobs;
    }
    for (int i = 0; i < count; ++i) {
        auto *knob = new MBPageControlKnobView(QRectF(x + i * step, y, side, side), this);
        knob->setLook(m_look);
        // Capturing the control is sound because the knob is its child and does not outlive it.
        knob->setAction([this](MBPageControlKnobView &sender) { aKnobHasBeenSelected(sender); });
        knob->setId(i);
        knob->setEnabled(isEnabled());
        knob->setCurrentStatus(i == m_selectedPage ? MBPageControlKnobView::Status::selected
                                                   : MBPageControlKnobView::Status::inactive);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        knob->show();
        m_pages.append(knob);
    }
}

void MBPageControlView::updateKnobAppearance()
{
    for (MBPageControlKnobView *knob : std::as_const(m_pages)) {
        knob->setLook(m_look);
        // Qt keeps a child that was disabled explicitly disabled even when its parent is enabled
        // again, so the knobs have to be switched back on here.
        knob->setEnabled(isEnabled());
    }
}

void MBPageControlView::updateViewAppearance()
{
    applyMask();
    update();
}

void MBPageControlView::applyMask()
{
    // Knobs outside the rounded rectangle are clipped away with it.
    if (width() <= 0 || height() <= 0)
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), m_viewCornerRadius, m_viewCornerRadius);
    // The mask is made of whole pixels and fits only the current size, so resizeEvent builds it
    // again.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void MBPageControlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMask();
}

void MBPageControlView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    // Half the border's width, because the pen is centered on the path: a border of 2 puts the
    // path 1 inside the edge, and the stroke fills the outermost 2.
    const double inset = m_viewBorderWidth / 2.0;
    const QRectF bounds = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    rounded.addRoundedRect(bounds, m_viewCornerRadius, m_viewCornerRadius);
    painter.fillPath(rounded, m_viewBackgroundColor);
    // The test is needed because Qt draws a pen of width 0 as a one-pixel line, not as nothing.
    if (m_viewBorderWidth > 0) {
        QPen pen(m_viewBorderColor);
        pen.setWidthF(m_viewBorderWidth);
        painter.strokePath(rounded, pen);
    }
}

void MBPageControlView::aKnobHasBeenSelected(MBPageControlKnobView &knob)
{
    if (!isEnabled())
        return;
    const int id = knob.id();
    setSelectedPage(id % m_numberOfPages);
    // Every knob gets a status, so the earlier selection is cleared in the same pass, and update()
    // follows because setCurrentStatus does not redraw. The loop ends before the owner's action
    // runs, so that action can read currentPage or ask for a new layout.
    for (MBPageControlKnobView *each : std::as_const(m_pages)) {
        each->setCurrentStatus(each->id() == id ? MBPageControlKnobView::Status::selected
                                                : MBPageControlKnobView::Status::inactive);
        each->update();
    }
    if (!m_action) {
        // Without an action the selection has still changed; only this reminder is printed, and
        // flushed so that it appears at once even when stdout is buffered.
        std::fputs("Are you sure you didn't forget to connect an action to this control?\n", stdout);
        std::fflush(stdout);
        return;
    }
    m_action(*this);
}

} // namespace vtt

/*
 * Defines three tab styles on top of the themed defaults: a flat one without icons, one with
 * slanted, overlapping tabs, and a variant of the latter with a different title rectangle. The
 * slanted style derives its outline, icon frames and title rectangle from the same metrics of the
 * tab's height, so they stay aligned when the height changes. Its outline is built from straight
 * lines and rounded corners added by appendArcFromPoint, which continues from the path's current
 * position.
 */
#include "ui/TCXStyles.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace vtt {

void appendArcFromPoint(QPainterPath &path, const QPointF &corner, const QPointF &end, double radius)
{
    const QPointF start = path.currentPosition();
    const QPointF toStart = start - corner;
    const QPointF toEnd = end - corner;
    const double lengthStart = std::hypot(toStart.x(), toStart.y());
    const double lengthEnd = std::hypot(toEnd.x(), toEnd.y());
    // With no radius or a zero-length side there is no direction to divide out, so the corner
    // stays sharp.
    if (radius <= 0 || lengthStart == 0 || lengthEnd == 0) {
        path.lineTo(corner);
        return;
    }
    const QPointF d0 = toStart / lengthStart;
    const QPointF d2 = toEnd / lengthEnd;
    // Rounding can push the product just past 1, where acos would give NaN.
    const double cosine = std::clamp(d0.x() * d2.x() + d0.y() * d2.y(), -1.0, 1.0);
    const double angle = std::acos(cosine);
    if (angle < 1e-9 || M_PI - angle < 1e-9) { // the three points are on one line
        path.lineTo(corner);
        return;
    }
    // The arc touches each side at this distance from the corner: radius 4 at a right angle gives
    // 4, with the centre 5.66 away along the bisector. It is not limited to the sides' lengths, so
    // callers must leave enough room.
    const double tangent = radius / std::tan(angle / 2);
    const QPointF t1 = corner + d0 * tangent;
    const QPointF t2 = corner + d2 * tangent;
    QPointF bisector = d0 + d2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF center = corner + bisector * (radius / std::sin(angle / 2));

    path.lineTo(t1);
    // QPainterPath angles run counter-clockwise on screen (y down).
    const double a1 = qRadiansToDegrees(std::atan2(-(t1.y() - center.y()), t1.x() - center.x()));
    const double a2 = qRadiansToDegrees(std::atan2(-(t2.y() - center.y()), t2.x() - center.x()));
    // Brought into -180 to 180 to take the short way round: from 170 to -170 the raw difference is
    // -340, which becomes 20.
    double sweep = a2 - a1;
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius), a1, sweep);
}

// --- Safari -----------------------------------------------------------------

TCXSafariStyle::TCXSafariStyle(TCXTheme theme, TCXTabWidth tabButtonWidth)
    : TCXThemedStyle(std::move(theme), tabButtonWidth, 24)
{
}

QPointF TCXSafariStyle::tabButtonOffset(TCXTabPosition) const
{
    return QPointF(0, 0);
}

std::optional<TCXBorderMask> TCXSafariStyle::tabButtonBorderMask(TCXTabPosition) const
{
    // Without the left edge, adjoining tabs do not draw two lines side by side.
    return TCXBorderMask{TCXBorderMask::minY(), TCXBorderMask::maxX(), TCXBorderMask::maxY()};
}

TCXIconFrames TCXSafariStyle::tabButtonIconFrames(const QRectF &) const
{
    // Empty frames have their right edge at 0, so the inherited title rectangle moves by just 5
    // when asked to leave room for an icon.
    return TCXIconFrames{QRectF(), QRectF()};
}

std::optional<TCXBorderMask> TCXSafariStyle::tabsControlBorderMask() const
{
    return TCXBorderMask::all();
}

// --- Chrome -----------------------------------------------------------------

TCXChromeStyle::TCXChromeStyle(TCXTheme theme, TCXTabWidth tabButtonWidth)
    : TCXThemedStyle(std::move(theme), tabButtonWidth, 34)
{
}

// Gives the tab's drawn height s, the icon's top iy and its side. Height 34: floor(23.8) = 23, so
// s 23, iy 15, side 15. Height 24: 16 is not above 20, so s is 24 - 2 = 22, iy 6, side 14. The
// side equals s - 8 in both cases.
TCXChromeStyle::Metrics TCXChromeStyle::metrics(double height)
{
    const double m = std::floor(0.7 * height);
    const double s = m > 20 ? m : height - 2;
    const double iy = height - s + 4;
    return Metrics{s, iy, height - iy - 4};
}

// Runs from the bottom left over the top to the bottom right and stays open, so a stroke draws no
// base line while a fill still closes it. For a frame 120 by 34 at the origin the left slope goes
// from (4, 30) to (7.5, 14.5) and the top lies at 10.5. The width must be at least s + 1, or the
// top edge would run backwards.
QPainterPath TCXChromeStyle::tabPath(const QRectF &frame)
{
    const double s = metrics(frame.height()).s;
    const double left = frame.x();
    const double right = frame.x() + frame.width() - 1;
    const double bottom = frame.y() + frame.height();
    // With whole-number frames the half puts the 1 wide stroke on a single pixel row.
    const double top = bottom - s - 0.5;
    const double half = s / 2;

    QPainterPath path;
    path.moveTo(left, bottom);
    appendArcFromPoint(path, QPointF(left + 4, bottom), QPointF(left + 4, bottom - 4), 4);
    path.lineTo(left + half - 4, top + 4);
    appendArcFromPoint(path, QPointF(left + half - 4, top), QPointF(left + half, top), 4);
    path.lineTo(right - half, top);
    appendArcFromPoint(path, QPointF(right - half + 4, top), QPointF(right - half + 4, top + 4), 4);
    path.lineTo(right - 4, bottom - 4);
    appendArcFromPoint(path, QPointF(right - 4, bottom), QPointF(right, bottom), 4);
    return path;
}

QPointF TCXChromeStyle::tabButtonOffset(TCXTabPosition position) const
{
    // Each tab but the first moves 10 left, so that its slope overlaps its neighbour's.
    return position == TCXTabPosition::first ? QPointF(0, 0) : QPointF(-10, 0);
}

std::optional<TCXBorderMask> TCXChromeStyle::tabButtonBorderMask(TCXTabPosition) const
{
    return TCXBorderMask::all();
}

TCXIconFrames TCXChromeStyle::tabButtonIconFrames(const QRectF &rect) const
{
    const Metrics q = metrics(rect.height());
    return TCXIconFrames{QRectF(q.s / 2, q.iy, q.side, q.side),
                         QRectF(rect.width() / 2 - q.side / 2, q.iy, q.side, q.side)};
}

QRectF TCXChromeStyle::tabButtonTitleRect(const TCXAttributedTitle &, const QRectF &bounds, bool showingIcon) const
{
    const double h = bounds.height();
    const Metrics q = metrics(h);
    // The icon's side plus 4. At 120 by 34 with an icon, g is 19 and the title runs from x 31 to
    // 108, leaving 12 on the right for the slope.
    const double g = showingIcon ? h - q.iy : 0;
    const double dx = q.s / 2 + 0.5 + g;
    const double dy = q.iy - 2;
    return QRectF(bounds.x() + dx, bounds.y() + dy, bounds.width() - (q.s + 1 + g), h - (dy + 2));
}

TCXTitleEditorSettings TCXChromeStyle::tabButtonTitleEditorSettings() const
{
    const TCXTabButtonTheme &theme = *this->theme().tabButtonTheme;
    return TCXTitleEditorSettings{theme.titleColor(), theme.titleFont(), titleAlignment()};
}

TCXAttributedTitle TCXChromeStyle::tabButtonAttributedTitle(const QString &content,
                                                            TCXTabSelectionState selectionState) const
{
    const TCXTabButtonTheme &theme = this->theme().tabButtonThemeForState(selectionState);
    // ElideNone makes the title wrap and show whole lines instead of being shortened in the
    // middle.
    return TCXAttributedTitle{content, theme.titleFont(), theme.titleColor(), titleAlignment(), Qt::ElideNone};
}

std::optional<TCXBorderMask> TCXChromeStyle::tabsControlBorderMask() const
{
    return TCXBorderMask{TCXBorderMask::minY(), TCXBorderMask::maxY()};
}

void TCXChromeStyle::drawBottomLine(QPainter &painter, const QRectF &frame) const
{
    painter.fillRect(QRectF(frame.x(), frame.y() + frame.height() - 1, frame.width(), 1),
                     theme().tabsControlTheme->borderColor());
}

void TCXChromeStyle::drawTabButtonBackground(QPainter &painter, const QRectF &frame, TCXTabPosition,
                                             bool isSelected) const
{
    const TCXTabButtonTheme &theme = isSelected ? *this->theme().selectedTabButtonTheme
                                                : *this->theme().tabButtonTheme;
    const QPainterPath path = tabPath(frame);
    painter.save();
    painter.fillPath(path, theme.backgroundColor());
    painter.strokePath(path, QPen(theme.borderColor(), 1));
    painter.restore();
    // Drawn last, over the tab's fill. The selected tab goes without it and so looks open at its
    // base.
    if (!isSelected)
        drawBottomLine(painter, frame);
}

void TCXChromeStyle::drawTabsControlBackground(QPainter &painter, const QRectF &frame) const
{
    // Replaces the inherited drawing: only the bottom line is painted, and tabsControlBorderMask
    // is not consulted.
    painter.fillRect(frame, theme().tabsControlTheme->backgroundColor());
    drawBottomLine(painter, frame);
}

// --- result window ----------------------------------------------------------

TCXTrovResultStyle::TCXTrovResultStyle(TCXTheme theme, TCXTabWidth tabButtonWidth)
    : TCXChromeStyle(std::move(theme), tabButtonWidth)
{
}

QRectF TCXTrovResultStyle::tabButtonTitleRect(const TCXAttributedTitle &, const QRectF &bounds,
                                              bool showingIcon) const
{
    const double h = bounds.height();
    const Metrics q = metrics(h);
    // Here the gap is the icon's side alone and the top is iy, not iy - 2. At 120 by 34 with an
    // icon the title is 81 by 17 at (27, 15), against 77 by 19 at (31, 13) in the base style; the
    // right and bottom edges agree.
    const double g = showingIcon ? q.side : 0;
    const double dx = q.s / 2 + 0.5 + g;
    const double dy = q.iy;
    return QRectF(bounds.x() + dx, bounds.y() + dy, bounds.width() - (q.s + 1 + g), h - (dy + 2));
}

} // namespace vtt

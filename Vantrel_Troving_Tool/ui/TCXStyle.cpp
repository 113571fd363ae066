/*
 * Supplies the measuring, colouring and painting that tab styles share, plus the default theme and
 * style. A themed style picks a sub-theme by selection state, builds an attributed title from it,
 * and paints backgrounds as a fill followed by thin border slices. The border masks and icon
 * frames come from virtual methods, so a derived style changes the result of the shared code by
 * overriding just those. Themes are records of shared pointers that are dereferenced without a
 * check, so all four must be set.
 */
#include "ui/TCXStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/Fonts.h"

namespace vtt {

// --- theme ------------------------------------------------------------------

const TCXTabButtonTheme &TCXTheme::tabButtonThemeForState(TCXTabSelectionState state) const
{
    switch (state) {
    case TCXTabSelectionState::selected:
        return *selectedTabButtonTheme;
    case TCXTabSelectionState::unselectable:
        return *unselectableTabButtonTheme;
    case TCXTabSelectionState::normal:
        break;
    }
    // Reached for the normal state, and for a value outside the enum as well.
    return *tabButtonTheme;
}

// --- attributed title -------------------------------------------------------

QSizeF TCXAttributedTitle::size() const
{
    // Measures the text unwrapped, even for a title that draw would wrap; the height is always
    // that of one line.
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

void TCXAttributedTitle::draw(QPainter &painter, const QRectF &rect) const
{
    // Font, pen and clip all change below; the restore at the end gives the caller its painter
    // state back.
    painter.save();
    painter.setFont(font);
    painter.setPen(foregroundColor);
    const QFontMetricsF metrics(font);
    if (lineBreakMode == Qt::ElideNone) {
        // Only whole lines show (at least the first one).
        const double lines = std::max(1.0, std::floor(rect.height() / metrics.lineSpacing()));
        // With a line spacing of 16, a rectangle 40 high has room for 2.5 lines and is clipped to
        // 32, so no half line shows. One only 10 high keeps its 10, since the clip never grows
        // past the rectangle.
        QRectF shown = rect;
        shown.setHeight(std::min(rect.height(), lines * metrics.lineSpacing()));
        painter.setClipRect(shown, Qt::IntersectClip);
        // Laid out in the full rectangle; the clip set above hides the line that fits only in
        // part.
        painter.drawText(rect, int(alignment | Qt::AlignTop | Qt::TextWordWrap), text);
    } else {
        painter.drawText(rect, int(alignment | Qt::AlignTop | Qt::TextSingleLine),
                         metrics.elidedText(text, lineBreakMode, rect.width()));
    }
    painter.restore();
}

// --- colours and borders ----------------------------------------------------

namespace TCXSystemColors {
QColor white(double white)
{
    // Expects a level from 0 to 1; 2/3, for example, comes to 170 of 255 in each channel.
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}
QColor lightGray() { return white(2.0 / 3.0); }
QColor darkGray() { return white(1.0 / 3.0); }
QColor whiteColor() { return white(1.0); }
QColor controlText() { return white(0.0); }
} // namespace TCXSystemColors

QColor darkenedColor(const QColor &color)
{
    const QColor hsv = color.toHsv();
    float hue = 0, saturation = 0, brightness = 0, alpha = 0;
    hsv.getHsvF(&hue, &saturation, &brightness, &alpha);
    // For (205, 222, 244) the brightness falls from 0.957 to 0.757, giving about (162, 176, 193).
    // A grey has hue -1, which fromHsvF accepts unchanged.
    const float lowered = brightness - 0.2f;
    return QColor::fromHsvF(hue, saturation, lowered > 0 ? lowered : 0.0f, alpha);
}

std::optional<std::array<QRectF, 4>> borderRects(std::optional<TCXBorderMask> mask, const QRectF &rect)
{
    // Bits outside the four edges do not count, so a mask holding only such bits is treated as
    // empty.
    if (!mask || (mask->rawValue & TCXBorderMask::all().rawValue) == 0)
        return std::nullopt;
    // A rectangle thinner than 0.5 is covered whole, so a slice never reaches outside it.
    const double across = std::min(0.5, rect.height());
    const double down = std::min(0.5, rect.width());
    std::array<QRectF, 4> rects{};
    // Used slices are packed to the front, so an index does not name an edge. For a 100 by 24
    // rectangle at the origin with minY and maxY, entry 0 is the top slice at y 0, entry 1 the
    // bottom one at y 23.5, and the last two stay empty.
    std::size_t next = 0;
    if (mask->contains(TCXBorderMask::minY()))
        rects[next++] = QRectF(rect.x(), rect.y(), rect.width(), across);
    if (mask->contains(TCXBorderMask::minX()))
        rects[next++] = QRectF(rect.x(), rect.y(), down, rect.height());
    if (mask->contains(TCXBorderMask::maxX()))
        rects[next++] = QRectF(rect.right() - down, rect.y(), down, rect.height());
    if (mask->contains(TCXBorderMask::maxY()))
        rects[next++] = QRectF(rect.x(), rect.bottom() - across, rect.width(), across);
    return rects;
}

void fillBackground(QPainter &painter, const QColor &color, const QRectF &frame)
{
    painter.fillRect(frame, color);
}

void fillBorders(QPainter &painter, const QColor &color, const std::optional<std::array<QRectF, 4>> &rects)
{
    if (!rects)
        return;
    for (const QRectF &rect : *rects) {
        // Passes over the unused entries that borderRects leaves as empty rectangles.
        if (!rect.isEmpty())
            painter.fillRect(rect, color);
    }
}

// --- themed style defaults --------------------------------------------------

TCXThemedStyle::TCXThemedStyle(TCXTheme theme, TCXTabWidth tabButtonWidth, double tabsControlRecommendedHeight)
    : m_theme(std::move(theme)),
      m_tabButtonWidth(tabButtonWidth),
      m_tabsControlRecommendedHeight(tabsControlRecommendedHeight)
{
}

QRectF TCXThemedStyle::tabButtonTitleRect(const TCXAttributedTitle &title, const QRectF &bounds,
                                          bool showingIcon) const
{
    // Centres one line of text vertically, raised by half a point: a title 16 high in bounds 24
    // high starts at y 3.5.
    const double th = title.size().height();
    QRectF rect(bounds.x(), bounds.y() + bounds.height() / 2 - th / 2 - 0.5, bounds.width(), th);
    if (showingIcon) {
        // The icon frame is asked for with the title's rectangle, not the bounds. In
        // TCXDefaultStyle a title 16 high gives an icon side of 8, its right edge at 18 and d =
        // 23, so a title 100 wide shrinks to 77 with its right edge unmoved.
        const double d = tabButtonIconFrames(rect).iconFrame.right() + 5;
        rect.setX(rect.x() + d); // moves the left edge: narrower by d
    }
    return rect;
}

TCXTitleEditorSettings TCXThemedStyle::tabButtonTitleEditorSettings() const
{
    // The font is that of the normal state whatever the tab's state, and the text colour is a
    // fixed dark grey instead of the theme's.
    return TCXTitleEditorSettings{TCXSystemColors::white(1.0 / 6.0), m_theme.tabButtonTheme->titleFont(),
                                  Qt::AlignHCenter};
}

TCXAttributedTitle TCXThemedStyle::tabButtonAttributedTitle(const QString &content,
                                                            TCXTabSelectionState selectionState) const
{
    const TCXTabButtonTheme &theme = m_theme.tabButtonThemeForState(selectionState);
    return TCXAttributedTitle{content, theme.titleFont(), theme.titleColor(), TCXTitleDefaults::alignment,
                              TCXTitleDefaults::lineBreakMode};
}

void TCXThemedStyle::drawTabButtonBackground(QPainter &painter, const QRectF &frame, TCXTabPosition position,
                                             bool isSelected) const
{
    // Only selected or not matters here: an unselectable tab gets the normal background and
    // differs in its title alone.
    const TCXTabButtonTheme &theme = isSelected ? *m_theme.selectedTabButtonTheme : *m_theme.tabButtonTheme;
    fillBackground(painter, theme.backgroundColor(), frame);
    // Borders go on after the fill, which would otherwise cover them.
    fillBorders(painter, theme.borderColor(), borderRects(tabButtonBorderMask(position), frame));
}

void TCXThemedStyle::drawTabsControlBackground(QPainter &painter, const QRectF &frame) const
{
    const TCXTabsControlTheme &theme = *m_theme.tabsControlTheme;
    fillBackground(painter, theme.backgroundColor(), frame);
    fillBorders(painter, theme.borderColor(), borderRects(tabsControlBorderMask(), frame));
}

// --- default theme ----------------------------------------------------------

struct TCXDefaultTheme::DefaultTabButtonTheme : TCXTabButtonTheme {
    QColor backgroundColor() const override { return TCXSystemColors::white(0.95); }
    QColor borderColor() const override { return TCXSystemColors::lightGray(); }
    QColor titleColor() const override { return TCXSystemColors::darkGray(); }
    QFont titleFont() const override { return systemFont(13); }
};

struct TCXDefaultTheme::SelectedTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;
    QColor blueColor = QColor::fromRgbF(205 / 255.f, 222 / 255.f, 244 / 255.f, 1.0f);

    QColor backgroundColor() const override { return blueColor; }
    // Derived from the fill, so a new blueColor changes the border with it.
    QColor borderColor() const override { return darkenedColor(blueColor); }
    QColor titleColor() const override { return QColor::fromRgbF(85 / 255.f, 102 / 255.f, 124 / 255.f, 1.0f); }
    QFont titleFont() const override { return systemFont(13, true); }
};

// Forwards to the normal theme for all but the title colour, so a change there shows in
// unselectable tabs too.
struct TCXDefaultTheme::UnselectableTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;

    QColor backgroundColor() const override { return base.backgroundColor(); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return TCXSystemColors::lightGray(); }
    QFont titleFont() const override { return base.titleFont(); }
};

struct TCXDefaultTheme::DefaultTabsControlTheme : TCXTabsControlTheme {
    QColor backgroundColor() const override { return TCXSystemColors::white(0.95); }
    QColor borderColor() const override { return TCXSystemColors::lightGray(); }
};

// The order must match the fields of TCXTheme: normal, selected, unselectable, strip. The first
// three share one type, so a swap would still compile.
TCXDefaultTheme::TCXDefaultTheme()
    : TCXTheme{std::make_shared<DefaultTabButtonTheme>(), std::make_shared<SelectedTabButtonTheme>(),
               std::make_shared<UnselectableTabButtonTheme>(), std::make_shared<DefaultTabsControlTheme>()}
{
}

// --- default style ----------------------------------------------------------

TCXDefaultStyle::TCXDefaultStyle(TCXTheme theme, TCXTabWidth tabButtonWidth)
    : TCXThemedStyle(std::move(theme), tabButtonWidth, 24)
{
}

QPointF TCXDefaultStyle::tabButtonOffset(TCXTabPosition) const
{
    return QPointF(0, 0);
}

std::optional<TCXBorderMask> TCXDefaultStyle::tabButtonBorderMask(TCXTabPosition) const
{
    return TCXBorderMask::all();
}

TCXIconFrames TCXDefaultStyle::tabButtonIconFrames(const QRectF &rect) const
{
    // For a rectangle 100 by 24 the side is 16: the leading icon spans x 10 to 26, the alternative
    // one starts at 42. Both are relative to the rectangle's own corner, as its x and y are not
    // added.
    const double s = rect.height() - 8;
    return TCXIconFrames{QRectF(10, 4, s, s), QRectF(rect.width() / 2 - s / 2, 4, s, s)};
}

std::optional<TCXBorderMask> TCXDefaultStyle::tabsControlBorderMask() const
{
    return TCXBorderMask{TCXBorderMask::minY(), TCXBorderMask::maxY()};
}

} // namespace vtt

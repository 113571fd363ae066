/*
 * Pins the values that the tab styles and themes hand out: border strips, icon and title frames,
 * widths, masks, fonts and colours. Geometry is checked by giving a style a bounds rectangle and
 * comparing the answer with worked-out numbers. Drawing is checked by painting into a white image
 * and reading single pixels, picked inside a fill, on an edge or outside the tab. Tests that need
 * a style or theme build their own const object, so nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/Color.h"
#include "support/QtPrinters.h"
#include "ui/TCXStyle.h"
#include "ui/TCXStyles.h"
#include "ui/TCXThemes.h"

using namespace vtt;

namespace {

// Compares part by part with a small tolerance, because the frames come from fractional
// arithmetic; the label says which part was off.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << "height";
}

// Reduces a colour to 8 bits a channel and drops its alpha, so that it can be compared with a
// pixel or with a colour that was rounded differently.
QRgb rgbOf(const QColor &color)
{
    return color.rgb();
}

// Paints with `draw` into a white image of the given size.
template <typename Draw>
QImage paint(QSize size, Draw &&draw)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White also serves as the expected value wherever
    // nothing should be painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing); // as the cells paint
    draw(painter);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

} // namespace

TEST(TCXBorderRects, SlicesInEdgeOrder)
{
    const QRectF rect(0, 0, 100, 24);
    const auto all = borderRects(TCXBorderMask::all(), rect);
    ASSERT_TRUE(all.has_value());
    // The order is top, left, right, bottom, and each strip is 0.5 thick and lies inside the
    // rectangle: the right one starts at 100 - 0.5 = 99.5, the bottom one at 24 - 0.5 = 23.5.
    expectRect((*all)[0], QRectF(0, 0, 100, 0.5));
    expectRect((*all)[1], QRectF(0, 0, 0.5, 24));
    expectRect((*all)[2], QRectF(99.5, 0, 0.5, 24));
    expectRect((*all)[3], QRectF(0, 23.5, 100, 0.5));

    // The mask 9 is 8 + 1, the bottom and the top edge. The chosen strips are packed to the front
    // of the array and the unused places stay null, so an index does not name a fixed edge.
    const auto nine = borderRects(TCXBorderMask(9), rect);
    ASSERT_TRUE(nine.has_value());
    expectRect((*nine)[0], QRectF(0, 0, 100, 0.5));
    expectRect((*nine)[1], QRectF(0, 23.5, 100, 0.5));
    EXPECT_TRUE((*nine)[2].isNull());
    EXPECT_TRUE((*nine)[3].isNull());

    // An empty mask and a missing one both give no array at all, rather than four null rectangles.
    EXPECT_FALSE(borderRects(TCXBorderMask(), rect).has_value());
    EXPECT_FALSE(borderRects(std::nullopt, rect).has_value());
}

TEST(TCXDefaultStyle, GeometryAndMasks)
{
    const TCXDefaultStyle style;
    EXPECT_EQ(style.tabButtonWidth().kind(), TCXTabWidth::Kind::flexible);
    EXPECT_EQ(style.tabButtonWidth().min(), 50);
    EXPECT_EQ(style.tabButtonWidth().max(), 150);
    EXPECT_EQ(style.tabsControlRecommendedHeight(), 24);
    EXPECT_EQ(style.tabButtonOffset(TCXTabPosition::last), QPointF(0, 0));
    EXPECT_EQ(style.tabButtonBorderMask(TCXTabPosition::middle), TCXBorderMask::all());
    EXPECT_EQ(style.tabsControlBorderMask(), TCXBorderMask(9));

    // The bounds start at (30, 40), yet the frames don't include that offset: only the size
    // counts. Vertically (24 - 16) / 2 = 4, and the alternative icon is centred at (120 - 16) / 2
    // = 52.
    const TCXIconFrames frames = style.tabButtonIconFrames(QRectF(30, 40, 120, 24));
    expectRect(frames.iconFrame, QRectF(10, 4, 16, 16));
    expectRect(frames.alternativeTitleIconFrame, QRectF(52, 4, 16, 16));

    const TCXAttributedTitle title = style.tabButtonAttributedTitle(QStringLiteral("OCR"), TCXTabSelectionState::normal);
    // The text height depends on the font, so the expected frames are built from it. The title is
    // centred and then raised by half a point: a height of 16 would give y = 12 - 8 - 0.5 = 3.5.
    const double th = title.size().height();
    expectRect(style.tabButtonTitleRect(title, QRectF(0, 0, 120, 24), false), QRectF(0, 12 - th / 2 - 0.5, 120, th));
    // Beside an icon the title moves right by th + 7 and narrows as much.
    expectRect(style.tabButtonTitleRect(title, QRectF(0, 0, 120, 24), true),
               QRectF(th + 7, 12 - th / 2 - 0.5, 120 - (th + 7), th));
    EXPECT_EQ(title.alignment, Qt::AlignHCenter);
    EXPECT_EQ(title.lineBreakMode, Qt::ElideMiddle);
}

TEST(TCXDefaultTheme, ValuesPerState)
{
    const TCXDefaultTheme theme;
    const QColor blue = QColor::fromRgbF(205 / 255.f, 222 / 255.f, 244 / 255.f);
    EXPECT_EQ(rgbOf(theme.tabButtonThemeForState(TCXTabSelectionState::selected).backgroundColor()), rgbOf(blue));
    EXPECT_EQ(theme.tabButtonThemeForState(TCXTabSelectionState::selected).borderColor(), darkenedColor(blue));
    EXPECT_TRUE(theme.tabButtonThemeForState(TCXTabSelectionState::selected).titleFont().bold());
    EXPECT_EQ(theme.tabButtonThemeForState(TCXTabSelectionState::normal).titleColor(), TCXSystemColors::darkGray());
    EXPECT_EQ(theme.tabButtonThemeForState(TCXTabSelectionState::unselectable).titleColor(),
              TCXSystemColors::lightGray());
    EXPECT_EQ(theme.tabsControlTheme->backgroundColor(), TCXSystemColors::white(0.95));
}

TEST(TCXDarkenedColor, LowersBrightnessAndStopsAtZero)
{
    const QColor darker = darkenedColor(QColor::fromHsvF(0.6f, 0.5f, 0.9f, 0.8f));
    EXPECT_NEAR(darker.hsvHueF(), 0.6, 1e-3);
    EXPECT_NEAR(darker.hsvSaturationF(), 0.5, 1e-3);
    // The brightness drops by a fixed 0.2, from 0.9 to 0.7, while hue, saturation and alpha stay.
    // The tolerance covers the rounding of QColor's integer components.
    EXPECT_NEAR(darker.valueF(), 0.7, 1e-3);
    EXPECT_NEAR(darker.alphaF(), 0.8, 1e-3);
    // 0.1 - 0.2 would be negative, so the result is held at 0.
    EXPECT_EQ(darkenedColor(QColor::fromHsvF(0.6f, 0.5f, 0.1f)).valueF(), 0.0f);
}

TEST(TCXThemedStyle, DefaultDrawingFillsAndBorders)
{
    const TCXDefaultStyle style;
    const QImage image = paint(QSize(100, 24), [&](QPainter &painter) {
        style.drawTabButtonBackground(painter, QRectF(0, 0, 100, 24), TCXTabPosition::first, false);
    });
    EXPECT_EQ(image.pixel(50, 12), rgbOf(TCXSystemColors::white(0.95)));
    // The half-point border shows along the right and bottom edges.
    EXPECT_NE(image.pixel(99, 12), rgbOf(TCXSystemColors::white(0.95)));
    // The bottom strip covers only the lower half of this pixel row, from 23.5 to 24, so its
    // colour is a blend and the test can only say that it differs from the fill.
    EXPECT_NE(image.pixel(50, 23), rgbOf(TCXSystemColors::white(0.95)));

    const QImage selected = paint(QSize(100, 24), [&](QPainter &painter) {
        style.drawTabButtonBackground(painter, QRectF(0, 0, 100, 24), TCXTabPosition::first, true);
    });
    EXPECT_EQ(selected.pixel(50, 12), rgbOf(QColor::fromRgbF(205 / 255.f, 222 / 255.f, 244 / 255.f)));
}

TEST(TCXChromeStyles, MetricsAndFrames)
{
    const TCXChromeStyle::Metrics tall = TCXChromeStyle::metrics(34);
    EXPECT_EQ(tall.s, 23);
    EXPECT_EQ(tall.iy, 15);
    EXPECT_EQ(tall.side, 15);
    const TCXChromeStyle::Metrics low = TCXChromeStyle::metrics(24);
    EXPECT_EQ(low.s, 22);
    EXPECT_EQ(low.iy, 6);
    EXPECT_EQ(low.side, 14);

    const TCXTrovResultStyle result;
    const TCXChromeStyle chrome;
    const QRectF bounds(0, 0, 80, 34);
    const TCXIconFrames frames = result.tabButtonIconFrames(bounds);
    // The y of 15 and the size of 15 are the iy and side of metrics(34). The alternative icon is
    // centred: (80 - 15) / 2 = 32.5.
    expectRect(frames.iconFrame, QRectF(11.5, 15, 15, 15));
    expectRect(frames.alternativeTitleIconFrame, QRectF(32.5, 15, 15, 15));

    const TCXAttributedTitle title = result.tabButtonAttributedTitle(QStringLiteral("OCR"), TCXTabSelectionState::normal);
    // With 12 points free on either side, 80 - 24 = 56 is left for the title.
    expectRect(result.tabButtonTitleRect(title, bounds, false), QRectF(12, 15, 56, 17));
    // The icon moves the left edge by 15 and takes the same from the width, so the right edge
    // stays at 27 + 41 = 68.
    expectRect(result.tabButtonTitleRect(title, bounds, true), QRectF(27, 15, 41, 17));
    expectRect(chrome.tabButtonTitleRect(title, bounds, false), QRectF(12, 13, 56, 19));
    // The same rule with a shift of 19: 12 + 19 = 31 and 56 - 19 = 37, again ending at 68.
    expectRect(chrome.tabButtonTitleRect(title, bounds, true), QRectF(31, 13, 37, 19));

    EXPECT_EQ(chrome.tabButtonOffset(TCXTabPosition::first), QPointF(0, 0));
    // The negative offset pulls a tab 10 points back towards the one before it; the first tab has
    // none before it and stays in place.
    EXPECT_EQ(chrome.tabButtonOffset(TCXTabPosition::middle), QPointF(-10, 0));
    EXPECT_EQ(result.tabButtonOffset(TCXTabPosition::last), QPointF(-10, 0));
    EXPECT_EQ(result.tabsControlRecommendedHeight(), 34);
    EXPECT_EQ(chrome.tabsControlRecommendedHeight(), 34);
    EXPECT_EQ(result.tabButtonWidth().min(), 80);
    // Equal limits fix the width at 80, unlike the default style, which lets a tab range from 50
    // to 150.
    EXPECT_EQ(result.tabButtonWidth().max(), 80);
    EXPECT_EQ(result.tabsControlBorderMask(), TCXBorderMask(9));

    EXPECT_EQ(chrome.tabButtonAttributedTitle(QStringLiteral("a"), TCXTabSelectionState::normal).alignment,
              Qt::AlignLeft);
    EXPECT_EQ(title.alignment, Qt::AlignHCenter);
    // In both styles the title editor is aligned like the title it replaces; otherwise the text
    // would jump sideways when editing starts.
    EXPECT_EQ(result.tabButtonTitleEditorSettings().alignment, Qt::AlignHCenter);
    EXPECT_EQ(chrome.tabButtonTitleEditorSettings().alignment, Qt::AlignLeft);
    EXPECT_EQ(result.tabButtonTitleEditorSettings().textColor, QColor(70, 70, 71));
}

TEST(TCXChromeStyles, TabPath)
{
    const QPainterPath path = TCXChromeStyle::tabPath(QRectF(0, 0, 80, 34));
    // The outline starts at the bottom left and ends at the bottom right, at x 79, one point short
    // of the full width. It need not be closed, since contains treats an open outline as closed.
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 34));
    const QPointF end = path.currentPosition();
    EXPECT_NEAR(end.x(), 79, 1e-9);
    EXPECT_NEAR(end.y(), 34, 1e-9);
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.top(), 10.5, 1e-6);
    EXPECT_NEAR(bounds.left(), 0, 1e-6);
    EXPECT_NEAR(bounds.right(), 79, 1e-6);
    // The top edge runs from 11.5 to 67.5 at y 10.5.
    EXPECT_TRUE(path.contains(QPointF(12, 10.6)));
    EXPECT_TRUE(path.contains(QPointF(67, 10.6)));
    EXPECT_TRUE(path.contains(QPointF(40, 20)));
    // This point lies inside the bounding rectangle but left of the side that rises to x 11.5, so
    // a plain rectangle would fail here.
    EXPECT_FALSE(path.contains(QPointF(3, 12)));
}

TEST(TCXChromeStyles, ResultStripAndTabsDrawing)
{
    const TCXTrovResultStyle style;
    const QColor line = ColorPalette::vantrelDark2Alpha30Opaque();
    const QImage strip = paint(QSize(200, 34), [&](QPainter &painter) {
        style.drawTabsControlBackground(painter, QRectF(0, 0, 200, 34));
    });
    EXPECT_EQ(strip.pixel(100, 10), qRgb(255, 255, 255));
    // Row 33 is the last of 34. It has the exact line colour, so the line fills the whole pixel
    // row instead of being blended like the default style's half-point border.
    EXPECT_EQ(strip.pixel(100, 33), rgbOf(line));

    const QImage normal = paint(QSize(80, 34), [&](QPainter &painter) {
        style.drawTabButtonBackground(painter, QRectF(0, 0, 80, 34), TCXTabPosition::first, false);
    });
    EXPECT_NE(normal.pixel(40, 22), qRgb(255, 255, 255)); // the palette tint
    EXPECT_EQ(normal.pixel(40, 33), rgbOf(line));         // bottom line under an unselected tab
    // At y 5 the point is above the tab's top edge at 10.5, so the white of the empty image must
    // still be there.
    EXPECT_EQ(normal.pixel(2, 5), qRgb(255, 255, 255));   // outside the trapezoid

    const QImage selected = paint(QSize(80, 34), [&](QPainter &painter) {
        style.drawTabButtonBackground(painter, QRectF(0, 0, 80, 34), TCXTabPosition::first, true);
    });
    EXPECT_EQ(selected.pixel(40, 22), qRgb(255, 255, 255));
    EXPECT_EQ(selected.pixel(40, 33), qRgb(255, 255, 255)); // no bottom line: it joins the content
}

TEST(TCXThemes, ResultAndSafariValues)
{
    const TCXTrovResultTheme result;
    // Sharing the strip's background lets the selected tab merge with it, while the other tabs
    // carry a tint.
    EXPECT_EQ(result.selectedTabButtonTheme->backgroundColor(), result.tabsControlTheme->backgroundColor());
    EXPECT_EQ(result.tabButtonTheme->backgroundColor(), ColorPalette::vantrelDark2Alpha10());
    EXPECT_EQ(result.unselectableTabButtonTheme->backgroundColor(), ColorPalette::vantrelDark2Alpha10());
    EXPECT_EQ(result.unselectableTabButtonTheme->titleColor(), QColor(154, 154, 157));
    EXPECT_EQ(result.tabButtonTheme->titleFont().pixelSize(), 12);

    const TCXSafariTheme safari;
    // Only the order is checked: the title of an unselectable tab must be lighter than what it is
    // drawn on.
    EXPECT_GT(safari.unselectableTabButtonTheme->titleColor().lightnessF(),
              safari.unselectableTabButtonTheme->backgroundColor().lightnessF());
    EXPECT_EQ(safari.selectedTabButtonTheme->titleColor(), TCXSystemColors::white(0.08));

    const TCXChromeTheme chrome;
    EXPECT_EQ(chrome.tabButtonTheme->titleFont().pixelSize(), 14);
    EXPECT_EQ(chrome.unselectableTabButtonTheme->titleColor(), TCXSystemColors::lightGray());
}

TEST(TCXSafariStyle, MasksAndZeroIconFrames)
{
    const TCXSafariStyle style;
    // The mask 13 is 9 + 4: the top and bottom edges as in mask 9, plus one side.
    EXPECT_EQ(style.tabButtonBorderMask(TCXTabPosition::first), TCXBorderMask(13));
    EXPECT_EQ(style.tabsControlBorderMask(), TCXBorderMask::all());
    EXPECT_EQ(style.tabsControlRecommendedHeight(), 24);
    const TCXIconFrames frames = style.tabButtonIconFrames(QRectF(0, 0, 120, 24));
    EXPECT_TRUE(frames.iconFrame.isNull());
    // A title beside an icon still moves 5 points right.
    const TCXAttributedTitle title = style.tabButtonAttributedTitle(QStringLiteral("x"), TCXTabSelectionState::normal);
    // The shift can't come from the icon's width, as the icon frame is null; it applies as soon as
    // the title is said to have an icon.
    EXPECT_DOUBLE_EQ(style.tabButtonTitleRect(title, QRectF(0, 0, 120, 24), true).x(), 5);
}

/*
 * Checks where the background patterns lie, first as exact lines and rectangles from the geometry
 * functions, then as pixels of the painted images. Geometry runs y-up while image rows count down
 * from the top, so a line at height y meets the image at row edge height - y. setSize is the step
 * that generates the images, one for each of the three styles, and image(style) hands them out
 * afterwards.
 */
#include <gtest/gtest.h>

#include "HandwritingTestSupport.h"
#include "foundation/DrawBackground.h"

using namespace vtt;
using Style = DrawBackground::Style;

TEST(DrawBackgroundUtility, PatternGeometryFor800x600)
{
    const QSizeF size(800, 600);
    const QMarginsF none;
    const auto horizontal = DrawBackgroundUtility::horizontalLines(size, none);
    // Lines start one point below the top, at 600 - 1 = 599, and step down by 30; the twentieth is
    // at 29 and a further one would fall at -1.
    ASSERT_EQ(horizontal.size(), 20);
    for (int i = 0; i < horizontal.size(); ++i) {
        EXPECT_EQ(horizontal[i], QLineF(0, 599 - 30 * i, 800, 599 - 30 * i));
    }
    EXPECT_EQ(horizontal.last().y1(), 29);

    const auto vertical = DrawBackgroundUtility::verticalLines(size, none);
    ASSERT_EQ(vertical.size(), 27);
    for (int j = 0; j < vertical.size(); ++j)
        EXPECT_EQ(vertical[j], QLineF(1 + 30 * j, 0, 1 + 30 * j, 600));
    EXPECT_EQ(vertical.last().x1(), 781);

    const auto dots = DrawBackgroundUtility::dotRects(size, none);
    // Dots come row by row from the top, 27 to a row, so index 26 ends the first row and index 27
    // opens the second, 30 points lower.
    ASSERT_EQ(dots.size(), 21 * 27);
    EXPECT_EQ(dots.first(), QRectF(0, 596, 4, 4));     // centre (2, 598)
    EXPECT_EQ(dots[26].center(), QPointF(782, 598));
    EXPECT_EQ(dots[27].center(), QPointF(2, 568));
    EXPECT_EQ(dots.last().center(), QPointF(782, -2)); // wholly below the image
}

TEST(DrawBackgroundUtility, PatternGeometryHonoursInsets)
{
    const QMarginsF insets(5, 10, 15, 20); // left, top, right, bottom
    const QSizeF size(200, 100);
    const auto horizontal = DrawBackgroundUtility::horizontalLines(size, insets);
    ASSERT_EQ(horizontal.size(), 3); // (100 - 10 - 20 - 1) / 30 = 2.3
    EXPECT_EQ(horizontal[0], QLineF(5, 89, 185, 89));
    const auto vertical = DrawBackgroundUtility::verticalLines(size, insets);
    // An exact multiple still gets its closing line: 6 steps make 7 lines.
    ASSERT_EQ(vertical.size(), 7); // 180 / 30 = 6
    EXPECT_EQ(vertical[0], QLineF(6, 10, 6, 80));
}

TEST(DrawBackgroundUtility, RegeneratesOnlyWhenTheSizeChanges)
{
    DrawBackgroundUtility utility;
    EXPECT_TRUE(utility.backgrounds.isEmpty());
    EXPECT_TRUE(utility.image(Style::grid).isNull());
    utility.setSize(QSizeF(0, 0));
    EXPECT_EQ(utility.generationCount(), 0);
    EXPECT_TRUE(utility.image(Style::grid).isNull());

    utility.setSize(QSizeF(120, 90));
    utility.setSize(QSizeF(120, 90));
    EXPECT_EQ(utility.generationCount(), 1);
    ASSERT_EQ(utility.backgrounds.size(), 3);
    EXPECT_EQ(utility.backgrounds[0].style, Style::dots);
    EXPECT_EQ(utility.backgrounds[1].style, Style::grid);
    EXPECT_EQ(utility.backgrounds[2].style, Style::lines);
    for (Style style : utility.styles)
        EXPECT_EQ(utility.image(style).size(), QSize(120, 90));

    utility.setSize(QSizeF(120.7, 60.2)); // pixels: whole parts
    EXPECT_EQ(utility.generationCount(), 2);
    EXPECT_EQ(utility.image(Style::lines).size(), QSize(120, 60));

    // Unlike the empty size given to the fresh utility, this one differs from the size before it,
    // so it counts as a generation even though the image comes out null.
    utility.setSize(QSizeF(0.5, 60)); // nothing to draw into
    EXPECT_EQ(utility.generationCount(), 3);
    EXPECT_TRUE(utility.image(Style::lines).isNull());
}

namespace {

bool isWhite(const QImage &image, int x, int y)
{
    // qRgb is fully opaque, so a transparent pixel does not pass as white.
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// A pixel that the pattern colour covers, fully or partly.
bool isInked(const QImage &image, int x, int y)
{
    // Full alpha keeps transparent pixels out, red below 250 keeps white out, and blue at least as
    // strong as red turns down warm colours.
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) == 255 && qRed(p) < 250 && qBlue(p) >= qRed(p);
}

} // namespace

TEST(DrawBackgroundUtility, ImagesPutLinesWhereTheGeometrySays)
{
    DrawBackgroundUtility utility;
    utility.setSize(QSizeF(90, 70));
    const QImage lines = utility.image(Style::lines).convertToFormat(QImage::Format_ARGB32);
    const QImage grid = utility.image(Style::grid).convertToFormat(QImage::Format_ARGB32);
    const QImage dots = utility.image(Style::dots).convertToFormat(QImage::Format_ARGB32);

    // Lines at y = 69 and 39 and 9 (y-up): half a point each side, so rows
    // 0-1, 30-31 and 60-61 counted from the top carry the colour.
    for (int row = 0; row < 70; ++row) {
        const bool onLine = row == 0 || row == 1 || row == 30 || row == 31 || row == 60 || row == 61;
        EXPECT_EQ(isInked(lines, 45, row), onLine) << "row " << row;
    }
    EXPECT_TRUE(isInked(lines, 0, 0));
    EXPECT_TRUE(isInked(lines, 89, 61));
    // A line lying on a pixel edge splits its colour over both rows.
    const QRgb half = lines.pixel(45, 30);
    EXPECT_GT(qRed(half), 154);
    EXPECT_LT(qRed(half), 255);

    // Grid: the same rows plus columns 0-1, 30-31, 60-61 (x = 1, 31, 61).
    for (int column = 0; column < 90; ++column) {
        // Row 15 lies between the horizontal lines at rows 0-1 and 30-31, so only the vertical
        // ones can ink it.
        const bool onLine = column == 0 || column == 1 || column == 30 || column == 31 || column == 60 || column == 61;
        EXPECT_EQ(isInked(grid, column, 15), onLine) << "column " << column;
    }
    EXPECT_TRUE(isWhite(grid, 15, 15));

    // Dots: 4 x 4 points centred at (2 + 30c, 68 - 30r) y-up, i.e. rows 0-3
    // and columns 0-3 for the first dot.
    EXPECT_TRUE(isInked(dots, 1, 1));
    EXPECT_TRUE(isInked(dots, 2, 2));
    // Centre (32, 38) y-up is row edge 70 - 38 = 32, so this dot lies in rows and columns 30-33.
    EXPECT_TRUE(isInked(dots, 32, 31));
    EXPECT_TRUE(isInked(dots, 62, 61));
    EXPECT_TRUE(isWhite(dots, 5, 5));
    EXPECT_TRUE(isWhite(dots, 15, 15));
    EXPECT_TRUE(isWhite(dots, 1, 6));
    int inkedPixels = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x)
            inkedPixels += isInked(dots, x, y) ? 1 : 0;
    // 3 rows x 3 columns of dots, each within its 4 x 4 pixel cell.
    EXPECT_GE(inkedPixels, 9 * 12);
    EXPECT_LE(inkedPixels, 9 * 16);
}

TEST(DrawBackgroundUtility, InsetsLeaveTheBorderTransparent)
{
    DrawBackgroundUtility utility;
    // Set before the size, because setSize is what generates the images.
    utility.insets = QMarginsF(10, 10, 10, 10);
    utility.setSize(QSizeF(60, 60));
    const QImage image = utility.image(Style::lines).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    // Lines at y = 60 - 10 - 1 = 49 and at 19 meet row edges 11 and 41, so row 25 is plain
    // background.
    EXPECT_EQ(image.pixel(30, 25), qRgb(255, 255, 255));
}

TEST(DrawBackground, StyleRawValues)
{
    // A drawing's JSON stores these numbers under "background", so changing one would change how
    // stored drawings read.
    EXPECT_EQ(int(Style::dots), 0);
    EXPECT_EQ(int(Style::grid), 1);
    EXPECT_EQ(int(Style::lines), 2);
    EXPECT_EQ(DrawBackground::styleFromRawValue(1), Style::grid);
    EXPECT_FALSE(DrawBackground::styleFromRawValue(3));
    EXPECT_FALSE(DrawBackground::styleFromRawValue(-1));
}

/*
 * Checks small value types for tabs and borders by calling them directly, with no widget involved.
 * Widths go through a table of rule, offered share and expected result, while position and
 * selection state come from free functions of two arguments. The border mask is built, queried,
 * changed and combined, with its raw values pinned along the way.
 */
#include <gtest/gtest.h>

#include "ui/TCXTypes.h"

using namespace vtt;

TEST(TCXTabWidth, WidthForShare)
{
    // The expected widths are a clamp that applies the upper bound first and the lower bound last:
    // flexible(120, 100) cuts 500 to 100, then lifts it to 120.
    struct Case {
        TCXTabWidth rule;
        double share;
        double width;
    };
    const Case cases[] = {
        {TCXTabWidth::flexible(80, 80), 50, 80},    // fixed width, whatever the strip
        {TCXTabWidth::flexible(80, 80), 500, 80},
        {TCXTabWidth::flexible(120, 100), 500, 120}, // the lower bound wins
        {TCXTabWidth::flexible(50, 150), 100, 100},  // inside the range
        {TCXTabWidth::flexible(50, 150), 20, 50},
        {TCXTabWidth::flexible(50, 150), 400, 150},
        {TCXTabWidth::full(), 125, 125},
        {TCXTabWidth::full(), 3, 3},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.rule.widthForShare(c.share), c.width) << c.share;
}

TEST(TCXTabPosition, ByIndexAndCount)
{
    // A lone tab is both first and last; index 0 decides, so it counts as first.
    EXPECT_EQ(tabPositionFor(0, 1), TCXTabPosition::first);
    EXPECT_EQ(tabPositionFor(0, 2), TCXTabPosition::first);
    EXPECT_EQ(tabPositionFor(1, 2), TCXTabPosition::last);
    EXPECT_EQ(tabPositionFor(0, 3), TCXTabPosition::first);
    EXPECT_EQ(tabPositionFor(1, 3), TCXTabPosition::middle);
    EXPECT_EQ(tabPositionFor(2, 3), TCXTabPosition::last);
    EXPECT_EQ(int(TCXTabPosition::middle), 1);
    EXPECT_EQ(int(TCXTabSelectionState::unselectable), 2);
}

TEST(TCXTabSelectionState, DerivedFromEnabledAndState)
{
    // Being disabled outranks the second argument, so both of its values give unselectable.
    EXPECT_EQ(tabSelectionState(false, true), TCXTabSelectionState::unselectable);
    EXPECT_EQ(tabSelectionState(false, false), TCXTabSelectionState::unselectable);
    EXPECT_EQ(tabSelectionState(true, true), TCXTabSelectionState::selected);
    EXPECT_EQ(tabSelectionState(true, false), TCXTabSelectionState::normal);
}

TEST(TCXBorderMask, SetAlgebra)
{
    EXPECT_TRUE(TCXBorderMask().isEmpty());
    EXPECT_FALSE(TCXBorderMask().contains(TCXBorderMask::minY()));

    // 9 is 1 + 8, minY and maxY; minX is 2 and maxX is 4, which the raw values further down bear
    // out (15 - 2 = 13, 1 + 4 = 5).
    const TCXBorderMask nine(9);
    EXPECT_TRUE(nine.contains(TCXBorderMask::minY()));
    EXPECT_TRUE(nine.contains(TCXBorderMask::maxY()));
    EXPECT_FALSE(nine.contains(TCXBorderMask::minX()));
    EXPECT_FALSE(nine.contains(TCXBorderMask::maxX()));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(nine, (TCXBorderMask{TCXBorderMask::minY(), TCXBorderMask::maxY()}));

    TCXBorderMask mask{TCXBorderMask::minY(), TCXBorderMask::minX(), TCXBorderMask::maxX(), TCXBorderMask::maxY()};
    EXPECT_EQ(mask, TCXBorderMask::all());
    EXPECT_EQ(mask.rawValue, 15);
    mask.remove(TCXBorderMask::minX());
    EXPECT_EQ(mask.rawValue, 13);
    mask.insert(TCXBorderMask::minX());
    EXPECT_EQ(mask, TCXBorderMask::all());
    EXPECT_EQ((TCXBorderMask::all() & TCXBorderMask(6)).rawValue, 6);
    EXPECT_EQ((TCXBorderMask::minY() | TCXBorderMask::maxX()).rawValue, 5);
}

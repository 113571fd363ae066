/*
 * Drives a single tab button without a strip around it: each test builds a TCXTabButton on the
 * stack, changes its properties and reads back its cell, its child icon views, its tool tip or the
 * actions it sent. Measurements pass the button's own rect to the cell, so the button has to be
 * resized before anything is measured. Only the tests that send mouse events show the button
 * first; the others work on a widget that never reaches the screen.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ui/TCXStyles.h"
#include "ui/TCXTabButton.h"

using namespace vtt;

namespace {

// Each call makes a new style object, so two buttons hold the same pointer only when one took it
// from the other.
TCXStylePtr resultStyle()
{
    return std::make_shared<TCXTrovResultStyle>();
}

// The image has a device pixel ratio of 1, so its side is the same in pixels and in points. The
// fill matters because a QImage made from a size starts with undefined pixels.
QImage squareIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

TEST(TCXTabButton, LongTitleGetsToolTipAndAlternativeIcon)
{
    TCXTabButton button(0, QStringLiteral("item"), {}, resultStyle());
    button.resize(80, 34);
    button.setAlternativeTitleIcon(squareIcon(15));
    ASSERT_NE(button.alternativeTitleIconView(), nullptr);
    EXPECT_TRUE(button.cell()->hasTitleAlternativeIcon());

    button.setTitle(QStringLiteral("OCR"));
    // The second part of the result says whether the title fits; the icon view and tool tip
    // checked next have to agree with it.
    EXPECT_TRUE(button.cell()->measureTitleFit(QRectF(button.rect())).second);
    // isHidden() is asked rather than isVisible(), which would be false for any child here because
    // the button itself is never shown.
    EXPECT_TRUE(button.alternativeTitleIconView()->isHidden());
    EXPECT_TRUE(button.toolTip().isEmpty());

    const QString long_ = QStringLiteral("A title far too long for one tab");
    button.setTitle(long_);
    EXPECT_FALSE(button.cell()->measureTitleFit(QRectF(button.rect())).second);
    EXPECT_FALSE(button.alternativeTitleIconView()->isHidden());
    EXPECT_EQ(button.toolTip(), long_);
    // Centred across the 80 point button: (80 - 15) / 2 = 32.5, expected at 33.
    EXPECT_EQ(button.alternativeTitleIconView()->geometry(), QRect(33, 15, 15, 15));

    // Without an alternative icon the title is drawn anyway, tool tip kept.
    button.setAlternativeTitleIcon(std::nullopt);
    EXPECT_EQ(button.alternativeTitleIconView(), nullptr);
    EXPECT_FALSE(button.cell()->hasTitleAlternativeIcon());
    EXPECT_EQ(button.toolTip(), long_);
}

TEST(TCXTabButton, IconViewsComeAndGoWithTheirIcons)
{
    TCXTabButton button(0, {}, {}, resultStyle());
    button.resize(80, 34);
    EXPECT_EQ(button.iconView(), nullptr);
    button.setIcon(squareIcon(15));
    TCXImageView *first = button.iconView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), &button);
    button.setIcon(std::nullopt);
    EXPECT_EQ(button.iconView(), nullptr);
    button.setIcon(squareIcon(15));
    // Not compared with first: that view may be gone, and a new one could even get the same
    // address.
    EXPECT_NE(button.iconView(), nullptr);
}

TEST(TCXTabButton, OversizedIconIsShownAtFrameSize)
{
    TCXTabButton button(0, {}, {}, std::make_shared<TCXDefaultStyle>());
    button.resize(120, 24); // icon frame 16 x 16
    button.setIcon(squareIcon(64));
    const QImage shown = button.iconView()->image();
    EXPECT_EQ(shown.size(), QSize(64, 64)); // the whole bitmap
    // The bitmap is scaled through its device pixel ratio, not resampled: 64 pixels shown 16
    // points wide means a ratio of 4. The 12 point icon below already fits the frame and must not
    // be enlarged.
    EXPECT_DOUBLE_EQ(shown.deviceIndependentSize().width(), 16);

    button.setIcon(squareIcon(12));
    EXPECT_DOUBLE_EQ(button.iconView()->image().deviceIndependentSize().width(), 12);
}

TEST(TCXTabButton, MenuArrowNarrowsTitleAndSizesCell)
{
    TCXTabButton button(0, {}, {}, resultStyle());
    button.resize(120, 34);
    button.setTitle(QStringLiteral("Data"));
    TCXTabButtonCell *cell = button.cell();
    const QRectF plain = cell->titleRectForBounds(QRectF(button.rect()));
    const QSizeF plainSize = cell->cellSizeForBounds(QRectF(button.rect()));
    const double pw = TCXTabButtonCell::pullDownImage().deviceIndependentSize().width();
    ASSERT_GT(pw, 0);

    QMenu empty;
    button.setMenu(&empty);
    EXPECT_EQ(cell->titleRectForBounds(QRectF(button.rect())), plain); // no items: title not narrowed
    // The cell grows by two arrow widths as soon as a menu is set, even an empty one, while the
    // title gives up room only once the menu has items.
    EXPECT_DOUBLE_EQ(cell->cellSizeForBounds(QRectF(button.rect())).width(), plainSize.width() + 2 * pw);

    empty.addAction(QStringLiteral("Copy"));
    // The same menu is filled after being set, so the cell has to look at its actions at each
    // measurement instead of remembering them from setMenu.
    EXPECT_DOUBLE_EQ(cell->titleRectForBounds(QRectF(button.rect())).width(), plain.width() - (pw + 10));
}

TEST(TCXTabButton, PressSendsActionOnMouseDown)
{
    int sent = 0;
    std::optional<TCXMouseDown> seen;
    TCXTabButton button(0, {}, [&](TCXTabButton *) {
        ++sent;
        seen = TCXTabButton::currentMouseDown();
    }, resultStyle());
    button.resize(80, 34);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->clickCount, 1);
    // The mouse down can be read only while the action runs, which is why the callback copies it
    // into seen.
    EXPECT_FALSE(TCXTabButton::currentMouseDown().has_value());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 20));

    // A disabled tab sends nothing (it beeps).
    button.setTabEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(sent, 1);
}

TEST(TCXTabButton, PressOnArrowOpensMenuInsteadOfSelecting)
{
    int sent = 0;
    TCXTabButton button(0, {}, [&](TCXTabButton *) { ++sent; }, resultStyle());
    button.resize(120, 34);
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    button.setMenu(&menu);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    const QRectF arrow = button.cell()->pullDownArrowRect(QRectF(button.rect()));
    QTest::mousePress(&button, Qt::LeftButton, {}, arrow.center().toPoint());
    EXPECT_EQ(sent, 0);
    // The press has already returned with the menu still open, so opening it must not block. It is
    // hidden before the release because an open popup grabs the mouse.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, arrow.center().toPoint());

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(sent, 1);
}

TEST(TCXTabButton, CopyKeepsLooksButNotItemOrMenu)
{
    TCXTabButton button(3, QStringLiteral("item"), {}, resultStyle());
    button.setGeometry(70, 0, 80, 34);
    QMenu menu;
    button.setMenu(&menu);
    button.setTitle(QStringLiteral("Original"));
    button.setButtonPosition(TCXTabPosition::last);
    button.setOn(true);
    button.setIcon(squareIcon(15));

    const std::unique_ptr<TCXTabButton> copy = button.copy();
    EXPECT_EQ(copy->geometry(), button.geometry());
    EXPECT_EQ(copy->title(), QStringLiteral("Original"));
    EXPECT_EQ(copy->buttonPosition(), TCXTabPosition::last);
    EXPECT_TRUE(copy->isOn());
    EXPECT_EQ(copy->index(), 3);
    EXPECT_EQ(copy->menu(), nullptr);
    EXPECT_FALSE(copy->item().isValid());
    EXPECT_NE(copy->iconView(), nullptr);
    // Compares pointers: the copy shares the style object instead of getting an equal one.
    EXPECT_EQ(copy->style(), button.style());
}

TEST(TCXTabButton, DisabledOnTabReadsAsUnselectable)
{
    TCXTabButton button(0, {}, {}, resultStyle());
    button.setOn(true);
    button.setTabEnabled(false);
    // Being disabled wins over being on, for the state as well as for the title colour taken from
    // it.
    EXPECT_EQ(button.cell()->selectionState(), TCXTabSelectionState::unselectable);
    EXPECT_EQ(button.cell()->attributedTitle().foregroundColor, QColor(154, 154, 157));
}

/*
 * Exercises small widgets and window helpers: table rows that recolour on selection, scroll areas
 * that can be switched off, views that accept the first click in an inactive window, corner
 * placement and a movable anchor point. Stub widgets count the calls and events that reach them,
 * so a test can tell who handled an input and who was left out. The scrolling tests nest one
 * scroll area in another, send wheel turns through the window system and read the scroll bars to
 * see which area moved.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include "foundation/Color.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "ui/CustomTableRow.h"
#include "ui/FirstEventViews.h"
#include "ui/LayerView.h"
#include "ui/ScrollViews.h"
#include "ui/Windows.h"

using namespace vtt;

namespace {

// Stands in for a table cell. The flag given at construction is what colorsItsRow answers, and the
// row uses that answer to decide whether to change its own background and refresh the cell.
class FakeCell : public QWidget, public SelectableFormatCell {
public:
    explicit FakeCell(bool colorsRow) : m_colorsRow(colorsRow) {}
    bool selected = false;
    int refreshes = 0;
    void setIsSelected(bool value) override { selected = value; }
    void updateSelectionAppearance() override { ++refreshes; }
    bool colorsItsRow() const override { return m_colorsRow; }

private:
    bool m_colorsRow;
};

// Counts what reaches a widget.
class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    // A widget that ignores a press or a key passes it up to its parent, so with a Recorder as
    // parent a count above zero shows that the child let the event through.
    int presses = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// A wheel turn over the widget as the desktop delivers it (spontaneous, so
// an ignored turn goes on to the enclosing widgets).
void scroll(QWidget *at)
{
    // The event is addressed to the native window, so the point has to be in window coordinates.
    // The window must already be shown, or there is no window handle to send to.
    QWidget *window = at->window();
    const QPointF local = at->mapTo(window, QPointF(5, 5));
    // The turn is downwards. An upward turn would leave a bar that stands at 0 where it is,
    // whichever area handled it.
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), local, window->mapToGlobal(local),
                                             QPoint(0, -40), QPoint(0, -120));
    // The wheel event may only be queued so far; it has to be delivered and its effects processed
    // before the caller reads a scroll bar.
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

QWidget *tall(int height)
{
    auto *content = new QWidget;
    content->setFixedSize(200, height);
    return content;
}

// An outer scroll area with a tall column whose top holds `inner`.
struct NestedScrolling {
    QScrollArea outer;
    explicit NestedScrolling(QScrollArea *inner)
    {
        // The column, the inner area and its content all end up owned by outer, so the caller's
        // pointer to inner is valid only while this object lives. Inner shows 100 of 1000 and
        // outer 300 of 2000, so both have room to scroll and a bar that stays at 0 means
        // something.
        auto *column = tall(2000);
        inner->setParent(column);
        inner->setGeometry(0, 0, 200, 100);
        inner->setWidget(tall(1000));
        outer.setWidget(column);
        outer.resize(220, 300);
        outer.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(CustomTableRowViewTest, SelectionRecoloursTheRowAndTellsItsCell)
{
    CustomTableRowView row(QRect(0, 0, 300, 38));
    EXPECT_EQ(row.interiorBackgroundStyle(), CustomTableRowView::BackgroundStyle::raised);
    EXPECT_EQ(row.backgroundColor(), QColor(Qt::white));
    row.setSelected(true); // no columns: nothing happens
    EXPECT_EQ(row.backgroundColor(), QColor(Qt::white));

    auto *cell = new FakeCell(true);
    row.setViewAtColumn(0, cell);
    row.setSelected(true);
    EXPECT_TRUE(cell->selected);
    // This cell colours its row, so one selection sets its flag, refreshes it once and changes the
    // row's background.
    EXPECT_EQ(cell->refreshes, 1);
    EXPECT_EQ(row.backgroundColor(), ColorPalette::vantrelMain());
    row.setSelected(false);
    EXPECT_FALSE(cell->selected);
    EXPECT_EQ(row.backgroundColor(), QColor(Qt::white));

    row.drawSelectionInRect(row.rect(), false); // the table highlights nothing
    // The count was not read after the deselection, so 2 is the total for that step and this call
    // together.
    EXPECT_EQ(cell->refreshes, 2);
    row.drawSelectionInRect(row.rect(), true);
    EXPECT_EQ(cell->refreshes, 3);
}

TEST(CustomTableRowViewTest, OtherCellsLeaveTheRowAlone)
{
    CustomTableRowView selfRefreshing;
    // A cell that doesn't colour its row is still told about the selection, but it gets no refresh
    // and the row stays white.
    auto *cell = new FakeCell(false);
    selfRefreshing.setViewAtColumn(0, cell);
    selfRefreshing.setSelected(true);
    EXPECT_TRUE(cell->selected);
    EXPECT_EQ(cell->refreshes, 0);
    EXPECT_EQ(selfRefreshing.backgroundColor(), QColor(Qt::white));

    CustomTableRowView plain;
    // A plain widget is not a SelectableFormatCell, so there is no cell to tell; the row still
    // records its own selected state.
    plain.setViewAtColumn(0, new QWidget);
    plain.setSelected(true);
    EXPECT_TRUE(plain.isSelected());
    EXPECT_EQ(plain.backgroundColor(), QColor(Qt::white));
}

TEST(CustomHeaderTableRowTest, IsWhiteAndLight)
{
    CustomHeaderTableRow header(QRect(0, 0, 200, 24));
    header.show();
    const QImage image = header.grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 12), QColor(Qt::white));
    // The row is 24 high, so y 23 is its last pixel row, where a separator would be drawn. The
    // coordinates assume a device pixel ratio of 1.
    EXPECT_EQ(image.pixelColor(100, 23), QColor(Qt::white)); // no separator line
}

TEST(ScrollViewsTest, DisabledDisablableScrollViewLetsTheEnclosingViewScroll)
{
    auto *inner = new DisablableScrollView;
    NestedScrolling nest(inner);
    // This view starts with scrolling off, whereas CustomScrollView below starts with it on.
    EXPECT_FALSE(inner->isScrollEnabled());
    scroll(inner->viewport());
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
    EXPECT_GT(nest.outer.verticalScrollBar()->value(), 0);

    // Back to 0, so that the check after the next turn shows that the outer area did not move
    // again.
    nest.outer.verticalScrollBar()->setValue(0);
    // setProperty returns true only for a declared property; an unknown name would just be stored
    // as a dynamic one and return false.
    ASSERT_TRUE(inner->setProperty("isEnabled", true)); // settable by key
    EXPECT_TRUE(inner->isScrollEnabled());
    EXPECT_TRUE(inner->isEnabled()); // the widget's own flag is another one
    scroll(inner->viewport());
    EXPECT_GT(inner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(nest.outer.verticalScrollBar()->value(), 0);
}

TEST(ScrollViewsTest, DisabledCustomScrollViewScrollsNothing)
{
    auto *inner = new CustomScrollView;
    NestedScrolling nest(inner);
    EXPECT_TRUE(inner->isScrollEnabled());
    inner->setScrollEnabled(false);
    scroll(inner->viewport());
    // The scroll bar handles wheel turns itself, so blocking them on the viewport alone would
    // still let the content move here.
    scroll(inner->verticalScrollBar());
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
    // Unlike the view in the test above, a disabled CustomScrollView keeps the turn to itself
    // instead of passing it outwards.
    EXPECT_EQ(nest.outer.verticalScrollBar()->value(), 0);

    inner->setScrollEnabled(true);
    scroll(inner->viewport());
    EXPECT_GT(inner->verticalScrollBar()->value(), 0);
}

TEST(FirstEventViewsTest, FirstClickActivatesTheWindowAndReachesTheView)
{
    QWidget window;
    window.resize(200, 100);
    auto *view = new FirstEventAcceptableView(&window);
    view->setGeometry(0, 0, 200, 100);
    int presses = 0;
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++*count;
            // The filter only counts; returning true would keep the press from the view under
            // test.
            return false;
        }
    } counter(&presses);
    view->installEventFilter(&counter);
    QWidget other;
    other.resize(100, 100);
    window.show();
    other.show();
    other.activateWindow();
    // The other window has to be active first, or the later check that this window became active
    // would prove nothing. Activation is asynchronous, hence the waiting.
    ASSERT_TRUE(test::waitUntil([&] { return other.isActiveWindow(); }));

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(view->acceptsFirstMouse());
    EXPECT_TRUE(FirstEventAcceptableScrollView().acceptsFirstMouse());
    EXPECT_TRUE(FirstEventAcceptableClipView().acceptsFirstMouse());
    EXPECT_TRUE(FirstEventAcceptableImageView().acceptsFirstMouse());
}

TEST(FirstEventViewsTest, CollectionViewIgnoresTheKeyboard)
{
    Recorder parent;
    auto *layout = new QVBoxLayout(&parent);
    auto *list = new ButtonsDisabledCollectionView;
    layout->addWidget(list);
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    list->setModel(&model);
    list->setCurrentIndex(model.index(0));
    parent.show();
    list->setFocus();

    // In an ordinary item view Down would move the current row from 0 to 1, End to 2, and B would
    // jump to the entry "b".
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_B, Qt::Key_Right})
        QTest::keyClick(list, key);
    EXPECT_EQ(list->currentIndex(), model.index(0));
    // The keys are swallowed, not ignored; an ignored key would have gone on to the parent.
    EXPECT_EQ(parent.keys, 0);
    EXPECT_TRUE(list->acceptsFirstMouse());
}

TEST(SmallViewsTest, NonInteractingViewSwallowsClicks)
{
    Recorder parent;
    parent.resize(100, 100);
    auto *shield = new NonInteractingView(&parent);
    shield->setGeometry(0, 0, 50, 50);
    parent.show();
    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(parent.presses, 0);
    // The shield covers only the first 50 by 50 pixels, so this click lands beside it and proves
    // that the parent does count presses.
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_EQ(parent.presses, 1);
    EXPECT_TRUE(FlippedView().isFlipped());
}

TEST(WindowsTest, TopRightCornerOfTheVisibleFrame)
{
    // The y axis points up here: x is 1440 - 300 - 20 = 1120 and y is 875 - 200 - 20 = 655.
    EXPECT_EQ(topRightWindowOrigin(QRectF(0, 0, 1440, 875), QSizeF(300, 200)), QPointF(1120, 655));
    EXPECT_EQ(topRightWindowPosition(QRect(0, 0, 1440, 875), QSize(300, 200)), QPoint(1120, 20));
    // The y axis points down here and the frame's own corner counts: x is 100 + 1000 - 300 - 20 =
    // 780, y is 30 + 20 = 50.
    EXPECT_EQ(topRightWindowPosition(QRect(100, 30, 1000, 700), QSize(300, 200)), QPoint(780, 50));

    URPositionWindowController controller;
    auto *window = new QWidget;
    // The size has to be set before the window is handed over, because the position is worked out
    // from it.
    window->resize(300, 200);
    controller.setWindow(window);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().topLeft(), topRightWindowPosition(available, window->frameGeometry().size()));
}

TEST(WindowsTest, CustomWindowStaysAboveAndTakesTheKeyboard)
{
    CustomWindow window(QRect(10, 10, 200, 100));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.level(), 8);
    EXPECT_TRUE(window.canBecomeKeyWindow());
    EXPECT_TRUE(window.canBecomeMainWindow());
    EXPECT_EQ(window.geometry(), QRect(10, 10, 200, 100));
}

TEST(LayerViewTest, AnchorPointMovesWithoutMovingTheView)
{
    QWidget parent;
    QWidget plain(&parent);
    plain.setGeometry(5, 5, 10, 10);
    setAnchorPointKeepingFrame(&plain, 0.5, 0.5); // no layer: nothing
    EXPECT_EQ(plain.geometry(), QRect(5, 5, 10, 10));

    LayerView layer(&parent);
    layer.setGeometry(10, 20, 100, 50);
    setAnchorPointKeepingFrame(&layer, 0.5, 0.5);
    EXPECT_EQ(layer.geometry(), QRect(10, 20, 100, 50));
    EXPECT_EQ(layer.anchorPoint(), QPointF(0.5, 0.5));
    // The position is where the anchor lies in the parent: 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50 =
    // 45.
    EXPECT_EQ(layer.layerPosition(), QPointF(60, 45));

    // Moving the anchor alone keeps the position, so the view moves.
    layer.setAnchorPoint(QPointF(0, 0));
    EXPECT_EQ(layer.geometry(), QRect(60, 45, 100, 50));
}

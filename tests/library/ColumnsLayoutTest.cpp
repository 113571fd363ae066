// The two-column layout: frames, content size, caching by data hash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "library/ColumnsLayout.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Drives the two-column layout inside a collection view and checks its frames, its caching and the
// keyboard and mouse handling of its cells. One object plays both data source and layout delegate:
// the view takes the item count from it, and the layout takes heights and a data hash. The hash
// decides whether cached frames are still good, so a test that changes the heights of an installed
// layout must also change the hash to have them noticed. Counters on both sides show how much was
// computed again.
class Heights final : public CollectionViewDataSource, public TrovLayoutDelegate {
public:
    std::vector<double> heights;
    qint64 hash = 1;
    int heightCalls = 0;

    int numberOfItemsInSection(CollectionView &, int) override { return static_cast<int>(heights.size()); }
    CollectionViewItem *itemForRepresentedObjectAt(CollectionView &view, const ItemIndexPath &path) override
    {
        return view.makeItem(QStringLiteral("cell"), path);
    }
    double heightForItem(CollectionView &, const ItemIndexPath &path) override
    {
        ++heightCalls;
        // A path beyond the current heights throws here instead of reading past the end.
        return heights.at(static_cast<size_t>(path.item));
    }
    qint64 dataHash() override { return hash; }
};

// The data is declared before the view, so the view is destroyed first and its data source
// outlives it.
class ColumnsLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(720, 400);
        view.setDataSource(&data);
        view.registerItem(QStringLiteral("cell"), [] { return new CollectionViewItem; });
    }
    // The view takes ownership of the layout, so the returned reference is good only until another
    // layout is installed. The delegate and insets are set before the handover because the view
    // may prepare the layout as soon as it has it.
    ColumnsLayout &install()
    {
        auto made = std::make_unique<ColumnsLayout>();
        made->delegate = &data;
        // The side insets take 6 + 16 = 22 from the view's 720, which leaves the content width of
        // 698 that the tests expect.
        made->contentInset = EdgeInsets{0, 6, 0, 16};
        ColumnsLayout &layout = *made;
        view.setCollectionViewLayout(std::move(made));
        return layout;
    }
    QList<QRectF> frames(const ColumnsLayout &layout)
    {
        QList<QRectF> found;
        for (const auto &attributes : layout.cache())
            found.append(attributes.frame);
        return found;
    }

    Heights data;
    CollectionView view;
};

TEST_F(ColumnsLayoutTest, FillsTwoColumnsInTurnWithTheOwnersInsets)
{
    data.heights = {167, 167, 167};
    ColumnsLayout &layout = install();
    // Each column is 698 / 2 = 349 wide and its cells 15 narrower, so x is 6 + 7.5 = 13.5 on the
    // left and 13.5 + 349 = 362.5 on the right. A slot is the item's height plus 10, with the cell
    // 5 below its top: the third item starts at 177 + 5 = 182.
    EXPECT_EQ(frames(layout), QList<QRectF>({QRectF(13.5, 5, 334, 167), QRectF(362.5, 5, 334, 167),
                                             QRectF(13.5, 182, 334, 167)}));
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 354);
    EXPECT_EQ(layout.collectionViewContentSize(), QSizeF(698, 354));
    // The element query answers the cached frames meeting the rectangle, in order.
    const auto hits = layout.layoutAttributesForElementsInRect(QRectF(0, 180, 720, 10));
    // The first row ends at 5 + 167 = 172 and the third item begins at 182, so the strip from 180
    // to 190 meets item 2 alone.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].indexPath.item, 2);
    EXPECT_EQ(layout.layoutAttributesForElementsInRect(QRectF(0, 0, 720, 400)).size(), 3);
    EXPECT_TRUE(layout.layoutAttributesForItem(ItemIndexPath{0, 2}).has_value());
    EXPECT_FALSE(layout.layoutAttributesForItem(ItemIndexPath{0, 3}).has_value());
}

TEST_F(ColumnsLayoutTest, EachColumnStacksItsOwnSlots)
{
    // Items alternate between the columns whatever their heights: the left one gets 298, 50 and
    // 10, the right one 100 and 20. The third item therefore goes left although the right column
    // is far shorter.
    data.heights = {298, 100, 50, 20, 10};
    ColumnsLayout &layout = install();
    const QList<QRectF> f = frames(layout);
    ASSERT_EQ(f.size(), 5);
    EXPECT_DOUBLE_EQ(f[2].y(), 308 + 5); // under the left column's own slot
    EXPECT_DOUBLE_EQ(f[3].y(), 110 + 5); // under the right column's, not the row's tallest
    EXPECT_DOUBLE_EQ(f[4].y(), 308 + 60 + 5);
    // The taller column sets the height: the left one reaches 388, the right one only 110 + 30 =
    // 140.
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 308 + 60 + 20);
}

TEST_F(ColumnsLayoutTest, AnEmptyGridHasNoFramesAndNoHeight)
{
    ColumnsLayout &layout = install();
    EXPECT_TRUE(layout.cache().isEmpty());
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 0);
    EXPECT_EQ(layout.collectionViewContentSize(), QSizeF(698, 0));
}

TEST_F(ColumnsLayoutTest, FramesAreRecomputedOnlyWhenTheDataHashChanges)
{
    data.heights = {167, 167, 167};
    ColumnsLayout &layout = install();
    EXPECT_EQ(layout.recalculationCount(), 1);
    EXPECT_EQ(layout.existingHashOfArray(), 1);
    const int calls = data.heightCalls;

    // Resizing, scrolling and invalidating keep the cache and the fixed width.
    view.resize(500, 300);
    view.resize(900, 700);
    layout.invalidateLayout();
    view.reloadData();
    EXPECT_EQ(layout.recalculationCount(), 1);
    EXPECT_FALSE(layout.schouldRecalculate());
    EXPECT_EQ(data.heightCalls, calls);
    // The view is 900 wide by now, yet the width still comes from the 720 it had when the layout
    // was prepared.
    EXPECT_EQ(layout.collectionViewContentSize().width(), 698);

    // New data: the same layout computes again.
    data.heights.push_back(167);
    data.hash = 2;
    view.reloadData();
    EXPECT_EQ(layout.recalculationCount(), 2);
    EXPECT_EQ(layout.cache().size(), 4);
    // The fourth item fills the free place in the right column, so the height stays at two slots
    // of 177.
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 354);
}

TEST_F(ColumnsLayoutTest, ANewLayoutComputesOnceForTheSameData)
{
    data.heights = {167, 167};
    install();
    data.heights = {298, 298};
    ColumnsLayout &second = install(); // same hash, but the new layout has never seen one
    EXPECT_EQ(second.recalculationCount(), 1);
    // 298 + 10 shows that the new heights were read, so the cache belongs to one layout and is not
    // shared through the hash.
    EXPECT_DOUBLE_EQ(second.contentHeight(), 308);
}

// For each case a fresh layout first computes the longer list in full, which gives the expected
// frames. A second layout then starts with the shorter list and grows by insertion, and must
// arrive at the same frames.
TEST_F(ColumnsLayoutTest, ItemsAppendedAtTheEndArePlacedAloneWhereAFullPreparationPutsThem)
{
    const std::vector<double> all = {298, 100, 50, 20, 10, 167, 298, 167, 33};
    const struct {
        int before;
        int after;
    } cases[] = {{0, 3}, {1, 2}, {2, 9}, {3, 9}, {4, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        data.heights.assign(all.begin(), all.begin() + c.after);
        // The hash after growing is at least 102 and the one before is at most 4, so the two can't
        // be equal by chance.
        data.hash = 100 + c.after;
        ColumnsLayout &whole = install();
        const QList<QRectF> expected = frames(whole);
        const double expectedHeight = whole.contentHeight();

        data.heights.assign(all.begin(), all.begin() + c.before);
        data.hash = c.before;
        ColumnsLayout &grown = install();
        view.scrollToY(0);
        const QMap<int, CollectionViewItem *> onScreen = view.visibleItems();
        data.heights.assign(all.begin(), all.begin() + c.after);
        data.hash = 100 + c.after;
        const int calls = data.heightCalls;
        QList<ItemIndexPath> added;
        for (int item = c.before; item < c.after; ++item)
            added.append(ItemIndexPath{0, item});
        view.insertItems(added);

        EXPECT_EQ(frames(grown), expected);
        EXPECT_DOUBLE_EQ(grown.contentHeight(), expectedHeight);
        EXPECT_EQ(grown.recalculationCount(), 1); // only the first preparation computed everything
        // Only the added items are measured: growing from 2 to 9 asks for 7 heights, not 9.
        EXPECT_EQ(data.heightCalls - calls, c.after - c.before);
        EXPECT_EQ(grown.existingHashOfArray(), 100 + c.after);
        EXPECT_EQ(view.numberOfItems(), c.after);
        for (auto it = onScreen.begin(); it != onScreen.end(); ++it)
            EXPECT_EQ(view.itemAt(it.key()), it.value()); // the cells on screen stayed
    }
}

TEST_F(ColumnsLayoutTest, InsertionsAnywhereButAtTheEndReloadEverything)
{
    data.heights = {167, 167};
    ColumnsLayout &layout = install();
    data.heights = {298, 167, 167};
    data.hash = 2;
    view.insertItems({ItemIndexPath{0, 0}});
    EXPECT_EQ(layout.recalculationCount(), 2);
    EXPECT_EQ(frames(layout).first(), QRectF(13.5, 5, 334, 298));
    // Paths that do not match the new count reload as well.
    data.heights.push_back(167);
    data.hash = 3;
    // Two paths are announced but only one item was added. The data source's count of 4 wins over
    // the 3 + 2 the paths suggest.
    view.insertItems({ItemIndexPath{0, 3}, ItemIndexPath{0, 4}});
    EXPECT_EQ(layout.recalculationCount(), 3);
    EXPECT_EQ(layout.cache().size(), 4);
}

TEST(ColumnsLayoutAlone, WithoutACollectionViewItHasNoWidthAndKeepsNoFrames)
{
    Heights data;
    data.heights = {167};
    ColumnsLayout layout;
    layout.delegate = &data;
    layout.prepareLayout();
    EXPECT_TRUE(layout.cache().isEmpty());
    EXPECT_EQ(layout.collectionViewContentSize().width(), 0);
    // The hash is recorded even though no frame could be computed.
    EXPECT_EQ(layout.existingHashOfArray(), 1);
}

} // namespace

namespace {

class Selections final : public CollectionViewDelegate {
public:
    QList<int> chosen;
    void didSelectItemsAt(CollectionView &, const QList<ItemIndexPath> &paths) override
    {
        for (const ItemIndexPath &path : paths)
            chosen.append(path.item);
    }
};

} // namespace

TEST_F(ColumnsLayoutTest, TabGoesThroughTheCellsInOrderScrollingThemIntoSightAndSpaceOrReturnChoosesOne)
{
    // Eight items make four rows of 177, 708 in all, in a view 400 high, so the later cells can be
    // reached only by scrolling.
    data.heights = std::vector<double>(8, 167);
    Selections selections;
    view.setDelegate(&selections);
    install();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return view.isActiveWindow(); }));
    // Scrolled down and back, so the pool hands the cells out in another order.
    view.scrollToY(400);
    view.scrollToY(0);

    // A click chooses a cell without taking the keyboard.
    QWidget *before = QApplication::focusWidget();
    QTest::mouseClick(view.itemAt(1), Qt::LeftButton);
    EXPECT_EQ(selections.chosen, QList<int>{1});
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_FALSE(view.itemAt(1)->hasFocus());

    view.itemAt(0)->setFocus(Qt::TabFocusReason);
    QList<int> reached;
    // Each step notes the focused cell before pressing Tab. Seven steps therefore record 0 to 6,
    // and the last Tab lands on item 7, which is checked afterwards.
    for (int step = 0; step < 7; ++step) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The focused widget is looked up by pointer among the visible cells; -1 means that the
        // focus has left them.
        reached.append(view.visibleItems().key(static_cast<CollectionViewItem *>(focus), -1));
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // The cell with the keyboard shows whole.
    CollectionViewItem *focused = view.itemAt(7);
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(focused->hasFocus());
    EXPECT_GE(focused->geometry().top(), 0);
    EXPECT_LE(focused->geometry().bottom(), view.viewport()->height());

    QTest::keyClick(focused, Qt::Key_Space);
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(focused, Qt::Key_Down); // the grid's keys stay ignored
    // The 1 is from the click, the two 7s from Space and Return.
    EXPECT_EQ(selections.chosen, (QList<int>{1, 7, 7}));
}

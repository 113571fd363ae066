// The format collection: items with their badge, the older item, arrow
// keys offered to a formats delegate, and the list's reports and layout.
#include <QTest>
#include <gtest/gtest.h>

#include "rendering/FormatCollectionItems.h"
#include "support/WaitUntil.h"
#include "ui/LayerView.h"
#include "FormatListsTestSupport.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Checks single collection items first and then the whole list, with recording delegates standing
// at each level. Clicks and selection calls go in, and the delegates' notes show which of them are
// reported and in what form. Notes are cleared between steps, so each comparison covers only the
// actions since the last clearing. The final part places a second delegate in front of the arrow
// keys to see who gets to handle them.
class ItemDelegate : public QObject, public TrovFormatCollectionViewItemDelegate {
public:
    QStringList calls;
    void didDoubleClickCellWithSender(QWidget *) override { calls << QStringLiteral("double"); }
    void didSelectCellWithSender(QWidget *) override { calls << QStringLiteral("select"); }
};

class EdgeDelegate : public QObject, public FormatsTableViewDelegate {
public:
    bool answer = false;
    int downs = 0;
    // Counts the call and then returns answer, since the comma operator yields its right-hand
    // side. The result tells the list whether the key has been dealt with.
    bool userDidPressDownKey() override { return ++downs, answer; }
};

} // namespace

TEST(FormatCollectionItems, SelectionShowsTheBadgeAndDoubleClicksAreReported)
{
    TrovFormatCollectionViewItem item;
    EXPECT_TRUE(item.copiedLabel()->isHidden());
    item.setSelected(true);
    EXPECT_FALSE(item.copiedLabel()->isHidden());
    EXPECT_TRUE(item.labelTrailingToCopiedContainerConstraint());
    EXPECT_EQ(item.backgroundColor(), QColor(0, 147, 255));
    EXPECT_EQ(textColor(item.textField()), QColor(243, 242, 247));
    item.setSelected(false);
    EXPECT_TRUE(item.copiedLabel()->isHidden());
    EXPECT_FALSE(item.labelTrailingToCopiedContainerConstraint());
    EXPECT_EQ(item.backgroundColor(), QColor(Qt::white));

    ItemDelegate delegate;
    item.setDelegate(&delegate);
    QTest::mouseClick(&item, Qt::LeftButton);
    EXPECT_TRUE(delegate.calls.isEmpty()) << "a single click sends nothing";
    QTest::mouseDClick(&item, Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{"double"});

    EditingFormatCollectionViewItemOld old;
    old.setDelegate(&delegate);
    old.setRepresentedObject(QStringLiteral("x^2"));
    EXPECT_EQ(old.textLabel()->text(), QStringLiteral("x^2"));
    delegate.calls.clear();
    // Selecting the older item in code is enough to notify its delegate; no click is involved.
    old.setSelected(true);
    EXPECT_FALSE(old.copiedLabel()->isHidden());
    EXPECT_EQ(old.copiedLabel()->text(), QStringLiteral("copied!"));
    EXPECT_EQ(delegate.calls, QStringList{"select"});
    old.setSelected(false);
    EXPECT_TRUE(old.copiedLabel()->isHidden());
    EXPECT_EQ(old.contentView()->backgroundColor(), QColor(Qt::white));
}

TEST(FormatCollectionItems, TheListReportsSelectionsDoubleClicksAndItsSize)
{
    EditingFormatsViewController list;
    RecordingFormatsDelegate delegate;
    list.setDelegate(&delegate);
    list.view()->resize(300, 300);
    list.selectCellAt(0);
    EXPECT_TRUE(delegate.calls.isEmpty()) << "an empty list selects nothing";
    list.reloadWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    list.updateLayoutWith(QSizeF(300, 30));
    // Three rows at the given height of 30 come to 90, and the list is expected to report 105. The
    // width is passed through unchanged.
    EXPECT_EQ(delegate.layouts, QList<QSizeF>{QSizeF(300, 105)});
    EXPECT_FALSE(list.isScrollEnabled());
    EXPECT_EQ(list.selectedIndex(), 0);

    FormatsCollectionView *collection = list.collectionView();
    delegate.calls.clear();
    QTest::mouseClick(collection->rowView(1), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{"select 1 user"});
    auto *item = qobject_cast<TrovFormatCollectionViewItem *>(collection->viewAtRow(1));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->copiedLabel()->isHidden());
    list.view()->show();
    // The final width is only set once the view is shown and laid out, so the check waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return item->width() == collection->viewport()->width() - 40; }))
        << "the item is 40 narrower than the list: " << item->width();
    list.view()->hide();
    QTest::mouseDClick(item, Qt::LeftButton);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("double 1"));

    delegate.calls.clear();
    list.selectLastCell();
    list.selectFirstCell();
    EXPECT_TRUE(delegate.calls.isEmpty()) << "selecting the ends tells nothing";
    // Unlike the two calls above, this one is reported, and as a user selection although it comes
    // from code.
    list.selectCellAt(2);
    EXPECT_EQ(delegate.calls, QStringList{"select 2 user"});

    // Arrows go to the formats delegate first.
    EdgeDelegate edges;
    collection->setFormatsDelegate(&edges);
    list.selectFirstCell();
    // True means the delegate has taken the key, so the selection stays on row 0. With false the
    // same key moves it to row 1.
    edges.answer = true;
    QTest::keyClick(collection, Qt::Key_Down);
    EXPECT_EQ(collection->selectedRow(), 0);
    edges.answer = false;
    QTest::keyClick(collection, Qt::Key_Down);
    EXPECT_EQ(collection->selectedRow(), 1);
    // The delegate was asked both times, including when it declined.
    EXPECT_EQ(edges.downs, 2);
}

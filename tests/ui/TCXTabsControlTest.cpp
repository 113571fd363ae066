// Mouse events go through the window, so grabs and child widgets route them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <limits>

#include "platform/NotificationCenter.h"
#include "support/QtPrinters.h"
#include "ui/TCXStyles.h"
#include "ui/TCXTabsControl.h"

using namespace vtt;

namespace {

// A model of titles with every question answered, and a record of what the
// strip said.
class Tabs : public QObject, public TCXTabsControlDataSource, public TCXTabsControlDelegate {
public:
    // Each title doubles as the item of its tab, so titles within one test have to be distinct:
    // selection, renaming and reordering all identify a tab by this text.
    QStringList titles;
    QSet<QString> unselectable;
    bool reorderable = false;
    bool editable = false;
    QList<QPair<QString, bool>> selections;
    QList<QVariantList> reorders;
    QList<QPair<QString, QString>> retitles;
    // Records only the item, title and editable questions. Whether a tab can be selected or
    // reordered is answered without a trace, so tests on this list say nothing about those two.
    QStringList asked;

    qsizetype tabsControlNumberOfTabs(TCXTabsControl *) override { return titles.size(); }
    QVariant tabsControlItemAtIndex(TCXTabsControl *, qsizetype index) override
    {
        asked << QStringLiteral("item %1").arg(index);
        return titles.at(index);
    }
    QString tabsControlTitleForItem(TCXTabsControl *, const QVariant &item) override
    {
        asked << QStringLiteral("title");
        return item.toString();
    }
    std::optional<bool> tabsControlCanSelectItem(TCXTabsControl *, const QVariant &item) override
    {
        return !unselectable.contains(item.toString());
    }
    void tabsControlDidChangeSelection(TCXTabsControl *, const QVariant &item, bool isUserInitiated) override
    {
        selections.append({item.toString(), isUserInitiated});
    }
    std::optional<bool> tabsControlCanReorderItem(TCXTabsControl *, const QVariant &) override { return reorderable; }
    void tabsControlDidReorderItems(TCXTabsControl *, const QVariantList &items) override
    {
        // Takes over the reported order as the model's own, so that a later reload shows the tabs
        // where the drag left them.
        reorders.append(items);
        titles.clear();
        for (const QVariant &item : items)
            titles << item.toString();
    }
    std::optional<bool> tabsControlCanEditTitleOfItem(TCXTabsControl *, const QVariant &) override
    {
        asked << QStringLiteral("editable");
        return editable;
    }
    void tabsControlSetTitle(TCXTabsControl *, const QString &title, const QVariant &item) override
    {
        // The item still carries the old title while the new one comes separately, so a rename is
        // recorded as old, then new. An item that is no longer in the list is recorded but changes
        // nothing.
        retitles.append({item.toString(), title});
        const qsizetype at = titles.indexOf(item.toString());
        if (at >= 0)
            titles[at] = title;
    }
};

class TCXTabsControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no animation time a dropped tab needs no waiting; the drag tests only process
        // pending events after the release.
        TCXTabsControl::setAnimationDuration(0);
        strip.resize(500, 34);
        strip.setDataSource(&tabs);
        strip.setDelegate(&tabs);
        // Counts only notifications sent by this strip. The callback captures the fixture, so
        // TearDown has to remove it before the fixture goes away.
        token = NotificationCenter::defaultCenter().addObserver(
            TCXTabsControlSelectionDidChangeNotification, [this](const Notification &) { ++posted; },
            QVariant::fromValue<QObject *>(&strip));
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    // Replaces the whole model and reloads at once, so the buttons can be read directly after the
    // call. A style set earlier stays in force.
    void load(QStringList titles)
    {
        tabs.titles = std::move(titles);
        strip.reloadTabs();
    }
    // Needed before any test that sends mouse, key or wheel events. It returns void because
    // ASSERT_TRUE cannot be used in a function with a result.
    void showStrip()
    {
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    QStringList shownTitles() const
    {
        QStringList result;
        for (TCXTabButton *button : strip.tabButtons())
            result << button->title();
        return result;
    }
    // Gives the point in the strip's coordinates, since mouse events are sent to the strip and not
    // to the button. It reads the current layout, so ask again after a reload or reorder.
    QPoint centreOf(int index) const
    {
        TCXTabButton *button = strip.tabButtons().at(index);
        return button->mapTo(&strip, button->rect().center());
    }

    // Declared before the strip and so destroyed after it: the strip never outlives its data
    // source and delegate.
    Tabs tabs;
    TCXTabsControl strip;
    NotificationCenter::Token token;
    int posted = 0;
};

} // namespace

TEST_F(TCXTabsControlTest, ReloadReusesButtonsAndAssignsPositions)
{
    load({QStringLiteral("OCR"), QStringLiteral("Data")});
    const QList<TCXTabButton *> two = strip.tabButtons();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1]->buttonPosition(), TCXTabPosition::last);

    load({QStringLiteral("OCR"), QStringLiteral("Data"), QStringLiteral("Original"), QStringLiteral("Chat")});
    const QList<TCXTabButton *> four = strip.tabButtons();
    ASSERT_EQ(four.size(), 4);
    // The first two buttons have to be the same objects as before, only with new positions: the
    // second was last of two and is now a middle one of four.
    EXPECT_EQ(four[0], two[0]);
    EXPECT_EQ(four[1], two[1]);
    EXPECT_EQ(four[1]->buttonPosition(), TCXTabPosition::middle);
    EXPECT_EQ(four[0]->buttonPosition(), TCXTabPosition::first);
    EXPECT_EQ(four[3]->buttonPosition(), TCXTabPosition::last);
    EXPECT_EQ(shownTitles(), (QStringList{"OCR", "Data", "Original", "Chat"}));
    EXPECT_EQ(four[2]->item().toString(), QStringLiteral("Original"));

    strip.selectItemAtIndex(3, false);
    load({QStringLiteral("OCR"), QStringLiteral("Data")});
    EXPECT_EQ(strip.tabButtons().size(), 2);
    // The selection is an index of its own, not looked up from the buttons, so shrinking from four
    // tabs to two leaves it at 3.
    EXPECT_EQ(strip.selectedButtonIndex(), 3); // kept, with no button showing it
    for (TCXTabButton *button : strip.tabButtons())
        EXPECT_FALSE(button->isOn());

    load({});
    EXPECT_TRUE(strip.tabButtons().isEmpty());
    EXPECT_EQ(strip.tabsView()->width(), 0);
}

TEST_F(TCXTabsControlTest, AsksInOrderPerTab)
{
    load({QStringLiteral("OCR")});
    // One tab brings exactly these three recorded questions, in this order: the item has to come
    // first because the other two are asked about it.
    EXPECT_EQ(tabs.asked, (QStringList{"item 0", "editable", "title"}));
}

TEST_F(TCXTabsControlTest, LayoutFollowsTheStyle)
{
    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::flexible(80, 80)));
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString::number(i);
    load(ten);
    for (TCXTabButton *button : strip.tabButtons())
        EXPECT_EQ(button->width(), 80);
    // Ten tabs of 80 make 800, more than the 500 point strip: the tabs keep their width and the
    // view grows past the strip.
    EXPECT_EQ(strip.tabsView()->width(), 800);

    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::full()));
    load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // Full width shares the strip out evenly: 500 / 4 = 125.
    for (TCXTabButton *button : strip.tabButtons())
        EXPECT_EQ(button->width(), 125);
    EXPECT_EQ(strip.tabsView()->width(), 500);

    // Chrome-like offsets overlap neighbours by 10 without widening the view.
    strip.setStyle(std::make_shared<TCXTrovResultStyle>());
    // No reload here: assigning a style has to lay out the existing buttons again by itself.
    const QList<TCXTabButton *> buttons = strip.tabButtons();
    for (int k = 0; k < buttons.size(); ++k)
        EXPECT_EQ(buttons[k]->x(), k * 70) << k;
    // Steps of 70 put the last tab at 210 and its right edge at 290, yet the view keeps the plain
    // sum 4 x 80 = 320.
    EXPECT_EQ(strip.tabsView()->width(), 320);

    // A wider strip gives more room only to full-width tabs.
    strip.resize(800, 34);
    EXPECT_EQ(strip.tabButtons()[0]->width(), 80);
}

TEST_F(TCXTabsControlTest, SelectedTabIsStackedOnTop)
{
    load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    strip.selectItemAtIndex(1, false);
    const QList<TCXTabButton *> buttons = strip.tabButtons();
    EXPECT_EQ(buttons[0]->zPosition(), 0);
    // An unselected tab is stacked at its own index, and the selected one gets the largest float,
    // which no index reaches.
    EXPECT_EQ(buttons[1]->zPosition(), double(std::numeric_limits<float>::max()));
    EXPECT_EQ(buttons[2]->zPosition(), 2);
    // Qt paints later children over earlier ones, so the last child is the one on top.
    EXPECT_EQ(strip.tabsView()->children().last(), buttons[1]);
    EXPECT_TRUE(buttons[1]->isOn());
}

TEST_F(TCXTabsControlTest, SelectionIgnoresBadIndicesAndUnselectableTabs)
{
    tabs.unselectable = {QStringLiteral("b")};
    load({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_FALSE(strip.tabButtons()[1]->isTabEnabled());

    // Four ways to select nothing: an index below the range, one just past the end, a tab that may
    // not be selected, and a sender that is not a tab button. None may notify anyone, even when
    // marked as made by the user.
    strip.selectItemAtIndex(-1, true);
    strip.selectItemAtIndex(2, true);
    strip.selectItemAtIndex(1, true);
    strip.selectTab(&strip, true);
    EXPECT_FALSE(strip.selectedButtonIndex().has_value());
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(tabs.selections.isEmpty());

    strip.selectItemAtIndex(0, false);
    EXPECT_EQ(strip.selectedButtonIndex(), 0);
    // A single selection posts the notification twice but tells the delegate once, so an observer
    // has to cope with hearing the same change again.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(tabs.selections, (QList<QPair<QString, bool>>{{"a", false}}));
}

TEST_F(TCXTabsControlTest, ClickSelectsAsUserAndPostsTwice)
{
    int actions = 0;
    strip.setAction([&](TCXTabsControl *) { ++actions; });
    load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    showStrip();

    QTest::mouseClick(&strip, Qt::LeftButton, {}, centreOf(2));
    EXPECT_EQ(strip.selectedButtonIndex(), 2);
    EXPECT_EQ(posted, 2);
    // The action and the delegate each hear of the click once, although the notification is posted
    // twice. The delegate's flag is true here, unlike after a selection made by code.
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(tabs.selections, (QList<QPair<QString, bool>>{{"c", true}}));
    EXPECT_TRUE(strip.tabButtons()[2]->isOn());
    EXPECT_FALSE(strip.tabButtons()[0]->isOn());
}

// What assistive technology reads of the tabs: page tabs named by their
// titles, the chosen one selected, an unselectable one unavailable; its
// press chooses the tab as a click does.
TEST_F(TCXTabsControlTest, TabsReadAsNamedPageTabs)
{
    strip.setStyle(std::make_shared<TCXTrovResultStyle>());
    tabs.unselectable = {QStringLiteral("Original")};
    load({QStringLiteral("OCR"), QStringLiteral("Data"), QStringLiteral("Original")});
    showStrip();
    strip.selectItemAtIndex(0, false);
    QStringList names;
    for (TCXTabButton *button : strip.tabButtons()) {
        // The interface belongs to Qt's accessibility cache, so it must not be deleted here.
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        names << tab->text(QAccessible::Name);
        EXPECT_EQ(tab->state().selected, button->isOn()) << tab->text(QAccessible::Name).toStdString();
        EXPECT_EQ(tab->state().disabled, !button->isTabEnabled());
    }
    EXPECT_EQ(names, (QStringList{"OCR", "Data", "Original"}));

    QAccessibleActionInterface *data = QAccessible::queryAccessibleInterface(strip.tabButtons()[1])->actionInterface();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Takes the route of assistive technology, without a mouse event, and still has to move the
    // selection from 0 to 1.
    data->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(strip.selectedButtonIndex(), 1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(strip.tabButtons()[1])->state().selected);

    // A title changed later is the name read.
    load({QStringLiteral("Texte"), QStringLiteral("Data"), QStringLiteral("Original")});
    // The first button is reused by the reload, so this reads a new name from the same widget and
    // shows that the name is not fixed when first asked for.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(strip.tabButtons()[0])->text(QAccessible::Name), "Texte");
}

TEST_F(TCXTabsControlTest, DraggingATabRightMovesItOnePlace)
{
    tabs.reorderable = true;
    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::flexible(100, 100)));
    load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    showStrip();

    const QPoint start = centreOf(0); // (50, 17)
    QTest::mousePress(&strip, Qt::LeftButton, {}, start);
    // The press alone selects the tab, before it is known whether a drag will follow.
    EXPECT_EQ(strip.selectedButtonIndex(), 0);
    QTest::mouseMove(&strip, start + QPoint(20, 0));
    // Twenty points are enough to start the drag, but the ghost's middle is then at 50 + 20 = 70,
    // still inside the tab's own slot, so nothing changes place.
    ASSERT_TRUE(strip.isDragging());
    EXPECT_TRUE(tabs.reorders.isEmpty());
    // The ghost's middle passes the slot's right edge (100) at 51 points.
    QTest::mouseMove(&strip, start + QPoint(55, 0));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, start + QPoint(55, 0));
    // Lets work queued by the release run, so that the checks see the finished drop.
    QCoreApplication::processEvents();

    EXPECT_FALSE(strip.isDragging());
    // The delegate hears once, after the drop, and gets the complete new order instead of a pair
    // of indices.
    ASSERT_EQ(tabs.reorders.size(), 1);
    EXPECT_EQ(tabs.reorders[0], (QVariantList{"b", "a", "c"}));
    EXPECT_EQ(shownTitles(), (QStringList{"b", "a", "c"}));
    // The selection follows the dragged tab from index 0 to 1 instead of staying with the slot.
    EXPECT_EQ(strip.selectedButtonIndex(), 1);
    EXPECT_TRUE(strip.tabButtons()[1]->isOn());
    // The real tab is hidden while the ghost stands in for it, so it has to be shown again after
    // the drop.
    EXPECT_TRUE(strip.tabButtons()[1]->isVisible());
}

TEST_F(TCXTabsControlTest, DraggingATabLeftMovesItOnePlace)
{
    tabs.reorderable = true;
    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::flexible(100, 100)));
    load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    showStrip();

    const QPoint start = centreOf(2); // (250, 17)
    QTest::mousePress(&strip, Qt::LeftButton, {}, start);
    QTest::mouseMove(&strip, start - QPoint(45, 0)); // ghost's middle at 205: right of the slot's edge
    EXPECT_EQ(strip.tabButtons()[2]->x(), 200);
    QTest::mouseMove(&strip, start - QPoint(55, 0));
    // The ghost's middle is now at 250 - 55 = 195, past the slot's left edge at 200. The dragged
    // tab is still found at index 2 although it sits in the second slot: the list of buttons
    // changes order only when the drag ends.
    EXPECT_EQ(strip.tabButtons()[2]->x(), 100); // the hidden tab took the slot to its left
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, start - QPoint(55, 0));
    QCoreApplication::processEvents();

    ASSERT_EQ(tabs.reorders.size(), 1);
    EXPECT_EQ(tabs.reorders[0], (QVariantList{"a", "c", "b"}));
    EXPECT_EQ(strip.selectedButtonIndex(), 1);
    // Positions are given out anew after the drop: the tab pushed to the end now has to be drawn
    // as the last one.
    EXPECT_EQ(strip.tabButtons()[2]->buttonPosition(), TCXTabPosition::last);
}

TEST_F(TCXTabsControlTest, DragThatNeverMovedTellsNothing)
{
    tabs.reorderable = true;
    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::flexible(100, 100)));
    load({QStringLiteral("a"), QStringLiteral("b")});
    showStrip();

    const QPoint start = centreOf(0);
    QTest::mousePress(&strip, Qt::LeftButton, {}, start);
    // Moves the middle only to 60, well short of the edge at 100, so no tab changes place and the
    // release has no new order to report.
    QTest::mouseMove(&strip, start + QPoint(10, 0));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, start + QPoint(10, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tabs.reorders.isEmpty());
    EXPECT_EQ(shownTitles(), (QStringList{"a", "b"}));
    EXPECT_EQ(strip.selectedButtonIndex(), 0);
}

TEST_F(TCXTabsControlTest, DoubleClickEditsTitle)
{
    tabs.editable = true;
    load({QStringLiteral("OCR"), QStringLiteral("Data")});
    showStrip();
    EXPECT_TRUE(strip.tabButtons()[1]->editable());

    QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(1));
    ASSERT_TRUE(strip.isEditingTitle());
    // The editor is a child of the button being edited, so looking for it there also proves that
    // the right tab is in edit.
    auto *editor = strip.tabButtons()[1]->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Data"));
    EXPECT_TRUE(strip.tabButtons()[1]->title().isEmpty()); // only the editor shows it

    editor->setText(QStringLiteral("Formats"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(strip.isEditingTitle());
    EXPECT_EQ(tabs.retitles, (QList<QPair<QString, QString>>{{"Data", "Formats"}}));
    EXPECT_EQ(strip.tabButtons()[1]->title(), QStringLiteral("Formats"));
    // The item has to be renewed along with the title, or later questions about this tab would
    // still carry "Data", which the model no longer knows.
    EXPECT_EQ(strip.tabButtons()[1]->item().toString(), QStringLiteral("Formats"));
}

TEST_F(TCXTabsControlTest, UnchangedTitleEditTellsNobody)
{
    tabs.editable = true;
    load({QStringLiteral("OCR")});
    showStrip();
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(0));
    auto *editor = strip.tabButtons()[0]->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Cleared after the editor has opened, so that only questions caused by ending the edit would
    // show up. An empty list means that an unchanged title does not even fetch the tab's data
    // again.
    tabs.asked.clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(tabs.retitles.isEmpty());
    EXPECT_TRUE(tabs.asked.isEmpty());
    // The title is blank during the edit, so it has to be put back even though nothing was
    // changed.
    EXPECT_EQ(strip.tabButtons()[0]->title(), QStringLiteral("OCR"));
}

TEST_F(TCXTabsControlTest, ReloadThatRemovesTheEditedTabEndsTheEdit)
{
    tabs.editable = true;
    load({QStringLiteral("OCR"), QStringLiteral("Data")});
    showStrip();
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(1));
    ASSERT_TRUE(strip.isEditingTitle());
    auto *editor = strip.tabButtons()[1]->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Leaves unsaved text in the editor, so that a commit during the reload would show up as a
    // retitle.
    editor->setText(QStringLiteral("Formats"));

    tabs.titles = {QStringLiteral("OCR")};
    strip.reloadTabs();
    EXPECT_FALSE(strip.isEditingTitle());
    EXPECT_TRUE(tabs.retitles.isEmpty()); // the removed tab's title is not reported
    ASSERT_EQ(strip.tabButtons().size(), 1);

    // Editing works again afterwards.
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(0));
    ASSERT_TRUE(strip.isEditingTitle());
    // Looked up again because the earlier editor went with the removed tab and its pointer must
    // not be used.
    editor = strip.tabButtons()[0]->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Text"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(tabs.retitles, (QList<QPair<QString, QString>>{{"OCR", "Text"}}));
}

TEST_F(TCXTabsControlTest, DoubleClickOnFixedTitleOnlySelects)
{
    load({QStringLiteral("OCR")});
    showStrip();
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, centreOf(0));
    EXPECT_FALSE(strip.isEditingTitle());
    // The double click still counts as a click: a tab that cannot be edited ends up selected.
    EXPECT_EQ(strip.selectedButtonIndex(), 0);
}

TEST_F(TCXTabsControlTest, DelegateAndDataSourceAreWeak)
{
    auto *other = new Tabs;
    strip.setDelegate(other);
    EXPECT_EQ(strip.delegate(), other);
    // The strip does not own its delegate and has to notice its deletion by itself; nobody calls
    // setDelegate(nullptr) here.
    delete other;
    EXPECT_EQ(strip.delegate(), nullptr);

    // Without a data source a reload changes nothing.
    load({QStringLiteral("a")});
    strip.setDataSource(nullptr);
    // Empties the model so that a strip still asking it would drop to no tabs. The one button left
    // shows that the old source is not consulted. There is no delegate by now either, and the load
    // above still made its tab.
    tabs.titles.clear();
    strip.reloadTabs();
    EXPECT_EQ(strip.tabButtons().size(), 1);
}

TEST_F(TCXTabsControlTest, CellDrawsOnlyOnceAStyleIsAssigned)
{
    // The fixture assigns no style, so tests that never call setStyle run with the strip's cell in
    // this state.
    EXPECT_EQ(strip.cell().style(), nullptr);
    EXPECT_EQ(strip.cell().cellSizeForBounds(QRectF()), QSizeF(36, 0));
    strip.setStyle(std::make_shared<TCXTrovResultStyle>());
    EXPECT_NE(strip.cell().style(), nullptr);
}

// The strip scrolls along whichever axis a wheel or trackpad moved most, the
// way the content under the pointer follows it: a turn down (or a swipe left)
// shows the tabs further right.
TEST_F(TCXTabsControlTest, WheelAndTrackpadScrollTheTabsTheWayTheyMove)
{
    strip.setStyle(std::make_shared<TCXDefaultStyle>(TCXDefaultTheme(), TCXTabWidth::flexible(100, 100)));
    QStringList titles;
    for (int i = 0; i < 10; ++i)
        titles << QStringLiteral("tab %1").arg(i);
    load(titles); // 1000 points of tabs in a 500 point strip
    showStrip();
    auto *scroller = strip.findChild<QScrollArea *>();
    ASSERT_NE(scroller, nullptr);
    QScrollBar *bar = scroller->horizontalScrollBar();
    // Checks that there is room to scroll: 1000 - 500 = 500. The bar clamps its value to this
    // range, so without it every case would end at 0.
    ASSERT_EQ(bar->maximum(), 500);

    // One notch of 120 moves the bar by 40, against the sign of the turn: 0 + 40 and 100 - 40 =
    // 60. In the swipes the pixel distance and the angle give the same result, as 90 x 40 / 120 =
    // 30 and 75 x 40 / 120 = 25. In the third case the 5 points downwards are dropped because 30
    // is the larger movement.
    struct Case {
        const char *what;
        QPoint pixels, angle;
        int from, to;
    } const cases[] = {
        {"a mouse wheel turned down one notch", {0, 0}, {0, -120}, 0, 40},
        {"a mouse wheel turned up one notch", {0, 0}, {0, 120}, 100, 60},
        {"a trackpad swiped left, a little downwards", {-30, 5}, {-90, 15}, 0, 30},
        {"a trackpad swiped right", {25, 0}, {75, 0}, 100, 75},
    };
    for (const Case &c : cases) {
        // Each case sets its own start, so the order of the cases does not matter.
        bar->setValue(c.from);
        const QPointF at(10, 10);
        QWheelEvent wheel(at, scroller->viewport()->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroller->viewport(), &wheel);
        // An event left unaccepted would travel on to the parent widgets, which could then scroll
        // as well.
        EXPECT_TRUE(wheel.isAccepted()) << c.what;
        EXPECT_EQ(bar->value(), c.to) << c.what;
    }
}

// The format lists: the plain list and the data formats view, their rows,
// keyboard edges, layout, export state and the hand-offs of the rows.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "export/TrovExportCoordinator.h"
#include "foundation/VantrelLocalization.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Popover.h"
#include "rendering/DataFormatHeaderTableCellView.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatListCells.h"
#include "rendering/FormatSettingsStorage.h"
#include "rendering/FormatsViewController.h"
#include "rendering/RenderingScenes.h"
#include "rendering/WebViewController.h"
#include "platform/Storyboard.h"
#include "foundation/Color.h"
#include "support/AccessibleTree.h"
#include "support/Pixels.h"
#include "support/WaitUntil.h"
#include "ui/FocusRing.h"
#include "ui/LayerView.h"
#include "FormatListsTestSupport.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Sends the key press and release straight to the widget, so its window need not be shown or
// active. The Tab test further down sends its keys to the window handle instead, because there the
// focus has to decide who receives them.
void press(QWidget *widget, Qt::Key key)
{
    QTest::keyClick(widget, key);
}

// Header, latex, latexBlock, header, mathML.
std::shared_ptr<FormatsContentController> fiveRows()
{
    // contentRows is filled by hand and configure() is not called, so the indexes are fixed: 0 and
    // 3 are headers (plain strings), 1, 2 and 4 are formats. The row numbers in the tests that use
    // this content rest on that order.
    auto content = std::make_shared<FormatsContentController>();
    content->contentRows = {QStringLiteral("LaTeX"), listFormatOf(FormatType::latex, QStringLiteral("x")),
                            listFormatOf(FormatType::latexBlock, QStringLiteral("y")), QStringLiteral("MathML"),
                            listFormatOf(FormatType::mathML, QStringLiteral("<math/>"))};
    return content;
}

// Gives a test a fresh list wired to a recording coordinator and a recording delegate. SetUp()
// leaves the list without content, so show() has to come before anything that touches a row. A
// test that needs another delegate sets its own over this one, and then the calls recorded here
// stay empty.
class DataFormatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is reset before the controller is built and again in TearDown(), so settings
        // left behind by one test do not reach the next.
        FormatSettingsStore::resetForTesting();
        coordinator = std::make_shared<RecordingExportCoordinator>();
        list = std::make_unique<DataFormatsViewController>(coordinator);
        list->setDelegate(&delegate);
    }
    void TearDown() override { FormatSettingsStore::resetForTesting(); }

    // Hands over the content, gives the view a size and then reloads. The fixed size gives the
    // rows room for the mouse clicks of the tests. A second call in the same test swaps the
    // content of the same list.
    void show(std::shared_ptr<FormatsContentController> content)
    {
        list->setupContentController(std::move(content));
        list->view()->resize(460, 400);
        list->reload();
    }
    FormatsTableView *table() { return list->tableView(); }
    // Gives null when the row holds another kind of cell, so it serves both to fetch a cell and to
    // tell a header from a format.
    template <typename T>
    T *cellAt(int row)
    {
        return dynamic_cast<T *>(table()->viewAtRow(row));
    }

    // The list is given this same object, so the ids a test puts into its sets are the answers the
    // list gets when it asks about exports.
    std::shared_ptr<RecordingExportCoordinator> coordinator;
    // Declared before the list: members are destroyed in reverse order, so the delegate is still
    // there while the list goes away.
    RecordingFormatsDelegate delegate;
    std::unique_ptr<DataFormatsViewController> list;
};

} // namespace

// --- the plain list ------------------------------------------------------------------------------

TEST(FormatsViewController, KeysLayoutAndButtons)
{
    FormatsViewController list;
    RecordingFormatsDelegate delegate;
    list.setDelegate(&delegate);
    list.view()->resize(300, 300);
    // The second argument picks the kind of cell: true gives EditableFormatTableCellView, false,
    // at the end of this test, gives SimpleFormatTableCellView.
    list.reloadWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, true);
    FormatsTableView *table = list.tableView();
    ASSERT_EQ(table->numberOfRows(), 4);
    ASSERT_NE(qobject_cast<EditableFormatTableCellView *>(table->viewAtRow(0)), nullptr);

    // The height passed in is that of one row, and the delegate hears the size of the whole list:
    // 4 rows of 32 make 128, and the expected 156 is 28 more than that.
    list.updateLayoutWith(QSizeF(300, 32));
    EXPECT_EQ(delegate.layouts, QList<QSizeF>{QSizeF(300, 156)});

    // Arrows with nothing selected are the table's: the first row.
    press(table, Qt::Key_Down);
    EXPECT_EQ(list.selectedIndex(), 0);
    // The selection made by Down was recorded too, so the log is emptied before a step whose exact
    // calls are compared.
    delegate.calls.clear();
    // Up on row 0 has nowhere to go: the list tells its delegate so and keeps the selection where
    // it is. Down on row 3 below is the same case at the other end.
    press(table, Qt::Key_Up);
    EXPECT_EQ(delegate.calls, QStringList{"previous"});
    EXPECT_EQ(list.selectedIndex(), 0);
    list.selectLastCell();
    delegate.calls.clear();
    press(table, Qt::Key_Down);
    EXPECT_EQ(delegate.calls, QStringList{"next"});
    EXPECT_EQ(list.selectedIndex(), 3);
    delegate.calls.clear();
    // From row 3 to row 2, inside the list: a plain selection and no edge call. A move by key
    // counts as the user's.
    press(table, Qt::Key_Up);
    EXPECT_EQ(delegate.calls, QStringList{"select 2 user"});
    delegate.calls.clear();
    press(table, Qt::Key_Return);
    press(table, Qt::Key_Enter);
    EXPECT_TRUE(delegate.calls.isEmpty()) << "Return is swallowed and not answered";
    EXPECT_EQ(list.selectedIndex(), 2);

    auto *cell = qobject_cast<EditableFormatTableCellView *>(table->viewAtRow(2));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->copiedLabel()->isHidden()) << "the selected row shows its badge";
    // The log was empty before the click, so the single line also shows that Edit on the selected
    // row does not report a selection again.
    QTest::mouseClick(cell->editButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{"edit 2"});

    // With 4 rows the valid indexes are 0 to 3. Others are ignored: -1 does not clear the
    // selection and 9 is not clamped to 3, so row 2 stays selected.
    list.selectCellAt(-1);
    list.selectCellAt(9);
    EXPECT_EQ(list.selectedIndex(), 2);
    list.reloadWith({QStringLiteral("a")}, false);
    EXPECT_NE(qobject_cast<SimpleFormatTableCellView *>(table->viewAtRow(0)), nullptr);
    // Guards the check above: a simple cell must not pass for an editable one, or the two modes
    // could not be told apart by type.
    EXPECT_EQ(qobject_cast<EditableFormatTableCellView *>(table->viewAtRow(0)), nullptr);
}

// --- the data formats view -------------------------------------------------------------------------

TEST_F(DataFormatsTest, RowsHeightsSelectionAndCorners)
{
    show(fiveRows());
    ASSERT_EQ(table()->numberOfRows(), 5);
    // Headers are 26 high and formats 32, in the row order of fiveRows().
    const QList<int> heights{26, 32, 32, 26, 32};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(table()->rowView(row)->height(), heights[row]) << row;
    QTest::mouseClick(table()->rowView(0), Qt::LeftButton);
    QTest::mouseClick(table()->rowView(3), Qt::LeftButton);
    EXPECT_EQ(list->selectedIndex(), -1) << "headers cannot be selected";
    // Skips the header in row 0 and lands on row 1, the first format.
    list->selectFirstRow();
    EXPECT_EQ(list->selectedIndex(), 1);

    // The expected corner mask of a format row, which depends on its place in its section.
    struct Corners {
        int row;
        int mask;
    };
    // Row 1 opens the LaTeX section and has mask 12, row 2 closes it and has 3. Row 4 is alone in
    // its section, so it carries both sets: 12 + 3 = 15.
    for (const Corners c : {Corners{1, 12}, Corners{2, 3}, Corners{4, 15}}) {
        // The cast goes to the interface the format cells share, so the loop does not depend on
        // the concrete cell class. For a header it would give null.
        auto *cell = dynamic_cast<FormatCellProtocol *>(table()->viewAtRow(c.row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->mainContainerView()->maskedCorners(), c.mask) << c.row;
        EXPECT_EQ(cell->mainContainerView()->cornerRadius(), 10);
    }
    auto *header = cellAt<DataFormatHeaderTableCellView>(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->label()->text(), QStringLiteral("LaTeX"));
    EXPECT_TRUE(header->helpButton()->isHidden());

    auto *latex = cellAt<ActionableFormatCell>(1);
    auto *math = cellAt<ActionableFormatCell>(4);
    ASSERT_TRUE(latex && math);
    // isHidden() is used and not isVisible(): the list is not shown in this test, and a child of a
    // window that is not shown is never visible, while isHidden() still tells whether the button
    // itself was hidden.
    EXPECT_FALSE(latex->editButton()->isHidden());
    EXPECT_FALSE(latex->findSimilarButton()->isHidden());
    EXPECT_TRUE(math->editButton()->isHidden());
    EXPECT_TRUE(math->findSimilarButton()->isHidden());
    EXPECT_FALSE(math->copyButton()->isHidden());
    EXPECT_EQ(math->label()->text(), QStringLiteral("<math/>"));

    // A format row takes the height passed in and a header stays 6 below it, as with 32 and 26
    // above: 38 gives 32. The rows add up to 2 × 32 + 3 × 38 = 178, and the reported height is 20
    // more.
    list->updateLayoutWith(QSizeF(300, 38));
    EXPECT_EQ(delegate.layouts, QList<QSizeF>{QSizeF(300, 198)});
    EXPECT_EQ(table()->rowView(0)->height(), 32);
    EXPECT_EQ(table()->rowView(1)->height(), 38);
}

// The label of a row holds what a row can show of a very long text: its
// first 2,000 characters' worth with its line breaks taken out (a text of
// many short lines as much as one long line), ending on a whole character
// (never half of a surrogate pair, never a letter without the mark that
// follows it).
TEST_F(DataFormatsTest, AVeryLongTextIsShownByItsBeginningCutBetweenCharacters)
{
    // The repeated piece has 14 characters, so the text is 420,000 long, far beyond the 2,000 that
    // are shown.
    const QString formula = QStringLiteral("\\frac{a}{b} + ").repeated(30000);
    // Each line gives two characters once its break is gone, so filling 2,000 takes the first
    // 1,000 lines, or 3,000 characters of the source. Cutting at 2,000 first and removing the
    // breaks afterwards would leave too short a label.
    const QString lines = QStringLiteral("ab\n").repeated(100000);
    // U+1D465 (mathematical italic x), two UTF-16 units, across the limit.
    const QString pair = QStringLiteral("x").repeated(1999) + QString::fromUcs4(U"\U0001D465") + QStringLiteral("y").repeated(10);
    // "e" with a combining acute accent across it.
    const QString mark = QStringLiteral("x").repeated(1999) + QStringLiteral("e\u0301") + QStringLiteral("y").repeated(10);
    struct Row {
        const char *name;
        QString text;
        QString shown;
    } rows[] = {
        {"plain", formula, formula.left(2000)},
        {"many lines", lines, QString(lines).remove(QLatin1Char('\n')).left(2000)},
        {"surrogate pair", pair, pair.left(1999)},
        {"combining mark", mark, mark.left(1999)},
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since the same expectations run for all four texts.
        SCOPED_TRACE(row.name);
        auto content = std::make_shared<FormatsContentController>();
        content->contentRows = {QStringLiteral("LaTeX"), listFormatOf(FormatType::latex, row.text)};
        show(content);
        auto *cell = cellAt<ActionableFormatCell>(1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->label()->text(), row.shown);
    }
}

TEST_F(DataFormatsTest, KeyboardEdgesAndReturn)
{
    // The first row that can be selected is 1, so Up there is already the edge, although the
    // header in row 0 stands above it.
    show(fiveRows());
    list->selectFirstRow();
    delegate.calls.clear();
    press(table(), Qt::Key_Up);
    EXPECT_EQ(delegate.calls, QStringList{"previous"});
    EXPECT_EQ(list->selectedIndex(), 1);

    // Row 4 has only the header in row 3 between it and row 2, so Up has to jump two indexes in
    // one step.
    list->selectCellAt(4, true);
    delegate.calls.clear();
    press(table(), Qt::Key_Up);
    EXPECT_EQ(delegate.calls, QStringList{"select 2 user"}) << "no edge call inside the list; the header is skipped";
    list->selectLastRow();
    delegate.calls.clear();
    press(table(), Qt::Key_Down);
    EXPECT_EQ(delegate.calls, QStringList{"next"});
    EXPECT_EQ(list->selectedIndex(), 4);
    delegate.calls.clear();
    // Unlike the plain list, this one reports both keys, with the selected row and without a new
    // selection.
    press(table(), Qt::Key_Return);
    press(table(), Qt::Key_Enter);
    EXPECT_EQ(delegate.calls, (QStringList{"enter 4", "enter 4"}));

    // With nothing selected Return is still reported, with row -1. A delegate of this list has to
    // expect that index.
    list->deselectAll();
    delegate.calls.clear();
    press(table(), Qt::Key_Return);
    EXPECT_EQ(delegate.calls, QStringList{"enter -1"});

    // A list whose first row is a format.
    auto content = std::make_shared<FormatsContentController>();
    // Here row 0 is a format, so it is both the first row and the first one that can be selected.
    // It must not be skipped as a header would be, and Up from row 1 must reach it without an edge
    // call.
    content->contentRows = {listFormatOf(FormatType::latex, "a"), listFormatOf(FormatType::latex, "b"), QStringLiteral("S"),
                            listFormatOf(FormatType::svg, "<svg/>")};
    show(content);
    list->selectFirstRow();
    EXPECT_EQ(list->selectedIndex(), 0);
    list->selectCellAt(1, true);
    delegate.calls.clear();
    press(table(), Qt::Key_Up);
    EXPECT_EQ(delegate.calls, QStringList{"select 0 user"});
}

TEST_F(DataFormatsTest, UserInitiatedFlagCopyButtonAndDoubleClicks)
{
    show(fiveRows());
    // The flag passed in reaches the delegate unchanged: false is recorded as "code". A mouse
    // click on a row is recorded as "user".
    list->selectCellAt(2, false);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select 2 code"));
    QTest::mouseClick(table()->rowView(4), Qt::LeftButton);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select 4 user"));

    auto *latex = cellAt<ActionableFormatCell>(1);
    ASSERT_NE(latex, nullptr);
    // Row 4 is selected at this point. Copy on row 1 selects that row as the user's choice, and
    // the badge moves there from row 4.
    QTest::mouseClick(latex->copyButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select 1 user"));
    EXPECT_FALSE(latex->copiedLabel()->isHidden());
    EXPECT_TRUE(cellAt<ActionableFormatCell>(4)->copiedLabel()->isHidden());

    delegate.calls.clear();
    // Row 1 is selected now, and its Edit and Find Similar buttons report only themselves. The
    // double click further down adds its own line to the selection the single click had already
    // made.
    QTest::mouseClick(latex->editButton(), Qt::LeftButton);
    QTest::mouseClick(latex->findSimilarButton(), Qt::LeftButton);
    QTest::mouseClick(table()->rowView(2), Qt::LeftButton);
    QTest::mouseDClick(table()->rowView(2), Qt::LeftButton);
    // Below the last row: nothing.
    QTest::mouseDClick(table()->widget(), Qt::LeftButton, {}, QPoint(10, table()->widget()->height() - 2));
    EXPECT_EQ(delegate.calls, (QStringList{"edit 1", "similar 1", "select 2 user", "double 2"}));
}

namespace {

// Only posts the notice and leaves the real clipboard alone, so what follows tests the list's
// answer to the notice and not the detection of a foreign copy.
void copyElsewhere()
{
    NotificationCenter::defaultCenter().post(Pasteboard::didChangeElsewhereNotification);
}

} // namespace

// COPIED says what the clipboard holds: a copy made elsewhere takes the
// mark off (copying nothing), the keyboard goes on from the row it was on,
// and a click on the row or its Copy button, also on the selected row,
// copies again.
TEST_F(DataFormatsTest, ACopyElsewhereTakesTheMarkOffAndAChoiceCopiesAgain)
{
    show(fiveRows());
    // Looks the cell up anew on every call, so it stays right after localize() in the loop below.
    // It is meant for the format rows 1, 2 and 4: a header row would give a null cell.
    const auto marked = [this](int row) { return !cellAt<ActionableFormatCell>(row)->copiedLabel()->isHidden(); };
    QTest::mouseClick(table()->rowView(2), Qt::LeftButton);
    ASSERT_EQ(delegate.calls, QStringList{"select 2 user"});
    ASSERT_TRUE(marked(2));

    // One way of choosing a row after the mark was taken off: what is done, the calls it must
    // report and the row that must carry the mark afterwards.
    struct Choice {
        const char *name;
        std::function<void()> act;
        QStringList calls;
        int marked;
    };
    // The order matters, since a step starts from the row the step before left selected. The first
    // three stay on row 2, Down goes from 2 to 4 over the header, and Up comes back from 4 to 2.
    const QList<Choice> choices{
        {"a click on the row", [&] { QTest::mouseClick(table()->rowView(2), Qt::LeftButton); }, {"select 2 user"}, 2},
        {"its Copy button",
         [&] { QTest::mouseClick(cellAt<ActionableFormatCell>(2)->copyButton(), Qt::LeftButton); },
         {"select 2 user"}, 2},
        // Copy TSV: the tab that asks copies it.
        {"a selection the person asked for", [&] { list->selectCellAt(2, true); }, {}, 2},
        {"Down from the row", [&] { press(table(), Qt::Key_Down); }, {"select 4 user"}, 4},
        {"Up from the row", [&] { press(table(), Qt::Key_Up); }, {"select 2 user"}, 2},
    };
    for (const Choice &choice : choices) {
        SCOPED_TRACE(choice.name);
        delegate.calls.clear();
        copyElsewhere();
        EXPECT_TRUE(delegate.calls.isEmpty()) << "taking the mark off copies nothing";
        // The rows that hold formats. Checking all of them also catches a mark that moved to
        // another row instead of going away.
        for (int row : {1, 2, 4})
            EXPECT_FALSE(marked(row)) << row;
        // A reload (an export's state, the language) keeps it off, and the
        // program's own choice of the row puts nothing back.
        list->localize();
        // Choosing the selected row again with the flag false must not count as a copy, so the
        // mark stays off. The same call with true is one of the choices above and does bring it
        // back.
        list->selectCellAt(list->selectedIndex(), false);
        EXPECT_FALSE(marked(list->selectedIndex()));
        // The log is still compared from before localize() and the program's own choice, so these
        // must not have reported anything either.
        choice.act();
        EXPECT_EQ(delegate.calls, choice.calls);
        EXPECT_TRUE(marked(choice.marked));
    }
}

// The same rule for the plain list, which has its own controller and its own way of reloading.
TEST(FormatsViewController, ACopyElsewhereTakesTheMarkOffAndAChoiceCopiesAgain)
{
    FormatsViewController list;
    RecordingFormatsDelegate delegate;
    list.setDelegate(&delegate);
    list.view()->resize(300, 300);
    list.reloadWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    FormatsTableView *table = list.tableView();
    // Follows the cast without a check, so it holds only while the list is loaded with editable
    // cells, as in both reloads of this test.
    const auto marked = [table](int row) {
        return !qobject_cast<EditableFormatTableCellView *>(table->viewAtRow(row))->copiedLabel()->isHidden();
    };
    list.selectCellAt(1);
    ASSERT_TRUE(marked(1));

    delegate.calls.clear();
    NotificationCenter::defaultCenter().post(Pasteboard::didChangeElsewhereNotification);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_FALSE(marked(1));
    // The same texts again: new content of the same kind must not bring the mark back by itself.
    list.reloadWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    EXPECT_FALSE(marked(1));
    // Row 1 was the chosen row before, and the click still reports it, because its mark was off.
    QTest::mouseClick(table->rowView(1), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{"select 1 user"});
    EXPECT_TRUE(marked(1));

    delegate.calls.clear();
    NotificationCenter::defaultCenter().post(Pasteboard::didChangeElsewhereNotification);
    // The mark is off again but the position is kept: Down goes from row 1 to row 2 and does not
    // start over at row 0.
    press(table, Qt::Key_Down);
    EXPECT_EQ(delegate.calls, QStringList{"select 2 user"}) << "Down goes on from the row it was on";
    EXPECT_TRUE(marked(2));
}

// Tab goes from the list into the selected row's buttons (Copy, Edit, Find
// Similar), each wearing the focus ring, and on to the control after the
// list; Shift+Tab comes back the same way. Keys go through the window as the
// desktop delivers them; Space presses the focused button.
TEST_F(DataFormatsTest, TabReachesTheSelectedRowsButtonsAndSpacePressesThem)
{
    // The list stands between two buttons, so that the focus has a known place to come from and
    // another to go to.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new FocusRingButton(QStringLiteral("before"), &window);
    layout->addWidget(before);
    layout->addWidget(list->view());
    auto *after = new FocusRingButton(QStringLiteral("after"), &window);
    layout->addWidget(after);
    show(fiveRows());
    window.resize(460, 500);
    window.show();
    window.activateWindow();
    // Focus and key delivery depend on the active window, so nothing below would mean anything
    // before this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(unnamedControls(&window), QStringList()) << "the rows' buttons are named as their tooltips";
    list->selectCellAt(1, true);
    auto *latex = cellAt<ActionableFormatCell>(1);
    ASSERT_NE(latex, nullptr);
    before->setFocus(Qt::OtherFocusReason);
    // Fetched after show(), since a top-level widget has a native window handle only once its
    // window has been created.
    QWindow *handle = window.windowHandle();
    // Sends one Tab, or Shift+Tab, and returns the widget that has the focus afterwards, so that
    // one expectation covers one step.
    const auto tab = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(handle, Qt::Key_Tab, modifiers);
        return QApplication::focusWidget();
    };
    EXPECT_EQ(tab(), table());
    // In the order Tab must visit them. The same list is walked backwards for Shift+Tab.
    const QList<QWidget *> buttons{latex->copyButton(), latex->editButton(), latex->findSimilarButton()};
    // The ring shows on the button's white face, inside the row's blue.
    const auto ringOnFace = [&](QWidget *button) {
        // Reads the ring from a rendered picture of the cell, because a focus flag alone would not
        // show that the ring can be seen. The area is drawn in by 2 pixels on each side to leave
        // out the button's edge.
        const QImage cell = latex->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect face = areaIn(latex, button).adjusted(2, 2, -2, -2);
        return pixelsNear(cell, face, ColorPalette::vantrelMain(), 40);
    };
    // The focus is on the table here. This zero makes the counts above 40 in the loop meaningful:
    // the colour comes with the focus and is not part of the button.
    EXPECT_EQ(ringOnFace(latex->copyButton()), 0) << "no ring before the keyboard is there";
    for (QWidget *button : buttons) {
        EXPECT_EQ(tab(), button) << button->objectName().toStdString();
        EXPECT_TRUE(showsFocusRing(*button));
        EXPECT_GT(ringOnFace(button), 40) << button->objectName().toStdString();
    }
    EXPECT_EQ(tab(), after) << "the other rows' buttons are not stops";
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        EXPECT_EQ(tab(Qt::ShiftModifier), *it);
    EXPECT_EQ(tab(Qt::ShiftModifier), table());

    // Into the row again: Space presses Copy, then Find Similar.
    tab();
    // Counts the clicks of the button itself, apart from what the list makes of them, which the
    // delegate's log shows.
    QSignalSpy copies(static_cast<QAbstractButton *>(latex->copyButton()), &QAbstractButton::clicked);
    delegate.calls.clear();
    QTest::keyClick(handle, Qt::Key_Space);
    EXPECT_EQ(copies.size(), 1);
    // Two steps, from Copy over Edit to Find Similar.
    tab();
    tab();
    QTest::keyClick(handle, Qt::Key_Space);
    // Copy copied the selected row again (its choice raised), then Find Similar.
    EXPECT_EQ(delegate.calls, (QStringList{"select 1 user", "similar 1"}));
    EXPECT_EQ(QApplication::focusWidget(), latex->findSimilarButton());

    // Another row selected (a MathML row offers only Copy): its button is
    // the stop now, and the keyboard left the row it was in for the list.
    list->selectCellAt(4, true);
    EXPECT_EQ(QApplication::focusWidget(), table());
    EXPECT_EQ(tab(), cellAt<ActionableFormatCell>(4)->copyButton());
    EXPECT_EQ(tab(), after);
}

TEST_F(DataFormatsTest, ExportStateGreysTheRowsOfTheCurrentItem)
{
    // The item itself carries only TSV and CSV. The XLSX and DOCX rows come from configure().
    // Headers are on the even rows: 1 is XLSX, 3 DOCX, 5 CSV and 7 TSV.
    const Trov table1 = tableItem();
    show(dataContent(table1));
    // XLSX, DOCX, CSV and TSV under their headers.
    ASSERT_EQ(table()->numberOfRows(), 8);
    EXPECT_EQ(cellAt<DataFormatHeaderTableCellView>(0)->helpDescription(), DataFormatsViewController::kXlsxHelp);
    EXPECT_EQ(cellAt<DataFormatHeaderTableCellView>(2)->helpDescription(), DataFormatsViewController::kDocxHelp);
    EXPECT_EQ(cellAt<DataFormatHeaderTableCellView>(4)->helpDescription(), DataFormatsViewController::kCsvHelp);
    EXPECT_FALSE(cellAt<DataFormatHeaderTableCellView>(4)->helpButton()->isHidden());
    // The TSV header has no help text at all, which is an empty optional and not an empty string.
    EXPECT_FALSE(cellAt<DataFormatHeaderTableCellView>(6)->helpDescription().has_value());
    EXPECT_EQ(cellAt<ExportableFormatCell>(3)->label()->text(), QStringLiteral("Open DOCX"));
    EXPECT_EQ(cellAt<ExportableFormatCell>(5)->label()->text(), QStringLiteral("Export to .csv file"));

    // The sets are filled before the list knows its item. The count of zero shows that neither
    // show() nor this made the list ask.
    coordinator->exportingDocx.insert(table1.id);
    coordinator->exportingXlsx.insert(table1.id);
    EXPECT_EQ(coordinator->queries, 0) << "no item, no question";
    // Setting the id makes the list ask the coordinator and grey the rows at once, without a
    // notification.
    list->setCurrentTrovID(table1.id);
    EXPECT_TRUE(cellAt<ExportableFormatCell>(1)->isDisabledByExport());
    EXPECT_TRUE(cellAt<ExportableFormatCell>(3)->isDisabledByExport());
    EXPECT_FALSE(cellAt<ExportableFormatCell>(5)->isDisabledByExport()) << "CSV is never greyed";

    // The address of the cell stands for the reload: a reload builds new cells, so the same
    // pointer means that none took place.
    QWidget *before = table()->viewAtRow(3);
    list->setCurrentTrovID(table1.id);
    EXPECT_EQ(table()->viewAtRow(3), before) << "the same id does not reload";

    // The coordinator already answers no from here on, but the row stays grey until a notice for
    // this item arrives. That is how the next two checks can tell an ignored notice from an
    // accepted one.
    coordinator->exportingDocx.clear();
    NotificationCenter::defaultCenter().post(TrovExportCoordinator::didFinishExportDocxOperationNotificationName, {},
                                             {{QStringLiteral("trovID"), QStringLiteral("other")}});
    EXPECT_TRUE(cellAt<ExportableFormatCell>(3)->isDisabledByExport()) << "another item's export changes nothing";
    // An id that is not a string must be ignored like a foreign one.
    NotificationCenter::defaultCenter().post(TrovExportCoordinator::didFinishExportDocxOperationNotificationName, {},
                                             {{QStringLiteral("trovID"), 7}});
    EXPECT_TRUE(cellAt<ExportableFormatCell>(3)->isDisabledByExport());
    NotificationCenter::defaultCenter().post(TrovExportCoordinator::didFinishExportDocxOperationNotificationName, {},
                                             {{QStringLiteral("trovID"), table1.id}});
    EXPECT_FALSE(cellAt<ExportableFormatCell>(3)->isDisabledByExport());
    // Its id is still in the XLSX set, so the end of the DOCX export must not free this row.
    EXPECT_TRUE(cellAt<ExportableFormatCell>(1)->isDisabledByExport());

    // A greyed row is still selected, double-clicked and entered.
    delegate.calls.clear();
    QTest::mouseClick(table()->rowView(1), Qt::LeftButton);
    QTest::mouseDClick(table()->rowView(1), Qt::LeftButton);
    press(table(), Qt::Key_Return);
    EXPECT_EQ(delegate.calls, (QStringList{"select 1 user", "double 1", "enter 1"}));

    // A language change reloads the rows.
    before = table()->viewAtRow(3);
    NotificationCenter::defaultCenter().post(VantrelLocalization::didChangeLanguageNotificationName);
    EXPECT_NE(table()->viewAtRow(3), before);
}

TEST_F(DataFormatsTest, TheFixtureItemsRowsKeysCopiesAndHandOffs)
{
    const Trov formula = formulaItem();
    // The row actions and the list share this one content object, so a row index from the list
    // means the same row to the actions.
    auto content = formulaContent(formula);
    DataFormatRowActions actions(content, coordinator);
    actions.setTrov(formula);
    RecordingRowOutput output;
    actions.setOutput(&output);
    RecordingActionsDelegate handOffs(actions);
    // Takes the place of the fixture's delegate: reports are still recorded, and are also passed
    // on to the real row actions.
    list->setDelegate(&handOffs);
    show(content);
    list->setCurrentTrovID(formula.id);

    // Rows under their headers.
    QStringList rows;
    for (int row = 0; row < table()->numberOfRows(); ++row) {
        if (auto *header = cellAt<DataFormatHeaderTableCellView>(row))
            rows << QStringLiteral("# ") + header->label()->text();
        else if (auto *cell = dynamic_cast<FormatCellProtocol *>(table()->viewAtRow(row)))
            rows << cell->label()->text();
    }
    // The item also has a LaTeX data format, yet LaTeX appears once, under the first header. The
    // rows used below are 1 LaTeX, 2 text, 4 DOCX, 6 MathML and 8 AsciiMath.
    EXPECT_EQ(rows, (QStringList{
                        "# LaTeX", "x^{2}+y", "\\(x^{2}+y\\)",
                        "# " + TrovOutputFormatV2(FormatType::docxMSWord).listTitle(), "Open DOCX",
                        "# " + TrovOutputFormatV2(FormatType::mathML).listTitle(),
                        "<math><msup><mi>x</mi><mn>2</mn></msup></math>",
                        "# " + TrovOutputFormatV2(FormatType::asciiMath).listTitle(), "x^2+y",
                    }));

    // Moved through with the keys; each copyable row is copied on selection.
    list->selectFirstRow();
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("x^{2}+y"));
    press(table(), Qt::Key_Down);
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("\\(x^{2}+y\\)"));
    press(table(), Qt::Key_Down);
    EXPECT_EQ(list->selectedIndex(), 4) << "the header is stepped over";
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("\\(x^{2}+y\\)")) << "DOCX is exported, not copied";
    press(table(), Qt::Key_Return);
    // Has to stop the test when it fails, since the next lines index into the list.
    ASSERT_EQ(coordinator->requests.size(), 1);
    EXPECT_EQ(coordinator->requests[0].format.type, FormatType::docxMSWord);
    EXPECT_EQ(coordinator->requests[0].trovId, formula.id);
    press(table(), Qt::Key_Down);
    // Read from Qt's clipboard and not through Pasteboard, to show that the copy reaches the
    // application's clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<math><msup><mi>x</mi><mn>2</mn></msup></math>"));
    press(table(), Qt::Key_Down);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("x^2+y"));
    EXPECT_FALSE(cellAt<ActionableFormatCell>(8)->copiedLabel()->isHidden()) << "the badge marks the copied row";
    press(table(), Qt::Key_Return);
    EXPECT_EQ(coordinator->requests.size(), 1) << "a copyable row is not exported";

    // Edit and find similar on the LaTeX row.
    QTest::mouseClick(cellAt<ActionableFormatCell>(1)->editButton(), Qt::LeftButton);
    QTest::mouseClick(cellAt<ActionableFormatCell>(1)->findSimilarButton(), Qt::LeftButton);
    // The 0 is the type of the row's format, latex, as the recorder prints it. Row 8 is still
    // selected, so the buttons act on their own row and not on the selected one.
    EXPECT_EQ(output.calls, (QStringList{QStringLiteral("editor 0 formula-1"), QStringLiteral("search x^{2}+y")}));

    // The table: CSV exported on a double click, TSV copied on a click.
    const Trov table1 = tableItem();
    auto tableContent = dataContent(table1);
    // Gets no output object, since neither the editor nor the search is used here. The coordinator
    // is the same as before, so its requests go on counting from 1.
    DataFormatRowActions tableActions(tableContent, coordinator);
    tableActions.setTrov(table1);
    RecordingActionsDelegate tableHandOffs(tableActions);
    list->setDelegate(&tableHandOffs);
    show(tableContent);
    list->setCurrentTrovID(table1.id);
    // The click only selects. One new request after both actions shows that the double click alone
    // exports.
    QTest::mouseClick(table()->rowView(5), Qt::LeftButton);
    QTest::mouseDClick(table()->rowView(5), Qt::LeftButton);
    ASSERT_EQ(coordinator->requests.size(), 2);
    EXPECT_EQ(coordinator->requests[1].format.type, FormatType::csv);
    EXPECT_EQ(coordinator->requests[1].format.data, QStringLiteral("a,b\n1,2"));
    QTest::mouseClick(table()->rowView(7), Qt::LeftButton);
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("a\tb\n1\t2"));
    // Two steps up from TSV, 7 to 5 to 3, each over a header.
    press(table(), Qt::Key_Up);
    press(table(), Qt::Key_Up);
    EXPECT_EQ(list->selectedIndex(), 3);
    press(table(), Qt::Key_Enter);
    EXPECT_EQ(coordinator->requests.size(), 3);
    EXPECT_EQ(coordinator->requests[2].format.type, FormatType::docxMSWord);
}

TEST_F(DataFormatsTest, TheHeaderHelpOpensInAPopoverWithTheHelpText)
{
    const Trov table1 = tableItem();
    show(dataContent(table1));
    // The popover needs a window on the screen to open from, so this test shows the view, which
    // most row tests do without.
    list->view()->show();
    ASSERT_TRUE(test::waitUntil([&] { return list->view()->isVisible(); }));
    auto *header = cellAt<DataFormatHeaderTableCellView>(4);
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header->helpButton(), Qt::LeftButton);
    ASSERT_NE(header->helpPopover(), nullptr);
    EXPECT_TRUE(header->helpPopover()->isShown());
    EXPECT_EQ(header->helpPopover()->edge(), Popover::Edge::right);
    EXPECT_EQ(header->helpController()->messageLabel()->text(), DataFormatsViewController::kCsvHelp);
    // The popover object stays after closing and is only no longer shown, so it can still be
    // asked.
    header->closeHelp();
    EXPECT_FALSE(header->helpPopover()->isShown());

    // Without a shown window nothing opens.
    DataFormatHeaderTableCellView loose;
    loose.setHelpDescription(QStringLiteral("x"));
    // Called directly, since this cell is in no window. The help text is set, so only the missing
    // window can be what keeps the popover from being made.
    loose.onHelp();
    EXPECT_EQ(loose.helpPopover(), nullptr);
    list->view()->hide();
}

TEST(RenderingScenes, TheListsAndTheWebViewAreScenesOfTheirStoryboards)
{
    // Has to run before the storyboards are looked up, as it registers the scenes that are then
    // asked for by name.
    rendering::registerScenes();
    Storyboard *resultSupport = Storyboard::named(QStringLiteral("ResultSupport"));
    ASSERT_NE(resultSupport, nullptr);
    EXPECT_NE(resultSupport->instantiateAs<WebViewController>(QStringLiteral("WebViewController")), nullptr);
    EXPECT_NE(resultSupport->instantiateAs<DataFormatsViewController>(QStringLiteral("DataFormatsViewController")),
              nullptr);
    EXPECT_NE(resultSupport->instantiateAs<FormatsViewController>(QStringLiteral("FormatsViewController")), nullptr);
    Storyboard *supplementary = Storyboard::named(QStringLiteral("Supplementary"));
    ASSERT_NE(supplementary, nullptr);
    // The scene name differs from the class: this help scene is created as the general
    // HelpMessageViewController.
    EXPECT_NE(supplementary->instantiateAs<HelpMessageViewController>(QStringLiteral("DocxHeaderHelpViewController")),
              nullptr);
}

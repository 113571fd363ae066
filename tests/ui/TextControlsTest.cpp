/*
 * Drives the text controls as a user would, with simulated key presses and forced repaints, and
 * reads back their state. A counting delegate records what the reactable field reports, and its
 * counters run on through the whole test, so each expected number includes the earlier steps. The
 * search field's cell is tested alone for its geometry, then inside a live field for its image.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/QtPrinters.h"
#include "ui/SearchField.h"
#include "ui/TextFields.h"

using namespace vtt;

namespace {

class FieldDelegate : public TextFieldDelegate {
public:
    bool handleBackspace = false;
    int changes = 0;
    int commands = 0;
    void controlTextDidChange(QLineEdit *) override { ++changes; }
    // Counts the command before deciding, so refused commands are counted too. Returning true
    // claims the command, and the field then leaves its text alone.
    bool doCommand(QLineEdit *, TextCommand command) override
    {
        ++commands;
        return command == TextCommand::deleteBackward && handleBackspace;
    }
};

} // namespace

TEST(InputReactableTextFieldTest, BackspaceEmptiesAOneCharacterFieldAndDeleteBackwardEmptiesAnyField)
{
    InputReactableTextField field;
    FieldDelegate delegate;
    field.setDelegate(&delegate);
    field.setText(QStringLiteral("7"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(delegate.commands, 1); // offered to the delegate first
    EXPECT_EQ(delegate.changes, 1);  // a user edit

    // A delegate that handles the command keeps the field as it is.
    delegate.handleBackspace = true;
    // Setting text from code is not reported as a change: the count is still 1 after this call and
    // the claimed Backspace.
    field.setText(QStringLiteral("7"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("7"));
    EXPECT_EQ(delegate.changes, 1);

    // One Backspace empties a field holding several characters, as one user edit.
    delegate.handleBackspace = false;
    field.setText(QStringLiteral("1234"));
    // With the cursor in the middle, an ordinary Backspace would leave "134"; the empty result
    // shows that the whole text goes.
    field.setCursorPosition(2);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(delegate.changes, 2);

    // One deleteBackward empties the field, however much it held.
    field.setText(QStringLiteral("1234"));
    field.setCursorPosition(2);
    field.deleteBackward();
    EXPECT_TRUE(field.text().isEmpty());
}

TEST(ColoredSearchFieldCellTest, RectanglesFollowTheBounds)
{
    ColoredSearchFieldCell cell;
    EXPECT_EQ(cell.searchButtonRectForBounds(QRectF(0, 0, 300, 22)), QRectF(2, 3, 18, 18));
    EXPECT_EQ(cell.searchButtonRectForBounds(QRectF(40, 40, 300, 22)), QRectF(2, 3, 18, 18)); // origin not added
    // In a 300 by 22 field this leaves 300 - 22 - 255 = 23 on the right and 22 - 2 - 19 = 1 below,
    // the same insets the live field has as text margins.
    EXPECT_EQ(cell.searchTextRectForBounds(QRectF(0, 0, 300, 22)), QRectF(22, 2, 255, 19));
    EXPECT_EQ(cell.searchButtonImageName(), QStringLiteral("search_field_empty"));
    EXPECT_FALSE(cell.searchButtonImage().isNull());
}

TEST(ColoredSearchFieldCellTest, MagnifierFollowsTheTextAtEveryRedraw)
{
    // The image name is read only after grab(), which paints the widget at once, so each check
    // sees the name chosen for the current text without waiting for the event loop.
    SearchField field;
    field.resize(300, 22);
    field.show();
    EXPECT_EQ(field.textMargins(), QMargins(22, 2, 23, 1));
    (void)field.grab();
    EXPECT_EQ(field.cell().searchButtonImageName(), QStringLiteral("search_field_empty"));
    field.setText(QStringLiteral("integral"));
    (void)field.grab();
    EXPECT_EQ(field.cell().searchButtonImageName(), QStringLiteral("search_field_filled"));
    field.clear();
    (void)field.grab();
    EXPECT_EQ(field.cell().searchButtonImageName(), QStringLiteral("search_field_empty"));
}

// The cells of the format lists: selection looks, hover, button flags and
// presses, and the row view that pushes the selection into its cell.
#include <QFontInfo>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "platform/Images.h"
#include "rendering/DataFormatHeaderTableCellView.h"
#include "rendering/FormatCells.h"
#include "rendering/FormatListCells.h"
#include "ui/CustomTableRow.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

using namespace vtt;
namespace C = FormatCellColors;

namespace {

// Drives the format cells without showing them: setters, hover calls and simulated clicks go in,
// and colours, hidden flags and icon names are read back. Hovering is simulated by looking up one
// of the cell's tracking areas by name and passing it to mouseEntered and mouseExited, so no real
// pointer is involved. The delegate notes button presses in the order they arrive. Later tests put
// cells into row views to see the selection handed down, and then check that the button images and
// the label font really load.
class RecordingCellDelegate : public QObject, public ActionableFormatTableCellViewDelegate {
public:
    QStringList calls;
    void didClickEdit(QWidget *) override { calls << QStringLiteral("edit"); }
    void didClickCopy(QWidget *) override { calls << QStringLiteral("copy"); }
    void didClickFindSimilar(QWidget *) override { calls << QStringLiteral("similar"); }
};

// Returns the first area with that name, or null. Callers assert on the result, because the cell
// ignores a null area and a misspelt name would otherwise surface only as a wrong colour or icon.
const TrackingArea *area(const QList<TrackingArea *> &areas, const QString &name)
{
    for (const TrackingArea *a : areas)
        if (areaName(a) == name)
            return a;
    return nullptr;
}

} // namespace

TEST(ActionableFormatCell, SelectionShowsTheBadgeAndDeselectionRestoresTheLook)
{
    ActionableFormatCell cell;
    cell.resize(400, 32);
    // The cell is not on screen, so isVisible() would be false for all its parts. isHidden() reads
    // the part's own flag and works without a window.
    EXPECT_TRUE(cell.copiedLabel()->isHidden()) << "no badge before anything is selected";
    EXPECT_FALSE(cell.labelTrailingToCopiedContainer());

    cell.setIsSelected(true);
    EXPECT_FALSE(cell.copiedLabel()->isHidden());
    EXPECT_FALSE(cell.copiedContainer()->isHidden());
    EXPECT_EQ(cell.copiedLabel()->text(), QStringLiteral("COPIED"));
    EXPECT_EQ(textColor(cell.label()), C::lightText());
    EXPECT_EQ(cell.mainContainerView()->backgroundColor(), C::selectionFill());
    EXPECT_EQ(cell.copiedLabelBackgroundView()->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(cell.labelTrailingToCopiedContainer());

    // The same cell is used again, so each value has to be put back by the deselection and cannot
    // pass merely because it is the initial one.
    cell.setIsSelected(false);
    EXPECT_TRUE(cell.copiedLabel()->isHidden());
    EXPECT_EQ(textColor(cell.label()), C::darkText());
    EXPECT_EQ(cell.mainContainerView()->backgroundColor(), QColor(Qt::white));
    // Only the alpha is compared, as a fully transparent colour looks the same whatever its other
    // channels hold.
    EXPECT_EQ(cell.copiedLabelBackgroundView()->backgroundColor().alpha(), 0);
    EXPECT_FALSE(cell.labelTrailingToCopiedContainer());
    EXPECT_EQ(cell.copyButton()->toolTip(), QStringLiteral("Copy"));
    EXPECT_EQ(cell.editButton()->toolTip(), QStringLiteral("Edit Trov"));
    EXPECT_EQ(cell.findSimilarButton()->toolTip(), QStringLiteral("Find Similar"));
}

TEST(ActionableFormatCell, HoverOverTheLabelAndTheButtons)
{
    struct Case {
        bool selected;
        QColor hovered;
        QColor left;
    };
    // An unselected label changes on entry and returns to dark on exit. A selected one stays light
    // throughout, since the hover colour must not replace it on the selection fill.
    for (const Case &c : {Case{false, C::hoverText(), C::darkText()}, Case{true, C::lightText(), C::lightText()}}) {
        ActionableFormatCell cell;
        cell.setIsSelected(c.selected);
        const TrackingArea *label = area(cell.trackingAreas(), QStringLiteral("Label"));
        ASSERT_NE(label, nullptr);
        cell.mouseEntered(label);
        EXPECT_EQ(textColor(cell.label()), c.hovered) << c.selected;
        cell.mouseExited(label);
        EXPECT_EQ(textColor(cell.label()), c.left) << c.selected;
    }

    ActionableFormatCell cell;
    RecordingCellDelegate delegate;
    cell.setDelegate(&delegate);
    const struct {
        const char *area;
        QToolButton *button;
        const char *normal;
        const char *hover;
    } buttons[] = {
        {"CopyButton", cell.copyButton(), "copy_clipboard", "copy_clipboard_hovered"},
        {"EditButton", cell.editButton(), "icon_nav_editor", "icon_nav_editor_hovered"},
        {"SearchButton", cell.findSimilarButton(), "search_normal", "search_hovered"},
    };
    for (const auto &b : buttons) {
        const TrackingArea *a = area(cell.trackingAreas(), QString::fromLatin1(b.area));
        ASSERT_NE(a, nullptr) << b.area;
        // Ties the area to its button, so that a correct name on the wrong widget is caught too.
        EXPECT_EQ(a->watched(), b.button);
        cell.mouseEntered(a);
        EXPECT_EQ(buttonImageName(b.button), QString::fromLatin1(b.hover));
        cell.mouseExited(a);
        EXPECT_EQ(buttonImageName(b.button), QString::fromLatin1(b.normal));
    }
    // A press on edit or find-similar resets its icon although the pointer
    // is still over it; the copy icon keeps its hover state.
    for (const auto &b : buttons) {
        // No exit follows the entry, so each button is clicked while its hover icon is showing.
        // That is what makes the three icon checks below tell a reset from an untouched icon.
        cell.mouseEntered(area(cell.trackingAreas(), QString::fromLatin1(b.area)));
        QTest::mouseClick(b.button, Qt::LeftButton);
    }
    EXPECT_EQ(buttonImageName(cell.copyButton()), QStringLiteral("copy_clipboard_hovered"));
    EXPECT_EQ(buttonImageName(cell.editButton()), QStringLiteral("icon_nav_editor"));
    EXPECT_EQ(buttonImageName(cell.findSimilarButton()), QStringLiteral("search_normal"));
    // The order is that of the loop, and comparing the whole list also shows that each press was
    // reported exactly once.
    EXPECT_EQ(delegate.calls, (QStringList{"copy", "edit", "similar"}));

    // Areas without a usable name are ignored.
    TrackingArea unnamed(cell.label(), QVariantMap{{QStringLiteral("areaName"), 3}}, {}, {});
    // This area watches the label itself. A cell that went by the widget instead of the name would
    // turn the text to the hover colour and fail the check below.
    cell.mouseEntered(&unnamed);
    cell.mouseEntered(nullptr);
    EXPECT_EQ(textColor(cell.label()), C::darkText());
}

TEST(ActionableFormatCell, ButtonFlagsShowAndHideTheirButtons)
{
    ActionableFormatCell cell;
    using Setter = void (ActionableFormatCell::*)(bool);
    // Pairs each setter with the one button it governs, so a new flag needs only another row here.
    const QList<std::pair<Setter, QToolButton *>> flags{
        {&ActionableFormatCell::setIsCopiable, cell.copyButton()},
        {&ActionableFormatCell::setIsEditable, cell.editButton()},
        {&ActionableFormatCell::setIsSearchable, cell.findSimilarButton()},
    };
    for (const auto &[setter, button] : flags) {
        (cell.*setter)(false);
        // Hiding comes first and showing second, so both directions are checked whatever state the
        // button starts in.
        EXPECT_TRUE(button->isHidden());
        (cell.*setter)(true);
        EXPECT_FALSE(button->isHidden());
    }
    // Without a delegate a press changes only the icon.
    QTest::mouseClick(cell.editButton(), Qt::LeftButton);
    EXPECT_EQ(buttonImageName(cell.editButton()), QStringLiteral("icon_nav_editor"));
}

TEST(ExportableFormatCell, TextColourFollowsExportSelectionAndHover)
{
    struct Case {
        bool selected, disabled, hovered;
        QColor text;
        QColor fill;
    };
    // For the text, disabled wins over selected and selected over hovered. The fill follows the
    // selection alone: selected and disabled gives disabled text on the selection fill, while
    // disabled and hovered gives disabled text on white.
    const QList<Case> cases{
        {true, true, false, C::disabledText(), C::selectionFill()},
        {false, false, true, C::hoverText(), Qt::white},
        {false, false, false, C::darkText(), Qt::white},
        {true, false, true, C::lightText(), C::selectionFill()},
        {false, true, true, C::disabledText(), Qt::white},
    };
    for (const Case &c : cases) {
        ExportableFormatCell cell;
        EXPECT_EQ(cell.format().type, FormatType::docxMSWord);
        EXPECT_FALSE(cell.isCopiable() || cell.isEditable() || cell.isSearchable());
        // Hover is applied first and the other states after it, so the colour has to come from all
        // three together and not from the last event. value(0) gives null for an empty list, in
        // which case the hover row would fail on its colour.
        if (c.hovered)
            cell.mouseEntered(cell.trackingAreas().value(0));
        cell.setIsSelected(c.selected);
        cell.setIsDisabledByExport(c.disabled);
        EXPECT_EQ(textColor(cell.label()), c.text) << c.selected << c.disabled << c.hovered;
        EXPECT_EQ(cell.mainContainerView()->backgroundColor(), c.fill) << c.selected << c.disabled << c.hovered;
        // Runs for the cells that were not entered as well, so an exit without an entry must be
        // harmless.
        cell.mouseExited(cell.trackingAreas().value(0));
        EXPECT_FALSE(cell.isHovered());
    }
}

TEST(FormatListCells, FreshSelectedAndHoveredLooks)
{
    const QColor accent(0, 147, 255);
    SimpleFormatTableCellView simple;
    EditableFormatTableCellView editable;
    // The editable cell goes through the same checks by its base type. The cast is needed because
    // a braced list in a range loop must hold a single type.
    for (SimpleFormatTableCellView *cell : {&simple, static_cast<SimpleFormatTableCellView *>(&editable)}) {
        EXPECT_EQ(textColor(cell->label()), QColor(15, 15, 15));
        EXPECT_EQ(cell->backgroundColor(), QColor(Qt::white));
        EXPECT_TRUE(cell->copiedLabel()->isHidden());
        EXPECT_EQ(cell->copiedLabel()->text(), QStringLiteral("COPIED"));

        cell->mouseEntered();
        EXPECT_EQ(textColor(cell->label()), accent);
        cell->mouseExited();
        EXPECT_EQ(textColor(cell->label()), QColor(15, 15, 15));

        // The selection is a plain field here, so updateSelectionAppearance has to be called after
        // each change for the look to follow.
        cell->isSelected = true;
        cell->updateSelectionAppearance();
        EXPECT_FALSE(cell->copiedLabel()->isHidden());
        EXPECT_EQ(cell->backgroundColor(), accent);
        EXPECT_EQ(textColor(cell->label()), QColor(243, 242, 247));
        EXPECT_TRUE(cell->labelTrailingToCopiedContainer());
        cell->mouseEntered();
        EXPECT_EQ(textColor(cell->label()), QColor(243, 242, 247));
        // The hover is ended before deselecting, which leaves the cell in its resting state for
        // the checks after the loop.
        cell->mouseExited();
        cell->isSelected = false;
        cell->updateSelectionAppearance();
        EXPECT_EQ(cell->backgroundColor(), QColor(Qt::white));
    }
    EXPECT_TRUE(editable.editContainer()->isHidden());
    editable.mouseEntered();
    EXPECT_FALSE(editable.editContainer()->isHidden());
    // The pointer over the row is enough for the hover icon. A row that is selected but not
    // hovered shows the plain one, as checked further down.
    EXPECT_EQ(buttonImageName(editable.editButton()), QStringLiteral("edit_icon_hover"));
    EXPECT_EQ(editable.editContainer()->backgroundColor(), QColor(Qt::white));
    editable.mouseExited();
    EXPECT_TRUE(editable.editContainer()->isHidden());

    editable.isSelected = true;
    editable.updateSelectionAppearance();
    EXPECT_FALSE(editable.editContainer()->isHidden());
    EXPECT_EQ(buttonImageName(editable.editButton()), QStringLiteral("edit_icon"));
    editable.mouseEntered();
    // On an unselected cell this exit would hide the edit button; the selection has to override
    // that.
    editable.mouseExited();
    EXPECT_FALSE(editable.editContainer()->isHidden()) << "the selected row keeps its edit button";

    // A hovered cell handed out again starts dark.
    editable.isSelected = false;
    editable.updateSelectionAppearance();
    editable.mouseEntered();
    // No mouseExited comes before this call, so the reset must not depend on the pointer having
    // left first.
    editable.prepareForReuse();
    EXPECT_EQ(textColor(editable.label()), QColor(15, 15, 15));

    RecordingCellDelegate delegate;
    QTest::mouseClick(editable.editButton(), Qt::LeftButton); // without a delegate: nothing
    editable.setDelegate(&delegate);
    editable.onEdit();
    // A single entry also shows that the click made before the delegate was set was not kept and
    // reported later.
    EXPECT_EQ(delegate.calls, QStringList{"edit"});
}

TEST(CustomTableRowView, PushesTheSelectionIntoItsCell)
{
    CustomTableRowView plainRow;
    auto *plain = new SimpleFormatTableCellView;
    plainRow.setCellView(plain);
    plainRow.setSelected(true);
    EXPECT_TRUE(plain->isSelected);
    EXPECT_FALSE(plain->copiedLabel()->isHidden());
    // The row paints the selection itself for this kind of cell. The format cell below brings its
    // own fill, so its row stays white.
    EXPECT_EQ(plainRow.backgroundColor(), ColorPalette::vantrelMain());
    plainRow.setSelected(false);
    EXPECT_EQ(plainRow.backgroundColor(), QColor(Qt::white));

    CustomTableRowView formatRow;
    auto *format = new ActionableFormatCell;
    formatRow.setCellView(format);
    formatRow.setSelected(true);
    EXPECT_TRUE(format->isSelected());
    EXPECT_EQ(formatRow.backgroundColor(), QColor(Qt::white)) << "a format cell draws its own fill";

    CustomTableRowView otherRow;
    // A plain label is neither of the known cell kinds. The row must accept it and leave its own
    // background alone.
    otherRow.setCellView(new QLabel(QStringLiteral("x")));
    otherRow.setSelected(true);
    EXPECT_EQ(otherRow.backgroundColor(), QColor(Qt::white));
    CustomTableRowView empty;
    empty.setSelected(true); // no columns: nothing happens

    CustomHeaderTableRow header;
    EXPECT_FALSE(header.drawsSeparator());
    EXPECT_EQ(header.backgroundColor(), QColor(Qt::white));
}

TEST(FormatCellImages, EveryButtonImageOfTheCellsShips)
{
    // The names are plain strings, so a misspelt or unpacked image shows only at run time, as a
    // null image. The help names come from the function the header view offers, and their exact
    // values are pinned below.
    const QStringList names{QStringLiteral("copy_clipboard"),  QStringLiteral("copy_clipboard_hovered"),
                            QStringLiteral("icon_nav_editor"), QStringLiteral("icon_nav_editor_hovered"),
                            QStringLiteral("search_normal"),   QStringLiteral("search_hovered"),
                            QStringLiteral("edit_icon"),       QStringLiteral("edit_icon_hover"),
                            DataFormatHeaderTableCellView::helpImageName(false),
                            DataFormatHeaderTableCellView::helpImageName(true)};
    for (const QString &name : names)
        EXPECT_FALSE(Images::named(name).isNull()) << name.toStdString();
    EXPECT_EQ(DataFormatHeaderTableCellView::helpImageName(false), QStringLiteral("question_mark"));
    EXPECT_EQ(DataFormatHeaderTableCellView::helpImageName(true), QStringLiteral("question_mark_hover"));
}

TEST(FormatCellImages, ButtonsShowTheirImagesAndLabelsUseInconsolata)
{
    // Has to run before the cells are built, so that the font is known when their labels ask for
    // it.
    registerApplicationFonts();
    ActionableFormatCell cell;
    for (QToolButton *button : {cell.copyButton(), cell.editButton(), cell.findSimilarButton()}) {
        EXPECT_FALSE(button->icon().isNull()) << buttonImageName(button).toStdString();
        EXPECT_TRUE(button->text().isEmpty());
    }
    // QFontInfo reports the family actually matched, where font().family() would merely repeat the
    // requested name even if another font had taken its place.
    EXPECT_EQ(QFontInfo(cell.label()->font()).family(), QStringLiteral("Inconsolata"));

    EditableFormatTableCellView editable;
    EXPECT_FALSE(editable.editButton()->icon().isNull());

    DataFormatHeaderTableCellView header;
    EXPECT_FALSE(header.helpButton()->icon().isNull());
    EXPECT_TRUE(header.helpButton()->text().isEmpty()) << "the image replaces any text";
}

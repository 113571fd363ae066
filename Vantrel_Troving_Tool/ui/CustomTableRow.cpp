/*
 * Shows selection by recolouring the row instead of painting a highlight. A selection change or a
 * draw request ends in one refresh, which passes the row's flag to its cell and, for cells that
 * want it, sets the row's background. The header row fixes its look once, at construction.
 */
#include "ui/CustomTableRow.h"

#include "foundation/Color.h"
#include "platform/Appearance.h"

namespace vtt {

CustomTableRowView::CustomTableRowView(const QRect &frame, QWidget *parent) : TableRowView(parent)
{
    if (frame.isValid())
        setGeometry(frame);
    // A dark desktop theme never reaches the format cells.
    Appearance::applyAqua(this);
    setBackgroundColor(Qt::white);
}

void CustomTableRowView::setSelected(bool selected)
{
    // The base call comes first because the refresh reads the new state back through isSelected().
    TableRowView::setSelected(selected);
    updateSelectionAppearance();
}

void CustomTableRowView::setViewAtColumn(int column, QWidget *view)
{
    if (column == 0 && view)
        setCellView(view);
}

void CustomTableRowView::drawSelectionInRect(const QRect &rect, bool tableHighlightsSelection)
{
    (void)rect;
    if (tableHighlightsSelection)
        updateSelectionAppearance();
}

void CustomTableRowView::updateSelectionAppearance()
{
    if (numberOfColumns() == 0)
        return;
    auto *cell = dynamic_cast<SelectableFormatCell *>(cellView());
    // A cell of another kind ends the refresh here, and the row keeps its background.
    if (!cell)
        return;
    cell->setIsSelected(isSelected());
    if (!cell->colorsItsRow())
        return;
    cell->updateSelectionAppearance();
    setBackgroundColor(isSelected() ? ColorPalette::vantrelMain() : QColor(Qt::white));
}

CustomHeaderTableRow::CustomHeaderTableRow(const QRect &frame, QWidget *parent) : TableRowView(parent)
{
    if (frame.isValid())
        setGeometry(frame);
    Appearance::applyAqua(this);
    setBackgroundColor(Qt::white);
    setDrawsSeparator(false);
}

} // namespace vtt

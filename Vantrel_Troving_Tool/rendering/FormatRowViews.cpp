/*
 * Carries a table row's selection into its format cell. A selection change reaches the base row
 * first and then the cell, so the cell is styled from the row's new state. Both row kinds start
 * white with the Aqua appearance applied.
 */
#include "rendering/FormatRowViews.h"

#include "platform/Appearance.h"
#include "rendering/FormatCells.h"
#include "rendering/FormatListCells.h"
#include "ui/Color.h"

namespace vtt {

CustomTableRowView::CustomTableRowView(QWidget *parent) : TableRowView(parent)
{
    Appearance::applyAqua(this);
    setBackgroundColor(Qt::white);
}

void CustomTableRowView::setSelected(bool selected)
{
    TableRowView::setSelected(selected);
    updateSelectionAppearance();
}

void CustomTableRowView::updateSelectionAppearance()
{
    if (numberOfColumns() == 0)
        return;
    QWidget *cell = cellView();
    if (auto *plain = qobject_cast<SimpleFormatTableCellView *>(cell)) {
        // The editable cell is a plain cell with its own selection look.
        plain->isSelected = isSelected();
        // The call is virtual, so an editable cell runs its own override here; isSelected has to
        // be set before it.
        plain->updateSelectionAppearance();
        setBackgroundColor(isSelected() ? ColorPalette::vantrelMain() : QColor(Qt::white));
    } else if (auto *format = dynamic_cast<FormatCellProtocol *>(cell)) {
        format->setIsSelected(isSelected());
    }
}

CustomHeaderTableRow::CustomHeaderTableRow(QWidget *parent) : TableRowView(parent)
{
    Appearance::applyAqua(this);
    setBackgroundColor(Qt::white);
    setDrawsSeparator(false);
}

} // namespace vtt

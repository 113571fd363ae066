#include "ui/CustomTableRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include "platform/Appearance.h"
#include "ui/Color.h"

namespace vtt {

CustomTableRowView::CustomTableRowView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    if (frame.isValid())
        setGeometry(frame);
    // A dark desktop theme never reaches the format cells.
    Appearance::applyAqua(this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void CustomTableRowView::setSelected(bool selected)
{
    m_selected = selected;
    updateSelectionAppearance();
}

QWidget *CustomTableRowView::viewAtColumn(int column) const
{
    if (column < 0 || column >= m_cells.size())
        return nullptr;
    return m_cells.at(column);
}

void CustomTableRowView::setViewAtColumn(int column, QWidget *view)
{
    if (column < 0 || column > m_cells.size() || !view)
        return;
    if (column == m_cells.size()) {
        m_cells.append(view);
        m_layout->addWidget(view);
        return;
    }
    if (QWidget *old = m_cells.at(column)) {
        m_layout->replaceWidget(old, view);
        old->deleteLater();
    } else {
        m_layout->insertWidget(column, view);
    }
    m_cells[column] = view;
}

void CustomTableRowView::drawSelectionInRect(const QRect &rect, bool tableHighlightsSelection)
{
    (void)rect;
    if (tableHighlightsSelection)
        updateSelectionAppearance();
}

void CustomTableRowView::updateSelectionAppearance()
{
    if (m_cells.isEmpty())
        return;
    auto *cell = dynamic_cast<SelectableFormatCell *>(m_cells.first().data());
    if (!cell)
        return;
    cell->setIsSelected(m_selected);
    if (!cell->colorsItsRow())
        return;
    cell->updateSelectionAppearance();
    m_background = m_selected ? ColorPalette::vantrelMain() : QColor(Qt::white);
    update();
}

void CustomTableRowView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_background);
}

CustomHeaderTableRow::CustomHeaderTableRow(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    if (frame.isValid())
        setGeometry(frame);
    Appearance::applyAqua(this);
}

void CustomHeaderTableRow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), backgroundColor());
}

} // namespace vtt

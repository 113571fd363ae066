#pragma once

#include <QRect>
#include <QWidget>

#include "ui/TableView.h"

namespace vtt {

// What a format row tells the cell of its first column when its selection
// changes. Plain and editable format cells keep the flag and refresh when
// asked, and the row takes the accent colour behind them; the other format
// cells refresh in setIsSelected themselves and leave the row alone.
class SelectableFormatCell {
public:
    virtual ~SelectableFormatCell() = default;
    virtual void setIsSelected(bool selected) = 0;
    virtual void updateSelectionAppearance() {}
    // True for the plain and editable format cells.
    virtual bool colorsItsRow() const = 0;
};

// The row view of the output-format lists: it holds the row's cell and
// draws the selection itself, on a light white background. It never draws
// a selection highlight of its own: selecting it recolours the row and tells
// its first cell.
class CustomTableRowView : public TableRowView {
    Q_OBJECT
public:
    // The background style of the row's interior (raised, whatever the
    // selection, so cells draw as on a raised surface).
    enum class BackgroundStyle { normal = 0, emphasized = 1, raised = 2, lowered = 3 };

    explicit CustomTableRowView(const QRect &frame = {}, QWidget *parent = nullptr);

    // Stores the flag and refreshes the look.
    void setSelected(bool selected) override;
    BackgroundStyle interiorBackgroundStyle() const { return BackgroundStyle::raised; }

    // The row has one column, its cell.
    QWidget *viewAtColumn(int column) const { return column == 0 ? cellView() : nullptr; }
    // Puts the view into column 0 (the row owns it); other columns are ignored.
    void setViewAtColumn(int column, QWidget *view);

    // The table asking the row to draw its selection: the look is refreshed
    // (unless the table highlights nothing) and nothing is drawn.
    void drawSelectionInRect(const QRect &rect, bool tableHighlightsSelection);
    void drawSelection() override { updateSelectionAppearance(); }
    void updateSelectionAppearance();
};

// The header row of the format lists: white, light, without separator.
class CustomHeaderTableRow : public TableRowView {
    Q_OBJECT
public:
    explicit CustomHeaderTableRow(const QRect &frame = {}, QWidget *parent = nullptr);

    // Draws nothing.
    void drawSeparatorInRect(const QRect &rect) { (void)rect; }
};

} // namespace vtt

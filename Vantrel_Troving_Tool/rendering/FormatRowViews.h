#pragma once

#include "rendering/TableView.h"

namespace vtt {

// The row view of the format tables. It draws the selection itself by
// recolouring itself and telling its format cell: a plain or editable
// format cell gets the row's state and its selection look, and the row
// turns the main accent colour (white when not selected); any other format
// cell only gets the state. The system highlight is never drawn.
class CustomTableRowView : public TableRowView {
    Q_OBJECT
public:
    explicit CustomTableRowView(QWidget *parent = nullptr);

    void setSelected(bool selected) override;
    void drawSelection() override { updateSelectionAppearance(); }
    void updateSelectionAppearance();
};

// The row view of a section header: white, without a separator line.
class CustomHeaderTableRow : public TableRowView {
    Q_OBJECT
public:
    explicit CustomHeaderTableRow(QWidget *parent = nullptr);
};

} // namespace vtt

#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <variant>

#include "rendering/FormatSettings.h"

namespace vtt {

class SegmentedControl;
class ToggleSwitch;

// A row of the format settings as the pane's cells hold it: a LaTeX row or
// a data row, by value.
using FormatRowValue = std::variant<LatexFormatRowV2, DataFormatRowV2>;

FormatRow &formatRowOf(FormatRowValue &row);
const FormatRow &formatRowOf(const FormatRowValue &row);

// A view that shows one settings row; the pane puts a stored row back
// through it when the settings refuse a change.
class FormatRowContainer {
public:
    virtual ~FormatRowContainer() = default;
    virtual const std::optional<FormatRowValue> &row() const = 0;
    virtual void setRow(std::optional<FormatRowValue> row) = 0;
};

// Told by a cell that the user changed its row (switched it, saved a custom
// pair, picked another delimiter style); given a copy of the row and the cell.
class FormatRowTableCellViewDelegate {
public:
    virtual ~FormatRowTableCellViewDelegate() = default;
    virtual void rowDidChange(const FormatRowValue &row, FormatRowContainer *cell) = 0;
};

// The cell of one format row: its title and an on/off switch. The cell
// never writes the settings; it changes its own row and tells its delegate.
class FormatRowTableCellView : public QWidget, public FormatRowContainer {
    Q_OBJECT
public:
    explicit FormatRowTableCellView(QWidget *parent = nullptr);

    QPointer<QLabel> label;
    QPointer<ToggleSwitch> rowSwitch;
    FormatRowTableCellViewDelegate *delegate = nullptr; // not owned

    const std::optional<FormatRowValue> &row() const override { return m_row; }
    // Stores the row and brings the controls up to date.
    void setRow(std::optional<FormatRowValue> row) override;

    // The switch's action.
    virtual void onChange();

    // The label colours of an enabled and a disabled row.
    static QColor labelColor();
    static QColor secondaryLabelColor();

protected:
    virtual void updateFromRow();
    void colorLabel(bool enabled);

    std::optional<FormatRowValue> m_row;
};

// The cell of the LaTeX row whose style is a custom pair: the switch and
// title plus the opening and closing texts and a save button, enabled only
// while both texts are non-empty and one differs from the stored pair.
class CustomDelimiterFormatRowTableCellView : public FormatRowTableCellView {
    Q_OBJECT
public:
    explicit CustomDelimiterFormatRowTableCellView(QWidget *parent = nullptr);

    QPointer<QLineEdit> openDelimiter;
    QPointer<QLineEdit> closeDelimiter;
    QPointer<QPushButton> saveButtom;

    void localize();
    // The save button's action: stores the typed pair in the row.
    void onSave();
    void updateSaveButton();
    void fillDelimiterFields();

protected:
    void updateFromRow() override;
    bool event(QEvent *event) override;

private:
    void awakeFromNib();
};

// The cell of the delimiters table: the row's title and description and one
// segment per delimiter style the row offers.
class DelimiterTableCellView : public QWidget, public FormatRowContainer {
    Q_OBJECT
public:
    explicit DelimiterTableCellView(QWidget *parent = nullptr);

    QPointer<QLabel> titleLabel;
    QPointer<QLabel> descriptionLabel;
    QPointer<SegmentedControl> delimiterSegmentedControl;
    FormatRowTableCellViewDelegate *delegate = nullptr; // not owned

    const std::optional<FormatRowValue> &row() const override { return m_row; }
    // Stores the row and rebuilds the segments.
    void setRow(std::optional<FormatRowValue> row) override;

    // The segmented control's action.
    void onChangeDelimiter(int segment);

    // The label of a style's segment.
    static QString segmentLabel(const LatexDelimiters &delimiters);

private:
    void refreshSegments();

    std::optional<FormatRowValue> m_row;
};

} // namespace vtt

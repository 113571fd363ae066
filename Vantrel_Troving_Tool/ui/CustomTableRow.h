#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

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

// The row of an output-format list: its cells side by side, one per column,
// on a light white background. It never draws a selection highlight of its
// own: selecting it recolours the row and tells its first cell.
class CustomTableRowView : public QWidget {
    Q_OBJECT
public:
    // The background style of the row's interior (raised, whatever the
    // selection, so cells draw as on a raised surface).
    enum class BackgroundStyle { normal = 0, emphasized = 1, raised = 2, lowered = 3 };

    explicit CustomTableRowView(const QRect &frame = {}, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    // Stores the flag and refreshes the look.
    void setSelected(bool selected);
    BackgroundStyle interiorBackgroundStyle() const { return BackgroundStyle::raised; }

    int numberOfColumns() const { return int(m_cells.size()); }
    QWidget *viewAtColumn(int column) const;
    // Puts the view into the column (the row owns it); columns fill up in order.
    void setViewAtColumn(int column, QWidget *view);

    QColor backgroundColor() const { return m_background; }

    // The table asking the row to draw its selection: the look is refreshed
    // (unless the table highlights nothing) and nothing is drawn.
    void drawSelectionInRect(const QRect &rect, bool tableHighlightsSelection);
    void updateSelectionAppearance();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    QColor m_background = Qt::white;
    QList<QPointer<QWidget>> m_cells;
    QHBoxLayout *m_layout = nullptr;
};

// The header row of the format lists: white, light, without separator.
class CustomHeaderTableRow : public QWidget {
    Q_OBJECT
public:
    explicit CustomHeaderTableRow(const QRect &frame = {}, QWidget *parent = nullptr);

    QColor backgroundColor() const { return Qt::white; }
    // Draws nothing.
    void drawSeparatorInRect(const QRect &rect) { (void)rect; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vtt

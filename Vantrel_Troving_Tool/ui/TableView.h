#pragma once

#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

class QVBoxLayout;

namespace vtt {

class TableView;

// The view of one table row: it holds the row's cell (a table of one
// column), paints the row's background and, when the table draws grid
// lines, a separator under the row.
class TableRowView : public QWidget {
    Q_OBJECT
public:
    explicit TableRowView(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    // Asked whenever the table paints a selected row while its highlight
    // style is not none.
    virtual void drawSelection() {}

    QWidget *cellView() const { return m_cell; }
    void setCellView(QWidget *cell);
    int numberOfColumns() const { return m_cell ? 1 : 0; }

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    bool drawsSeparator() const { return m_drawsSeparator; }
    void setDrawsSeparator(bool draws);
    void setSeparatorColor(const QColor &color);

    TableView *tableView() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_cell;
    bool m_selected = false;
    QColor m_background = Qt::transparent;
    QColor m_separator;
    bool m_drawsSeparator = true;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView *tableView) = 0;
};

// What a table asks and tells its delegate. The cell of a row may be null
// (the row is counted but shows nothing).
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual QWidget *viewForRow(TableView *tableView, int row) = 0;
    virtual double heightOfRow(TableView *tableView, int row);
    virtual bool shouldSelectRow(TableView *tableView, int row)
    {
        (void)tableView, (void)row;
        return true;
    }
    // A new row view for the row; null gives a plain one.
    virtual TableRowView *rowViewForRow(TableView *tableView, int row)
    {
        (void)tableView, (void)row;
        return nullptr;
    }
    virtual void didAddRowView(TableView *tableView, TableRowView *rowView, int row)
    {
        (void)tableView, (void)rowView, (void)row;
    }
    virtual void tableViewSelectionDidChange(TableView *tableView) { (void)tableView; }
};

// A one-column table of row widgets inside a scroll area, for short lists
// whose rows are live views (hover, buttons, badges): single selection,
// selection by click and by the arrow keys, a double action, cells made
// from registered prototypes. The data source and the delegate are not
// owned and must outlive the table or be cleared. Main thread only.
class TableView : public QScrollArea {
    Q_OBJECT
public:
    enum class SelectionHighlightStyle { none, regular };
    using CellFactory = std::function<QWidget *()>;

    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource *dataSource) { m_dataSource = dataSource; }
    void setDelegate(TableViewDelegate *delegate) { m_delegate = delegate; }
    // Forgets both (their owner is going).
    void detach() { m_dataSource = nullptr, m_delegate = nullptr; }

    // Prototypes: a new cell for each row that asks for the identifier.
    void registerCell(const QString &identifier, CellFactory factory);
    QWidget *makeView(const QString &identifier);

    void reloadData();
    // Re-reads the row heights.
    void noteHeightOfRowsChanged();
    int numberOfRows() const { return static_cast<int>(m_rows.size()); }
    TableRowView *rowView(int row) const;
    QWidget *viewAtRow(int row) const;
    // The row of a cell or of any widget inside it; -1 when it has none.
    int rowForView(const QWidget *view) const;
    QRect rectOfRow(int row) const;

    int selectedRow() const { return m_selectedRow; }
    // Selects the row alone; an index outside the rows changes nothing.
    void selectRow(int row);
    void deselectAll();
    void scrollRowToVisible(int row);

    // The row of the last click, -1 for a click below the rows.
    int clickedRow() const { return m_clickedRow; }
    void setDoubleAction(std::function<void()> action) { m_doubleAction = std::move(action); }

    SelectionHighlightStyle selectionHighlightStyle() const { return m_highlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style) { m_highlightStyle = style; }
    // Horizontal grid lines in the colour; an invalid colour draws none.
    void setGridColor(const QColor &color);
    QColor gridColor() const { return m_gridColor; }
    // Space between rows.
    void setRowSpacing(int spacing);
    // The selected row's Tab stops come right after the table in the
    // window's focus chain, at each selection: Tab goes from the list into
    // them and on, Shift+Tab back (for lists whose rows offer their
    // controls to the keyboard only while selected). Off by default.
    void setTabGoesIntoSelectedRow(bool goesIn) { m_tabGoesIntoSelectedRow = goesIn; }

    // Row clicks and double clicks from the row views.
    void rowWasPressed(int row);
    void rowWasDoubleClicked(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The standard arrow-key handling: moves the selection to the nearest
    // selectable row above or below. True when the key was one it handles.
    bool moveSelection(int step);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSelectedRow(int row, bool notify);
    void applySelection();

    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    std::map<QString, CellFactory> m_prototypes;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<TableRowView *> m_rows;
    int m_selectedRow = -1;
    int m_clickedRow = -1;
    std::function<void()> m_doubleAction;
    SelectionHighlightStyle m_highlightStyle = SelectionHighlightStyle::regular;
    QColor m_gridColor;
    bool m_tabGoesIntoSelectedRow = false;
};

// The root view of a list controller: a plain view holding the table edge
// to edge.
QWidget *makeListRootView(TableView *table);

} // namespace vtt

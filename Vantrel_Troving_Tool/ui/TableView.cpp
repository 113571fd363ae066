/*
 * Builds a one-column list from live row widgets and keeps a single selection over them.
 * reloadData() asks the data source for the count and the delegate for each row's view, height and
 * cell, then stacks the row views above a stretch. Presses climb from a row view to its table,
 * arrow keys arrive in keyPressEvent(), and both end in setSelectedRow(), which updates the rows
 * before it tells the delegate. m_rows keeps the layout's order, so one index serves both. Setting
 * a data source or delegate loads nothing; reloadData() has to follow.
 */
#include "ui/TableView.h"

#include <QApplication>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vtt {

// --- row view --------------------------------------------------------------------------

TableRowView::TableRowView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TableRowView::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void TableRowView::setCellView(QWidget *cell)
{
    // Without this return, passing the current cell again would schedule it for deletion and then
    // put it back into the layout.
    if (m_cell == cell)
        return;
    if (m_cell)
        m_cell->deleteLater();
    m_cell = cell;
    if (cell) {
        cell->setParent(this);
        layout()->addWidget(cell);
        cell->show();
    }
}

void TableRowView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void TableRowView::setDrawsSeparator(bool draws)
{
    m_drawsSeparator = draws;
    update();
}

void TableRowView::setSeparatorColor(const QColor &color)
{
    m_separator = color;
    update();
}

TableView *TableRowView::tableView() const
{
    // The table is not the direct parent: the content widget and the scroll area's viewport lie
    // between, so the search climbs.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *table = qobject_cast<TableView *>(w))
            return table;
    return nullptr;
}

void TableRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_background.alpha() > 0)
        painter.fillRect(rect(), m_background);
    // An invalid QColor still reports full alpha, so the validity test is what keeps an unset grid
    // colour from painting a line.
    if (m_drawsSeparator && m_separator.isValid() && m_separator.alpha() > 0)
        painter.fillRect(QRect(0, height() - 1, width(), 1), m_separator);
    if (m_selected) {
        TableView *table = tableView();
        if (table && table->selectionHighlightStyle() != TableView::SelectionHighlightStyle::none)
            drawSelection();
    }
}

void TableRowView::mousePressEvent(QMouseEvent *event)
{
    if (TableView *table = tableView())
        table->rowWasPressed(table->rowForView(this));
    // The press stops here. Passed on to the content widget, it would reach the table's
    // eventFilter() and reset the clicked row to -1.
    event->accept();
}

void TableRowView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (TableView *table = tableView())
        table->rowWasDoubleClicked(table->rowForView(this));
    event->accept();
}

// --- table -------------------------------------------------------------------------------

double TableViewDelegate::heightOfRow(TableView *tableView, int row)
{
    (void)tableView, (void)row;
    return 32;
}

TableView::TableView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Takes up the spare height, so a few rows stay at the top at their own heights. Rows are
    // inserted ahead of it.
    m_layout->addStretch(1);
    m_content->installEventFilter(this);
    setWidget(m_content);
    // setWidget turns the content's own fill on: below the last row the
    // list would show the window colour instead of what lies under it.
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

TableView::~TableView() = default;

void TableView::registerCell(const QString &identifier, CellFactory factory)
{
    // Registering an identifier again replaces its earlier factory.
    m_prototypes[identifier] = std::move(factory);
}

QWidget *TableView::makeView(const QString &identifier)
{
    const auto it = m_prototypes.find(identifier);
    return it == m_prototypes.end() ? nullptr : it->second();
}

void TableView::reloadData()
{
    // Old rows leave the layout and hide at once but are deleted from the event loop later, since
    // a reload may be started from a row's own event handler.
    for (TableRowView *row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // No data source, or a negative count, gives an empty table.
    const int count = m_dataSource ? std::max(0, m_dataSource->numberOfRowsInTableView(this)) : 0;
    for (int row = 0; row < count; ++row) {
        TableRowView *rowView = m_delegate ? m_delegate->rowViewForRow(this, row) : nullptr;
        if (!rowView)
            rowView = new TableRowView;
        rowView->setSeparatorColor(m_gridColor);
        // The old rows are out of the layout by now, so the layout index equals the row index and
        // the stretch stays last.
        m_layout->insertWidget(row, rowView);
        m_rows.append(rowView);
        if (m_delegate) {
            rowView->setFixedHeight(qRound(m_delegate->heightOfRow(this, row)));
            rowView->setCellView(m_delegate->viewForRow(this, row));
            m_delegate->didAddRowView(this, rowView, row);
        }
        rowView->show();
    }
    // The selection is kept by index, not by content: with row 4 selected and 3 rows left it
    // becomes -1, and the delegate is not told.
    if (m_selectedRow >= count)
        m_selectedRow = -1;
    // Fresh row views start unselected, so a kept index has to be applied to them again.
    applySelection();
}

void TableView::noteHeightOfRowsChanged()
{
    if (!m_delegate)
        return;
    for (int row = 0; row < m_rows.size(); ++row)
        m_rows[row]->setFixedHeight(qRound(m_delegate->heightOfRow(this, row)));
}

TableRowView *TableView::rowView(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

QWidget *TableView::viewAtRow(int row) const
{
    TableRowView *view = rowView(row);
    return view ? view->cellView() : nullptr;
}

int TableView::rowForView(const QWidget *view) const
{
    // Climbs from the given widget until it meets a row of this table. Ancestors that are no row
    // views cast to null, which m_rows never holds, so they are passed over.
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        const int index = m_rows.indexOf(const_cast<TableRowView *>(qobject_cast<const TableRowView *>(w)));
        if (index >= 0)
            return index;
    }
    return -1;
}

QRect TableView::rectOfRow(int row) const
{
    TableRowView *view = rowView(row);
    // In the coordinates of the scrolled content, not of the viewport; a null rectangle for a row
    // that does not exist.
    return view ? view->geometry() : QRect();
}

void TableView::selectRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    setSelectedRow(row, true);
}

void TableView::deselectAll()
{
    setSelectedRow(-1, true);
}

void TableView::setSelectedRow(int row, bool notify)
{
    // Selecting the current row again is silent: no repaint and no call to the delegate.
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    applySelection();
    if (notify && m_delegate)
        m_delegate->tableViewSelectionDidChange(this);
}

void TableView::applySelection()
{
    // Read before any row changes: setSelected() is virtual, and an override that hides or
    // disables the focused control would move the focus first.
    QWidget *focus = QApplication::focusWidget();
    bool focusLeavesRow = false;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row]->isSelected() == (row == m_selectedRow))
            continue;
        // Remembers that keyboard focus sat inside a row that is losing the selection. The table
        // takes it back at the end, so the arrow keys go on working.
        focusLeavesRow = focusLeavesRow || (row != m_selectedRow && focus && m_rows[row]->isAncestorOf(focus));
        m_rows[row]->setSelected(row == m_selectedRow);
    }
    // The selected row's controls that Tab reaches come right after the
    // table, before whatever follows it in the window.
    if (TableRowView *selected = m_tabGoesIntoSelectedRow ? rowView(m_selectedRow) : nullptr) {
        // Each control is chained after the one before: with controls A and B the order becomes
        // table, A, B, then the rest of the window.
        QWidget *previous = this;
        for (QWidget *control : selected->findChildren<QWidget *>()) {
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    if (focusLeavesRow)
        setFocus(Qt::OtherFocusReason);
}

void TableView::scrollRowToVisible(int row)
{
    if (TableRowView *view = rowView(row))
        ensureWidgetVisible(view, 0, 0);
}

void TableView::setGridColor(const QColor &color)
{
    m_gridColor = color;
    for (TableRowView *row : std::as_const(m_rows))
        row->setSeparatorColor(color);
}

void TableView::setRowSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

void TableView::rowWasPressed(int row)
{
    // Stored before the delegate is asked, so clickedRow() also names a row that refuses
    // selection.
    m_clickedRow = row;
    setFocus(Qt::MouseFocusReason);
    if (row >= 0 && (!m_delegate || m_delegate->shouldSelectRow(this, row)))
        setSelectedRow(row, true);
}

void TableView::rowWasDoubleClicked(int row)
{
    m_clickedRow = row;
    if (m_doubleAction)
        m_doubleAction();
}

bool TableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content) {
        // A click into the table below its rows.
        if (event->type() == QEvent::MouseButtonPress) {
            m_clickedRow = -1;
            setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // The double action runs here too, so an action has to expect clickedRow() to be -1.
            rowWasDoubleClicked(-1);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

bool TableView::moveSelection(int step)
{
    const int count = static_cast<int>(m_rows.size());
    if (count == 0)
        return true;
    // With no selection the search starts just outside the rows: from -1 going down, so row 0 is
    // tried first, and from count going up, so row 4 of 5 is.
    int row = m_selectedRow < 0 ? (step > 0 ? -1 : count) : m_selectedRow;
    for (row += step; row >= 0 && row < count; row += step) {
        // Rows the delegate refuses are stepped over. If none is left in that direction, the
        // selection stays and the key still counts as handled.
        if (!m_delegate || m_delegate->shouldSelectRow(this, row)) {
            setSelectedRow(row, true);
            scrollRowToVisible(row);
            return true;
        }
    }
    return true;
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Handled before the base class, which would scroll the view on the arrow keys.
    case Qt::Key_Down: moveSelection(1); event->accept(); return;
    case Qt::Key_Up: moveSelection(-1); event->accept(); return;
    default: QScrollArea::keyPressEvent(event); return;
    }
}

QWidget *makeListRootView(TableView *table)
{
    // The root has no parent yet; it owns the table from here on, and the caller has to place or
    // delete the root.
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    table->setParent(root);
    layout->addWidget(table);
    return root;
}

} // namespace vtt

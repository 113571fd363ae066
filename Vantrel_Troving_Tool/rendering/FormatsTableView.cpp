/*
 * Offers a format list's key and mouse presses to its formats delegate before TableView deals with
 * them. Keys are first mapped to virtual key codes, and a key the delegate does not take goes on
 * to the base class. The mark methods only change the look of the selected row's view, so
 * selectedRow() stays as it was.
 */
#include "rendering/FormatsTableView.h"

#include <QKeyEvent>

namespace vtt {

int FormatsTableView::keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Down: return kDownArrowKeyCode;
    case Qt::Key_Up: return kUpArrowKeyCode;
    case Qt::Key_Return: return kReturnKeyCode;
    case Qt::Key_Enter: return kEnterKeyCode;
    default: return -1;
    }
}

void FormatsTableView::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    FormatsTableViewDelegate *delegate = formatsDelegate();
    switch (keyCode(event->key())) {
    case kDownArrowKeyCode:
        if (delegate)
            handled = delegate->userDidPressDownKey();
        break;
    case kUpArrowKeyCode:
        if (delegate)
            handled = delegate->userDidPressUpKey();
        break;
    case kReturnKeyCode:
    case kEnterKeyCode:
        if (delegate)
            delegate->userDidPressEnterKey();
        // Return is accepted with or without a delegate, so it never reaches TableView's handling.
        event->accept();
        return;
    default: break;
    }
    if (handled) {
        event->accept();
        return;
    }
    // Arrows arrive here when there is no delegate or it answered false.
    TableView::keyPressEvent(event);
}

TableRowView *FormatsTableView::watchPresses(TableRowView *rowView)
{
    if (rowView)
        rowView->installEventFilter(this);
    return rowView;
}

bool FormatsTableView::eventFilter(QObject *watched, QEvent *event)
{
    // Before the row view's own press, which selects its row (nothing new
    // here) and leaves the table's selection reports silent.
    if (event->type() == QEvent::MouseButtonPress) {
        // The check for a negative row keeps "no row" from matching "no selection".
        const int row = rowForView(qobject_cast<QWidget *>(watched));
        if (row >= 0 && row == selectedRow())
            if (FormatsTableViewDelegate *delegate = formatsDelegate())
                delegate->userDidPressSelectedRow();
    }
    return TableView::eventFilter(watched, event);
}

void FormatsTableView::takeMarkOff()
{
    if (TableRowView *row = rowView(selectedRow()))
        row->setSelected(false);
}

void FormatsTableView::putMarkBack()
{
    if (TableRowView *row = rowView(selectedRow()))
        row->setSelected(true);
}

bool FormatsTableView::isMarkOff() const
{
    // With no row view for the selection this is false, so a reload then leaves the marks alone.
    const TableRowView *row = rowView(selectedRow());
    return row && !row->isSelected();
}

void FormatsTableView::reloadKeepingMark()
{
    // Read before the reload, because afterwards the selected row may have a new view that looks
    // selected.
    const bool off = isMarkOff();
    reloadData();
    if (off)
        takeMarkOff();
}

} // namespace vtt

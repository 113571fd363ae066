/*
 * Shows one text per row in a format table and turns what the user does there into reports to a
 * FormatsControllerDelegate. reloadWith stores the texts, and the table fetches them through the
 * data source methods; keys, presses and cell buttons come back through the delegate methods. The
 * selection is kept by the table alone and read through selectedIndex(). Methods that need the
 * table use tableView(), which goes through view() first, while m_tableView is tested where the
 * view may not exist yet.
 */
#include "rendering/FormatsViewController.h"

#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/Color.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "rendering/FormatListCells.h"
#include "ui/CustomTableRow.h"

namespace vtt {

FormatsViewController::FormatsViewController(QObject *parent) : ViewController(parent) {}

FormatsViewController::~FormatsViewController()
{
    // The observation is made in viewDidLoad, so a controller whose view was never loaded has
    // nothing to remove.
    if (m_clipboardObservation)
        NotificationCenter::defaultCenter().removeObserver(m_clipboardObservation);
    // The table was given this object as data source, delegate and formats delegate. The QPointer
    // is null if the widget was destroyed first.
    if (m_tableView)
        m_tableView->detach();
}

QWidget *FormatsViewController::loadView()
{
    m_tableView = new FormatsTableView;
    return makeListRootView(m_tableView);
}

void FormatsViewController::viewDidLoad()
{
    Appearance::applyAqua(view());
    FormatsTableView *table = m_tableView;
    table->setDoubleAction([this] { doubleClickOnRow(); });
    table->setGridColor(ColorPalette::vantrelDark2Alpha30());
    table->setSelectionHighlightStyle(TableView::SelectionHighlightStyle::none);
    table->setFormatsDelegate(this);
    table->setDataSource(this);
    table->setDelegate(this);
    table->registerCell(EditableFormatTableCellView::identifier, [] { return new EditableFormatTableCellView; });
    table->registerCell(SimpleFormatTableCellView::identifier, [] { return new SimpleFormatTableCellView; });
    // The clipboard no longer holds the selected row's copy.
    const QPointer<FormatsTableView> watched(table);
    // The block captures a QPointer to the table and not this controller, so a notification that
    // comes after the widget is gone does nothing.
    m_clipboardObservation = NotificationCenter::defaultCenter().addObserver(
        Pasteboard::didChangeElsewhereNotification, [watched](const Notification &) {
            if (watched)
                watched->takeMarkOff();
        });
}

void FormatsViewController::reloadWith(const QStringList &content, bool isEditable)
{
    m_content = content;
    m_isEditable = isEditable;
    // Without a table yet, the stored content is enough: the table reads it through this data
    // source later.
    if (m_tableView)
        m_tableView->reloadKeepingMark();
}

void FormatsViewController::makeFirstResponder()
{
    tableView()->setFocus(Qt::OtherFocusReason);
}

void FormatsViewController::updateLayoutWith(const QSizeF &size)
{
    // The size announced is for the whole list: three rows of height 32 give 3 * 7 + 3 * 32 = 117.
    // The width is passed through unchanged.
    const double n = m_content.size();
    if (FormatsControllerDelegate *d = delegate())
        d->willUpdateLayoutWith(QSizeF(size.width(), n * kRowGap + n * size.height()));
    // Must be set before the table is told of new heights, since heightOfRow answers from it.
    m_itemSize = size;
    tableView()->noteHeightOfRowsChanged();
    if (FormatsControllerDelegate *d = delegate())
        d->didUpdateLayout();
}

void FormatsViewController::selectCellAt(int row)
{
    tableView()->selectRow(row);
}

void FormatsViewController::selectFirstCell()
{
    if (!m_content.isEmpty())
        tableView()->selectRow(0);
}

void FormatsViewController::selectLastCell()
{
    // Five texts select row 4. The check above keeps an empty list from asking for row -1.
    if (!m_content.isEmpty())
        tableView()->selectRow(static_cast<int>(m_content.size()) - 1);
}

void FormatsViewController::deselectAll()
{
    tableView()->deselectAll();
}

int FormatsViewController::selectedIndex() const
{
    return m_tableView ? m_tableView->selectedRow() : -1;
}

bool FormatsViewController::userDidPressUpKey()
{
    const int row = selectedIndex();
    if (row < 0)
        return false;
    // On the first row the key counts as handled even without a delegate, so the table does not
    // act on it. On other rows false leaves the move to the table.
    if (row == 0) {
        if (FormatsControllerDelegate *d = delegate())
            d->didSelectPreviousBeforeFirstRow();
        return true;
    }
    return false;
}

bool FormatsViewController::userDidPressDownKey()
{
    const int row = selectedIndex();
    if (row < 0)
        return false;
    // With three texts row 2 is the last. An empty list would make this -1, but a negative row has
    // already returned.
    if (row == m_content.size() - 1) {
        if (FormatsControllerDelegate *d = delegate())
            d->didSelectNextOverLastRow();
        return true;
    }
    return false;
}

int FormatsViewController::numberOfRowsInTableView(TableView *)
{
    return static_cast<int>(m_content.size());
}

QWidget *FormatsViewController::viewForRow(TableView *table, int row)
{
    // QStringList::at needs a valid index, so a row outside the content gets no cell.
    if (row < 0 || row >= m_content.size())
        return nullptr;
    if (m_isEditable) {
        auto *cell = qobject_cast<EditableFormatTableCellView *>(table->makeView(EditableFormatTableCellView::identifier));
        if (!cell)
            return nullptr;
        // A cell from makeView may have served another row, so its text and selected look are set
        // afresh. The flag is cleared before the appearance update, so that the update works from
        // the new value.
        cell->prepareForReuse();
        cell->label()->setText(m_content.at(row));
        cell->isSelected = false;
        cell->updateSelectionAppearance();
        cell->setDelegate(this);
        return cell;
    }
    auto *cell = qobject_cast<SimpleFormatTableCellView *>(table->makeView(SimpleFormatTableCellView::identifier));
    if (!cell)
        return nullptr;
    cell->label()->setText(m_content.at(row));
    cell->isSelected = false;
    cell->updateSelectionAppearance();
    return cell;
}

double FormatsViewController::heightOfRow(TableView *, int)
{
    return m_itemSize.height();
}

TableRowView *FormatsViewController::rowViewForRow(TableView *, int)
{
    // Makes the table an event filter of the new row view. Without it, presses on the selected row
    // would not reach userDidPressSelectedRow.
    return m_tableView->watchPresses(new CustomTableRowView);
}

void FormatsViewController::tableViewSelectionDidChange(TableView *table)
{
    const int row = table->selectedRow();
    // Clearing the selection also changes it, but there is no row to report then.
    if (row < 0)
        return;
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{row, 0}, true);
}

void FormatsViewController::doubleClickOnRow()
{
    const int row = tableView()->clickedRow();
    if (row < 0)
        return;
    if (FormatsControllerDelegate *d = delegate())
        d->didDoubleClickCellAt(IndexPath{row, 0});
}

void FormatsViewController::didClickEdit(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    AppLogger::log(QStringLiteral("did click edit on cell ") + QString::number(row), AppLogger::RESULT);
    if (FormatsControllerDelegate *d = delegate())
        d->didClickEditCellAt(IndexPath{row, 0});
}

void FormatsViewController::didClickCopy(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    AppLogger::log(QStringLiteral("did click copy on cell ") + QString::number(row), AppLogger::RESULT);
    // Selecting the selected row again changes nothing in the table, so it would report nothing.
    // That case is reported directly, while another row goes through the table and
    // tableViewSelectionDidChange.
    if (row >= 0 && row == selectedIndex())
        chooseSelectedRowAgain();
    else
        selectCellAt(row);
}

void FormatsViewController::userDidPressSelectedRow()
{
    chooseSelectedRowAgain();
}

void FormatsViewController::chooseSelectedRowAgain()
{
    // The mark goes back before the report, so the row looks chosen by the time the delegate acts.
    const int row = selectedIndex();
    if (row < 0)
        return;
    // The clipboard may hold another copy by now: the owner copies again.
    m_tableView->putMarkBack();
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{row, 0}, true);
}

void FormatsViewController::didClickFindSimilar(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    if (FormatsControllerDelegate *d = delegate())
        d->didClickFindSimilarCellAt(IndexPath{row, 0});
}

} // namespace vtt

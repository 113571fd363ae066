/*
 * Shows the formats of one item as a table of section headers and rows, and reports what the user
 * does with them to the delegate. The content controller supplies the rows; viewForRow turns each
 * into a reusable cell with a shortened label. Selection changes arrive in
 * tableViewSelectionDidChange, while choosing the selected row again goes through
 * chooseSelectedRowAgain, since the table reports only changes. m_isUSerInitiated carries the
 * origin of a selection from selectCellAt to the next change. Notifications about clipboard,
 * language and exports refresh the marks and rows.
 */
#include "rendering/DataFormatsViewController.h"

#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "export/TrovExportCoordinator.h"
#include "foundation/AppLogger.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "rendering/DataFormatHeaderTableCellView.h"
#include "ui/CustomTableRow.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

const QColor kHeaderBackground(248, 249, 250);

// A row shows one line of its text, so its label gets no more than a row can
// show: laid out whole, the formats of a very long formula (hundreds of
// thousands of characters) held the window for seconds. Copying and editing
// read the format itself, never the label.
constexpr qsizetype kRowTextCharacters = 2000;
// How far past the limit the characters are looked at to find where the one
// across it ends (a letter with its marks, an emoji sequence).
constexpr qsizetype kCharacterLookahead = 32;

QString rowText(const QString &text)
{
    if (text.size() <= kRowTextCharacters)
        return text;
    // Cut between two characters as a person sees them: never half of a
    // surrogate pair, never a letter without the marks that follow it.
    const QString head = text.left(kRowTextCharacters + kCharacterLookahead);
    // The finder sees at most 2032 characters instead of the whole text, which keeps the search
    // cheap and still shows what follows the limit.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    characters.setPosition(kRowTextCharacters);
    // If an emoji's surrogate pair fills positions 1999 and 2000, 2000 is no boundary, and the cut
    // moves back to 1999, leaving the emoji out.
    qsizetype cut = characters.isAtBoundary() ? kRowTextCharacters : characters.toPreviousBoundary();
    if (cut <= 0) {
        // One character longer than the limit: at least the pair stays whole.
        cut = kRowTextCharacters;
        // With a high surrogate at 1999, the cut becomes 1999, so its low half is not left behind
        // alone.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return text.left(cut);
}

// The start of a value that gives the row its text: enough characters to
// fill kRowTextCharacters once the display template took its line breaks
// out, so that the template never copies the whole of a long value (a text
// of 5 MB took tens of milliseconds a row).
std::optional<QString> shownPart(const std::optional<QString> &value)
{
    // At 2000 characters or fewer the value passes through whole, and a missing value stays
    // missing.
    if (!value || value->size() <= kRowTextCharacters)
        return value;
    qsizetype kept = 0;
    qsizetype end = 0;
    // Line breaks advance end without counting. With 100 breaks among the first 2100 characters,
    // the loop stops at end = 2100 with 2000 kept, and 2132 characters are returned if there are
    // that many.
    for (; end < value->size() && kept < kRowTextCharacters; ++end)
        kept += !TrovOutputFormatV2::isLineBreak(value->at(end));
    // And the characters after it, so that rowText sees where the one
    // across the limit ends.
    return value->left(end + kCharacterLookahead);
}

} // namespace

DataFormatsViewController::DataFormatsViewController(std::shared_ptr<TrovExportCoordinating> exportCoordinator,
                                                     QObject *parent)
    : ViewController(parent), m_exportCoordinator(std::move(exportCoordinator))
{
}

// The table holds this controller as its data source and delegate, so it is detached to keep it
// from calling into a destroyed object. The observers are removed for the same reason.
DataFormatsViewController::~DataFormatsViewController()
{
    for (const NotificationCenter::Token &token : std::as_const(m_observers))
        NotificationCenter::defaultCenter().removeObserver(token);
    if (m_tableView)
        m_tableView->detach();
}

QWidget *DataFormatsViewController::loadView()
{
    m_tableView = new FormatsTableView;
    return makeListRootView(m_tableView);
}

// Cell factories, data source and delegates are set before reloadData, because the reload asks for
// rows and cells through them.
void DataFormatsViewController::viewDidLoad()
{
    QWidget *root = view();
    root->setAutoFillBackground(false);
    Appearance::applyAqua(root);
    FormatsTableView *table = m_tableView;
    table->setRowSpacing(0);
    table->setSelectionHighlightStyle(TableView::SelectionHighlightStyle::none);
    table->setDoubleAction([this] { doubleClickOnRow(); });
    table->setFormatsDelegate(this);
    table->setDataSource(this);
    table->setDelegate(this);
    table->registerCell(DataFormatHeaderTableCellView::identifier, [] { return new DataFormatHeaderTableCellView; });
    table->registerCell(ExportableFormatCell::identifier, [] { return new ExportableFormatCell; });
    table->registerCell(ActionableFormatCell::identifier, [] { return new ActionableFormatCell; });
    table->reloadData();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The callbacks hold a QPointer, which turns null when the controller is destroyed, so a late
    // notification does nothing.
    const QPointer<DataFormatsViewController> self(this);
    m_observers.append(center.addObserver(Pasteboard::didChangeElsewhereNotification, [self](const Notification &) {
        if (self)
            self->clipboardDidChangeElsewhere();
    }));
    m_observers.append(center.addObserver(VantrelLocalization::didChangeLanguageNotificationName,
                                          [self](const Notification &) {
                                              if (self)
                                                  self->localize();
                                          }));
    // Starting and finishing both matter: viewForRow disables the DOCX or XLSX row while its
    // export runs and must enable it again afterwards.
    for (const QString &name : {TrovExportCoordinator::didStartExportDocxOperationNotificationName,
                                TrovExportCoordinator::didFinishExportDocxOperationNotificationName,
                                TrovExportCoordinator::didStartExportXLSXOperationNotificationName,
                                TrovExportCoordinator::didFinishExportXLSXOperationNotificationName})
        m_observers.append(center.addObserver(name, [self](const Notification &notification) {
            if (self)
                self->handleExportStateChange(notification);
        }));
}

// Falls back to the shared coordinator on first use and keeps it. viewForRow asks for it only for
// DOCX and XLSX rows while an item ID is set.
TrovExportCoordinating *DataFormatsViewController::exportCoordinator()
{
    if (!m_exportCoordinator)
        m_exportCoordinator = TrovExportCoordinator::shared();
    return m_exportCoordinator.get();
}

// --- kinds ---------------------------------------------------------------------------------

bool DataFormatsViewController::isExportable(FormatType kind)
{
    // The central split between row kinds: it picks the cell class, and DataFormatRowActions uses
    // it to choose between copying and exporting. A new exportable kind must be added here.
    return kind == FormatType::docxMSWord || kind == FormatType::xlsx || kind == FormatType::csv;
}

bool DataFormatsViewController::isEditable(FormatType kind)
{
    return kind == FormatType::latex || kind == FormatType::text || kind == FormatType::latexBlock
           || kind == FormatType::latexBlockNumbered;
}

bool DataFormatsViewController::isSearchable(FormatType kind)
{
    // Every editable kind is searchable too; SMILES, CXSMILES and Markdown tables can be searched
    // but not edited.
    return isEditable(kind) || kind == FormatType::smiles || kind == FormatType::cxsmiles
           || kind == FormatType::tableMarkdown;
}

std::optional<QString> DataFormatsViewController::helpText(FormatType kind)
{
    switch (kind) {
    case FormatType::docxMSWord: return kDocxHelp;
    case FormatType::csv: return kCsvHelp;
    case FormatType::xlsx: return kXlsxHelp;
    default: return std::nullopt;
    }
}

// --- protocol --------------------------------------------------------------------------------

void DataFormatsViewController::setupContentController(std::shared_ptr<FormatsContentController> contentController)
{
    // Only swaps the source. The table keeps showing the former rows until a reload.
    m_contentController = std::move(contentController);
}

void DataFormatsViewController::reload()
{
    // Drops a leftover program-initiated mark, so that the next selection counts as the user's.
    m_isUSerInitiated = true;
    tableView()->reloadKeepingMark();
}

void DataFormatsViewController::localize()
{
    tableView()->reloadKeepingMark();
}

void DataFormatsViewController::makeFirstResponder()
{
    tableView()->setFocus(Qt::OtherFocusReason);
}

void DataFormatsViewController::resignAsFirstResponder()
{
    tableView()->clearFocus();
}

// Tells the delegate the height the list will need before the rows change, then lets the table
// measure them again. With 5 rows of which 2 are headers, and an item height of 40, the height is
// 5 * 40 + kLayoutExtraHeight - 2 * headerHeightDifference.
void DataFormatsViewController::updateLayoutWith(const QSizeF &size)
{
    const int n = m_contentController ? static_cast<int>(m_contentController->contentRows.size()) : 0;
    int k = 0;
    for (int row = 0; row < n; ++row)
        if (isHeaderRow(row))
            ++k;
    if (FormatsControllerDelegate *d = delegate())
        d->willUpdateLayoutWith(
            QSizeF(size.width(), n * size.height() + kLayoutExtraHeight - k * headerHeightDifference));
    // Has to be stored before noteHeightOfRowsChanged, since heightOfRow computes from m_itemSize.
    m_itemSize = size;
    tableView()->noteHeightOfRowsChanged();
    if (FormatsControllerDelegate *d = delegate())
        d->didUpdateLayout();
}

void DataFormatsViewController::selectCellAt(int row, bool isUserInitiated)
{
    FormatsTableView *table = tableView();
    if (row < 0 || row >= table->numberOfRows())
        return;
    table->scrollRowToVisible(row);
    if (row == table->selectedRow()) {
        // The table reports no change. The person's choice of it again (Copy
        // TSV) is copied by whoever asked: the row says so again.
        if (isUserInitiated)
            table->putMarkBack();
        return;
    }
    // Set right before selectRow, because tableViewSelectionDidChange reads it and resets it to
    // true.
    m_isUSerInitiated = isUserInitiated;
    table->selectRow(row);
}

void DataFormatsViewController::userDidPressSelectedRow()
{
    chooseSelectedRowAgain();
}

void DataFormatsViewController::chooseSelectedRowAgain()
{
    FormatsTableView *table = tableView();
    const int row = table->selectedRow();
    if (row < 0)
        return;
    // The clipboard may hold another copy by now: the owner copies again.
    table->putMarkBack();
    // Calls the delegate directly, as the selection itself has not changed and the table would
    // stay silent.
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{row, 0}, true);
}

void DataFormatsViewController::clipboardDidChangeElsewhere()
{
    // An exportable row copies nothing: it keeps its look.
    const std::optional<TrovOutputFormatV2> format = formatAt(selectedIndex());
    if (format && !isExportable(format->type))
        tableView()->takeMarkOff();
}

void DataFormatsViewController::selectFirstRow()
{
    FormatsTableView *table = tableView();
    if (table->numberOfRows() == 0)
        return;
    // A section title cannot be selected, so row 1 is taken when row 0 is a title. If that title
    // is the only row, nothing is selected.
    const int row = isHeaderRow(0) ? 1 : 0;
    if (row >= table->numberOfRows())
        return;
    table->scrollRowToVisible(row);
    table->selectRow(row);
}

void DataFormatsViewController::selectLastRow()
{
    FormatsTableView *table = tableView();
    if (table->numberOfRows() == 0)
        return;
    const int row = table->numberOfRows() - 1;
    table->scrollRowToVisible(row);
    table->selectRow(row);
}

void DataFormatsViewController::deselectAll()
{
    tableView()->deselectAll();
}

int DataFormatsViewController::selectedIndex() const
{
    // Reads the member directly, so it can be asked before the table exists and then answers -1,
    // the value for no selection.
    return m_tableView ? m_tableView->selectedRow() : -1;
}

void DataFormatsViewController::setCurrentTrovID(const std::optional<QString> &trovID)
{
    // The ID decides which export rows are disabled, so the rows are rebuilt when it changes;
    // setting the same ID again costs no reload.
    const bool changed = trovID != m_currentTrovID;
    m_currentTrovID = trovID;
    if (changed)
        tableView()->reloadKeepingMark();
}

// --- rows ------------------------------------------------------------------------------------

bool DataFormatsViewController::isHeaderRow(int row) const
{
    if (!m_contentController || row < 0 || row >= m_contentController->contentRows.size())
        return false;
    return std::holds_alternative<QString>(m_contentController->contentRows.at(row));
}

std::optional<TrovOutputFormatV2> DataFormatsViewController::formatAt(int row) const
{
    // Headers and rows out of range both give nullopt. Callers rely on this and pass row + 1 or -1
    // unchecked.
    if (!m_contentController || row < 0 || row >= m_contentController->contentRows.size())
        return std::nullopt;
    const auto &value = m_contentController->contentRows.at(row);
    if (const auto *format = std::get_if<TrovOutputFormatV2>(&value))
        return *format;
    return std::nullopt;
}

int DataFormatsViewController::numberOfRowsInTableView(TableView *)
{
    return m_contentController ? static_cast<int>(m_contentController->contentRows.size()) : 0;
}

QWidget *DataFormatsViewController::viewForRow(TableView *table, int row)
{
    if (!m_contentController || row < 0 || row >= m_contentController->contentRows.size())
        return nullptr;
    const auto &value = m_contentController->contentRows.at(row);
    if (const auto *title = std::get_if<QString>(&value)) {
        // The help text depends on the kind of the first format under the title, so a title with
        // no format directly after it gets no view.
        const std::optional<TrovOutputFormatV2> next = formatAt(row + 1);
        if (!next)
            return nullptr;
        auto *header = qobject_cast<DataFormatHeaderTableCellView *>(table->makeView(DataFormatHeaderTableCellView::identifier));
        if (!header)
            return nullptr;
        header->label()->setText(*title);
        // Set for each header, also with nullopt: a reused cell would otherwise keep the help
        // button of another section.
        header->setHelpDescription(helpText(next->type));
        return header;
    }
    const TrovOutputFormatV2 &format = std::get<TrovOutputFormatV2>(value);
    QWidget *view = nullptr;
    FormatCellProtocol *cell = nullptr;
    if (isExportable(format.type)) {
        view = table->makeView(ExportableFormatCell::identifier);
        cell = dynamic_cast<FormatCellProtocol *>(view);
    } else {
        view = table->makeView(ActionableFormatCell::identifier);
        cell = dynamic_cast<FormatCellProtocol *>(view);
        if (cell) {
            // A reused cell may come from a row of another kind, so all three flags are written
            // each time, false ones included.
            cell->setIsCopiable(true);
            cell->setIsEditable(m_allowsEditing && isEditable(format.type));
            cell->setIsSearchable(isSearchable(format.type));
        }
    }
    if (!cell) {
        // A view that does not implement the cell protocol cannot be filled, and it is not handed
        // to the table, so it is deleted here.
        delete view;
        return nullptr;
    }
    cell->setFormat(format);
    // The value is shortened before the template and the result again after it: the first keeps
    // the template cheap, the second bounds what the label lays out.
    cell->label()->setText(rowText(format.applyTemplate(shownPart(format.data), true)));
    cell->setIsSelected(row == table->selectedRow());
    bool disabled = false;
    // Without an item ID no export can be matched to the row, so it stays enabled. CSV rows are
    // not disabled here either.
    if (m_currentTrovID) {
        if (format.type == FormatType::xlsx)
            disabled = exportCoordinator()->isExportingXlsx(*m_currentTrovID);
        else if (format.type == FormatType::docxMSWord)
            disabled = exportCoordinator()->isExportingDocx(*m_currentTrovID);
    }
    cell->setIsDisabledByExport(disabled);
    // Runs after the format, selection and export state are set, so that the cell is drawn from
    // the values of this row.
    cell->updateAppearance();
    cell->setDelegate(this);
    applyRowCorners(cell, row);
    return view;
}

void DataFormatsViewController::applyRowCorners(FormatCellProtocol *cell, int row)
{
    LayerView *container = cell->mainContainerView();
    if (!container || !m_contentController)
        return;
    // The two tests are independent: a row alone in its section gets 12 | 3 = 15, all four
    // corners, and a row in the middle gets 0.
    int corners = 0;
    if (m_contentController->isFirstRowInSection(row))
        corners |= LayerView::kMinXMaxYCorner | LayerView::kMaxXMaxYCorner; // 12: the top corners
    if (m_contentController->isLastRowInSection(row))
        corners |= LayerView::kMinXMinYCorner | LayerView::kMaxXMinYCorner; // 3: the bottom corners
    container->setMaskedCorners(corners);
    container->setCornerRadius(10);
}

double DataFormatsViewController::heightOfRow(TableView *, int row)
{
    // Must agree with the total in updateLayoutWith, which also subtracts headerHeightDifference
    // once per header.
    return isHeaderRow(row) ? m_itemSize.height() - headerHeightDifference : m_itemSize.height();
}

bool DataFormatsViewController::shouldSelectRow(TableView *, int row)
{
    return !isHeaderRow(row);
}

TableRowView *DataFormatsViewController::rowViewForRow(TableView *, int row)
{
    if (isHeaderRow(row))
        return new CustomHeaderTableRow;
    return m_tableView->watchPresses(new CustomTableRowView);
}

void DataFormatsViewController::didAddRowView(TableView *, TableRowView *rowView, int row)
{
    if (isHeaderRow(row))
        rowView->setBackgroundColor(kHeaderBackground);
}

void DataFormatsViewController::tableViewSelectionDidChange(TableView *table)
{
    const int row = table->selectedRow();
    // An emptied selection is not reported, and it leaves the flag for the next real choice.
    if (row < 0)
        return;
    const bool userInitiated = m_isUSerInitiated;
    // The flag is reset before the delegate is called, so a selection made from inside that call
    // starts from true and not from the value of this one.
    m_isUSerInitiated = true;
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{row, 0}, userInitiated);
}

void DataFormatsViewController::doubleClickOnRow()
{
    const int row = tableView()->clickedRow();
    // A double click outside the rows gives -1 and is ignored.
    if (row < 0)
        return;
    if (FormatsControllerDelegate *d = delegate())
        d->didDoubleClickCellAt(IndexPath{row, 0});
}

// --- keys ------------------------------------------------------------------------------------

bool DataFormatsViewController::userDidPressUpKey()
{
    const int row = selectedIndex();
    if (row < 0)
        return false;
    // The first selectable row is 1 under a title and 0 without one. In later sections the first
    // row is no edge of the list, so the key is left to the table.
    if ((row == 0 || row == 1) && m_contentController && m_contentController->isFirstRowInSection(row)) {
        if (FormatsControllerDelegate *d = delegate())
            d->didSelectPreviousBeforeFirstRow();
        // True marks the key as handled, even when there is no delegate to tell.
        return true;
    }
    return false;
}

bool DataFormatsViewController::userDidPressDownKey()
{
    const int row = selectedIndex();
    if (row < 0)
        return false;
    // With 5 rows the edge is row 4; on any row above it, false leaves the movement to the table.
    if (row == tableView()->numberOfRows() - 1) {
        if (FormatsControllerDelegate *d = delegate())
            d->didSelectNextOverLastRow();
        return true;
    }
    return false;
}

void DataFormatsViewController::userDidPressEnterKey()
{
    // The index is passed on unchecked and is -1 without a selection, so the delegate has to
    // reject it, as DataFormatRowActions::exportRow does.
    if (FormatsControllerDelegate *d = delegate())
        d->didHitEnterOnCellAt(IndexPath{selectedIndex(), 0});
}

// --- cell buttons ------------------------------------------------------------------------------

void DataFormatsViewController::didClickEdit(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    AppLogger::log(QStringLiteral("did click edit on cell ") + QString::number(row), AppLogger::RESULT);
    if (FormatsControllerDelegate *d = delegate())
        d->didClickEditCellAt(IndexPath{row, 0});
}

void DataFormatsViewController::didClickCopy(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    AppLogger::log(QStringLiteral("did click copy on cell ") + QString::number(row), AppLogger::RESULT);
    // Selecting the selected row again changes nothing in the table, so that case reports the
    // choice directly. Another row goes through selectCellAt, whose selection change triggers the
    // copy; that method also rejects -1, the row of a cell no longer in the table.
    if (row >= 0 && row == selectedIndex())
        chooseSelectedRowAgain();
    else
        selectCellAt(row, true);
}

void DataFormatsViewController::didClickFindSimilar(QWidget *cell)
{
    const int row = tableView()->rowForView(cell);
    if (FormatsControllerDelegate *d = delegate())
        d->didClickFindSimilarCellAt(IndexPath{row, 0});
}

void DataFormatsViewController::handleExportStateChange(const Notification &notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("trovID"));
    // Exports of other items are skipped, as are notifications whose ID is missing or not a
    // string. For a match, the reload makes viewForRow ask the coordinator for the current state.
    if (value.typeId() != QMetaType::QString || !m_currentTrovID || value.toString() != *m_currentTrovID)
        return;
    tableView()->reloadKeepingMark();
}

} // namespace vtt

/*
 * Fills a vertical list with strings, one item per row, and turns selections, keys and double
 * clicks into delegate calls. The controller is the table's data source and delegate: row count,
 * height, row view and item all come from m_content and m_itemSize, so those are set before
 * reloadData is called. Selection travels from the table through the row view into the item, which
 * recolours itself, while the controller passes the change on unless m_quiet is set. Double clicks
 * go the other way, from the item to the controller, which looks up the row.
 */
#include "rendering/FormatCollectionItems.h"

#include "rendering/FormatCells.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "platform/Appearance.h"
#include "platform/Bundle.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

const QColor kNormalText(15, 15, 15);
const QColor kSelectedText(243, 242, 247);
const QColor kSelectedBackground(0, 147, 255);
const QColor kOldSelectedBackground = QColor::fromRgbF(0.039f, 0.314f, 0.655f, 1.0f);

// The row of a collection item: pushes the selection into the item.
class CollectionItemRow final : public TableRowView {
public:
    // The inset goes on both sides, so the item is narrower than its row by twice the value: an
    // inset of 20 leaves 360 of a 400 wide row.
    explicit CollectionItemRow(double inset)
    {
        layout()->setContentsMargins(qRound(inset), 0, qRound(inset), 0);
    }
    // qobject_cast yields null for a row without a cell or with a cell of another type; such a row
    // only gets the base class handling and nothing is forwarded.
    void setSelected(bool selected) override
    {
        TableRowView::setSelected(selected);
        if (auto *item = qobject_cast<TrovFormatCollectionViewItem *>(cellView()))
            item->setSelected(selected);
        else if (auto *old = qobject_cast<EditingFormatCollectionViewItemOld *>(cellView()))
            old->setSelected(selected);
    }
};

} // namespace

// --- item ------------------------------------------------------------------------------------

TrovFormatCollectionViewItem::TrovFormatCollectionViewItem(QWidget *parent) : QWidget(parent)
{
    Appearance::applyAqua(this);
    // The label and the badge are children of this layer, not of the item itself, so its fill lies
    // behind them and recolouring it recolours the whole item.
    m_background = new LayerView(this);
    m_background->setBackgroundColor(Qt::white);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);

    m_label = new QLabel(m_background);
    // A QLabel left to guess would render text that looks like markup, so a format such as
    // "<b>x</b>" would lose its tags; plain text shows it literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    // Ignoring the text's own width keeps a long format from widening the row; the label takes
    // whatever the stretch factor below leaves it.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Appearance::applyAqua(m_label);
    const CopiedBadge badge = makeCopiedBadge(m_background);
    m_copiedContainer = badge.container;
    m_copiedLabelBackgroundView = badge.background;
    m_copiedLabel = badge.label;
    m_copiedLabel->setText(Bundle::main().localizedString(QStringLiteral("success.formats.labels.copied")));

    auto *inner = new QHBoxLayout(m_background);
    inner->setContentsMargins(12, 0, 8, 0);
    inner->addWidget(m_label, 1);
    inner->addWidget(m_copiedContainer);

    m_copiedLabel->hide();
    m_copiedLabelBackgroundView->setBackgroundColor(Qt::transparent);
    m_copiedLabelBackgroundView->setCornerRadius(m_copiedLabelBackgroundView->height() / 2.0);
    m_copiedContainer->hide();
    // Runs last because it touches the label, the badge and the background, which must all exist
    // by now.
    setSelected(false);
}

QColor TrovFormatCollectionViewItem::backgroundColor() const
{
    return m_background->backgroundColor();
}

// Sets every part that depends on the selection in both directions and reads no earlier state, so
// calling it twice with the same value does no harm. The badge colours are the reverse of the
// row's: a white pill on the blue fill.
void TrovFormatCollectionViewItem::setSelected(bool selected)
{
    m_isSelected = selected;
    m_copiedLabel->setVisible(selected);
    m_copiedContainer->setVisible(selected);
    m_copiedLabelBackgroundView->setVisible(selected);
    m_trailingToBadge = selected;
    setTextColor(m_label, selected ? kSelectedText : kNormalText);
    m_background->setBackgroundColor(selected ? kSelectedBackground : QColor(Qt::white));
    m_copiedLabelBackgroundView->setBackgroundColor(selected ? QColor(Qt::white) : QColor(Qt::transparent));
}

void TrovFormatCollectionViewItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (TrovFormatCollectionViewItemDelegate *d = delegate())
        d->didDoubleClickCellWithSender(this);
    event->ignore(); // the collection handles the click as well
}

// --- the older item ----------------------------------------------------------------------------

EditingFormatCollectionViewItemOld::EditingFormatCollectionViewItemOld(QWidget *parent) : QWidget(parent)
{
    m_contentView = new LayerView(this);
    m_contentView->setBackgroundColor(Qt::transparent);
    m_contentView->setCornerRadius(4);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 3, 0, 3); // 3.5 points above and below, rounded to pixels
    outer->addWidget(m_contentView);

    m_textLabel = new QLabel(m_contentView);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    m_textLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_copiedLabel = new QLabel(QStringLiteral("copied!"), m_contentView);
    m_copiedLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    m_copiedLabel->setAlignment(Qt::AlignCenter);
    m_copiedLabel->setFixedWidth(80);
    m_copiedLabel->setFrameShape(QFrame::StyledPanel);
    setTextColor(m_copiedLabel, kNormalText);
    Appearance::applyAqua(m_copiedLabel);
    m_copiedLabel->hide();

    auto *inner = new QHBoxLayout(m_contentView);
    inner->setContentsMargins(8, 0, 0, 0);
    inner->addWidget(m_textLabel, 1);
    inner->addWidget(m_copiedLabel);
    // Replaces the transparent fill set above with white. No delegate is told, since only a change
    // to selected is reported.
    setSelected(false);
}

void EditingFormatCollectionViewItemOld::setRepresentedObject(const QVariant &object)
{
    m_textLabel->setText(object.toString());
}

// Unlike the newer item, this one reports its own selection, and only on the step from unselected
// to selected: true, true, false, true gives two reports.
void EditingFormatCollectionViewItemOld::setSelected(bool selected)
{
    // Must be worked out before m_isSelected is overwritten. As the flag is already up to date
    // when the delegate is called, a delegate that selects the item again causes no second report.
    const bool becameSelected = selected && !m_isSelected;
    m_isSelected = selected;
    m_contentView->setBackgroundColor(selected ? kOldSelectedBackground : QColor(Qt::white));
    setTextColor(m_textLabel, selected ? kSelectedText : kNormalText);
    m_copiedLabel->setVisible(selected);
    if (becameSelected)
        if (TrovFormatCollectionViewItemDelegate *d = delegate())
            d->didSelectCellWithSender(this);
}

void EditingFormatCollectionViewItemOld::mouseDoubleClickEvent(QMouseEvent *event)
{
    AppLogger::log(QStringLiteral("Double click"), AppLogger::EVENTS);
    if (TrovFormatCollectionViewItemDelegate *d = delegate())
        d->didDoubleClickCellWithSender(this);
    // An ignored mouse event goes on to the parent widget, so the list still sees the double
    // click.
    event->ignore();
}

// --- collection view ----------------------------------------------------------------------------

void FormatsCollectionView::keyPressEvent(QKeyEvent *event)
{
    // Without a formats delegate both arrows fall through to the table's own handling, as do all
    // other keys.
    FormatsTableViewDelegate *delegate = formatsDelegate();
    bool handled = false;
    if (delegate && event->key() == Qt::Key_Down)
        handled = delegate->userDidPressDownKey();
    else if (delegate && event->key() == Qt::Key_Up)
        handled = delegate->userDidPressUpKey();
    if (handled) {
        // Accepting and returning keeps the table from moving the selection a second time for a
        // key the delegate has already dealt with.
        event->accept();
        return;
    }
    TableView::keyPressEvent(event);
}

// --- controller ---------------------------------------------------------------------------------

EditingFormatsViewController::EditingFormatsViewController(QObject *parent) : ViewController(parent) {}

// The pointer is null when the view was never loaded or the list was destroyed first. It is read
// directly because collectionView() would load the view during destruction.
EditingFormatsViewController::~EditingFormatsViewController()
{
    if (m_collectionView)
        m_collectionView->detach();
}

QWidget *EditingFormatsViewController::loadView()
{
    m_collectionView = new FormatsCollectionView;
    return makeListRootView(m_collectionView);
}

void EditingFormatsViewController::viewDidLoad()
{
    // The items paint their own selected fill, so the table's highlight is turned off.
    m_collectionView->setSelectionHighlightStyle(TableView::SelectionHighlightStyle::none);
    m_collectionView->setRowSpacing(qRound(kLineSpacing));
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    // viewForRow asks for items by this same identifier, so the two places must agree.
    m_collectionView->registerCell(TrovFormatCollectionViewItem::identifier,
                                   [] { return new TrovFormatCollectionViewItem; });
}

void EditingFormatsViewController::reloadWith(const QStringList &content, bool)
{
    m_content = content;
    collectionView()->reloadData();
}

void EditingFormatsViewController::makeFirstResponder()
{
    collectionView()->setFocus(Qt::OtherFocusReason);
}

void EditingFormatsViewController::updateLayoutWith(const QSizeF &size)
{
    m_scrollEnabled = false;
    collectionView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The size passed in is that of one row, and the delegate is told the height of the whole
    // list: rows, the gaps between them and one extra point. Three strings at height 32 give 2 * 7
    // + 3 * 32 + 1 = 111.
    const double n = m_content.size();
    if (FormatsControllerDelegate *d = delegate())
        d->willUpdateLayoutWith(QSizeF(size.width(), (n - 1) * kLineSpacing + n * size.height() + 1));
    // Has to be set before the reload, since heightOfRow reads it. The width leaves out the inset
    // on both sides: 400 becomes 360.
    m_itemSize = QSizeF(size.width() - 2 * boundEdge, size.height());
    collectionView()->reloadData();
    if (FormatsControllerDelegate *d = delegate())
        d->didUpdateLayout();
}

// Selects and scrolls without a report to the delegate. This relies on the table announcing the
// change while selectRow runs, as the flag is cleared straight afterwards.
void EditingFormatsViewController::selectQuietly(int row)
{
    m_quiet = true;
    collectionView()->selectRow(row);
    collectionView()->scrollRowToVisible(row);
    m_quiet = false;
}

// Reloads in any case, even for a row outside the list, which is then neither selected nor
// reported. With three strings, rows 0 to 2 are valid.
void EditingFormatsViewController::selectCellAt(int row)
{
    collectionView()->reloadData();
    if (row < 0 || row >= m_content.size())
        return;
    // Selecting quietly and then reporting by hand gives the delegate one report, whether or not
    // the table sees the row as a change. selectFirstCell and selectLastCell send none.
    selectQuietly(row);
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{row, 0}, true);
}

void EditingFormatsViewController::selectFirstCell()
{
    if (!m_content.isEmpty())
        selectQuietly(0);
}

void EditingFormatsViewController::selectLastCell()
{
    // The check matters because an empty list would give row -1.
    if (!m_content.isEmpty())
        selectQuietly(static_cast<int>(m_content.size()) - 1);
}

void EditingFormatsViewController::deselectAll()
{
    m_quiet = true;
    collectionView()->deselectAll();
    m_quiet = false;
}

int EditingFormatsViewController::numberOfRowsInTableView(TableView *)
{
    return static_cast<int>(m_content.size());
}

// Text and delegate are set on every request, so an item that served another row before carries
// nothing over. QStringList::value returns an empty string for a row out of range instead of
// failing.
QWidget *EditingFormatsViewController::viewForRow(TableView *table, int row)
{
    QWidget *view = table->makeView(TrovFormatCollectionViewItem::identifier);
    if (auto *item = qobject_cast<TrovFormatCollectionViewItem *>(view)) {
        item->textField()->setText(m_content.value(row));
        item->setDelegate(this);
    }
    return view;
}

double EditingFormatsViewController::heightOfRow(TableView *, int)
{
    return m_itemSize.height();
}

TableRowView *EditingFormatsViewController::rowViewForRow(TableView *, int)
{
    return new CollectionItemRow(boundEdge);
}

// Reports changes made through the table itself, such as a click or an arrow key. Changes made by
// selectQuietly and deselectAll are dropped here, and so is an empty selection, which has no row
// to name.
void EditingFormatsViewController::tableViewSelectionDidChange(TableView *table)
{
    if (m_quiet || table->selectedRow() < 0)
        return;
    if (FormatsControllerDelegate *d = delegate())
        d->didSelectCellAt(IndexPath{table->selectedRow(), 0}, true);
}

void EditingFormatsViewController::didDoubleClickCellWithSender(QWidget *item)
{
    // The row is looked up at the moment of the click, not stored in the item, so it stays right
    // after reloads. A negative result means the item is not in the list, and nothing is reported.
    const int row = collectionView()->rowForView(item);
    if (row < 0)
        return;
    if (FormatsControllerDelegate *d = delegate())
        d->didDoubleClickCellAt(IndexPath{row, 0});
}

} // namespace vtt

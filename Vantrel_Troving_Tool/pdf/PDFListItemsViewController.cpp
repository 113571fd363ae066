/*
 * Shows the PDF list as a table of file names whose action buttons appear while the pointer is
 * over a row. The controller is data source and delegate of the table and builds a cell for each
 * row it is asked for. Hovering moves a cell between normal and active, and setState puts the
 * buttons into the row or takes them out; a disabled cell does not react to the pointer entering.
 * A click reaches the controller with the button, from which it works out the row before telling
 * its own delegate.
 */
#include "pdf/PDFListItemsViewController.h"

#include <QVBoxLayout>

#include "foundation/VantrelLocalization.h"
#include "pdf/PDFPanels.h"
#include "platform/Images.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

const QColor kHighlight(246, 246, 248);
const QColor kSeparator(232, 232, 238);

// Icon and tooltip of one button. The icon name is used when the button is made and again in
// resetAppearance; the tooltip is the English text handed to pdfLocalized.
struct ButtonLook {
    const char *image;
    const char *tooltip;
};
const ButtonLook kRemoveLook{"pdf_list_trash_icon", "Remove file"};
const ButtonLook kDownloadLook{"pdf_list_download_icon", "Download file"};
const ButtonLook kOpenLook{"pdf_list_open_icon", "Open PDF in Trov Web"};

// A child widget does not paint its palette's Window colour by itself, so auto fill has to be
// switched on along with it.
void fill(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QWidget *plainContainer(QWidget *parent)
{
    auto *view = new QWidget(parent);
    // Lets a plain QWidget draw a background that comes from a style sheet.
    view->setAttribute(Qt::WA_StyledBackground);
    return view;
}

} // namespace

// Turns the integer that didPressAction sends back into an action: 0 to 2 are cast, -1 or 3 give
// no value. An action with a raw value above 2 would need the bound raised.
std::optional<PdfListCellAction> pdfListCellActionFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<PdfListCellAction>(rawValue);
}

// --- cell ---------------------------------------------------------------------------------

ActionablePdfListCell::ActionablePdfListCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(identifier);
    fill(this, Qt::white);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    edgesContainerView = plainContainer(this);
    outer->addWidget(edgesContainerView, 1);
    separatorView = plainContainer(this);
    separatorView->setFixedHeight(1);
    fill(separatorView, kSeparator);
    outer->addWidget(separatorView);

    auto *edges = new QHBoxLayout(edgesContainerView);
    edges->setContentsMargins(0, 0, 0, 0);
    mainContainerView = plainContainer(edgesContainerView);
    edges->addWidget(mainContainerView);
    fill(mainContainerView, Qt::white);

    auto *row = new QHBoxLayout(mainContainerView);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(12);
    labelContainerView = plainContainer(mainContainerView);
    auto *labelLayout = new QHBoxLayout(labelContainerView);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(labelContainerView);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The width a long file name would like is ignored, so it cannot widen the row or push the
    // buttons out; the label gets whatever space is left.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelLayout->addWidget(label);
    row->addWidget(labelContainerView, 1);

    accessoryContainerView = plainContainer(mainContainerView);
    buttonsStackView = new QHBoxLayout(accessoryContainerView);
    buttonsStackView->setContentsMargins(0, 0, 0, 0);
    buttonsStackView->setSpacing(14);
    row->addWidget(accessoryContainerView, 0, Qt::AlignVCenter);

    // The buttons need accessoryContainerView as parent, and the tooltips and icons need the
    // buttons. resetAppearance comes last and leaves the row in the normal state with an empty
    // stack.
    buildActionButtons();
    addHoverTrackingArea();
    applyToolTips();
    resetAppearance();
}

QToolButton *ActionablePdfListCell::makeActionButton(const QString &image, void (ActionablePdfListCell::*action)())
{
    auto *button = new QToolButton(accessoryContainerView);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setIcon(Images::named(image));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(20, 20);
    button->setCursor(Qt::PointingHandCursor);
    // Takes the current flag, so buttons built again on a disabled row are disabled too.
    button->setEnabled(m_isEnabled);
    button->hide();
    connect(button, &QToolButton::clicked, this, action);
    return button;
}

// Replaces all three buttons. The new ones are hidden, outside the stack and without tooltips, so
// applyToolTips and setState have to follow.
void ActionablePdfListCell::buildActionButtons()
{
    while (QLayoutItem *item = buttonsStackView->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // In the normal state the buttons are not in the stack, so the loop above misses them. One
    // that was there gets deleteLater twice, which Qt allows. On the first call the pointers are
    // still null.
    for (QToolButton *old : {removeButton.data(), downloadButton.data(), openInTrovWebButton.data()})
        if (old)
            old->deleteLater();
    removeButton = makeActionButton(QString::fromLatin1(kRemoveLook.image), &ActionablePdfListCell::onRemove);
    downloadButton = makeActionButton(QString::fromLatin1(kDownloadLook.image), &ActionablePdfListCell::onDownload);
    openInTrovWebButton = makeActionButton(QString::fromLatin1(kOpenLook.image), &ActionablePdfListCell::onOpenInTrovWeb);
}

void ActionablePdfListCell::addHoverTrackingArea()
{
    // The tracked area is the container holding both name and buttons, not the single buttons, so
    // the row as a whole decides when they show.
    addTrackingArea(mainContainerView, buttonTrackingUserInfo(mainContainerName), this,
                    [this](const QVariantMap &userInfo, bool entered) {
                        if (entered)
                            mouseEntered(userInfo);
                        else
                            mouseExited(userInfo);
                    });
}

void ActionablePdfListCell::applyToolTips()
{
    const auto tip = [](const ButtonLook &look) {
        return pdfLocalized(QString(), QString::fromLatin1(look.tooltip));
    };
    if (removeButton)
        removeButton->setToolTip(tip(kRemoveLook));
    if (downloadButton)
        downloadButton->setToolTip(tip(kDownloadLook));
    if (openInTrovWebButton)
        openInTrovWebButton->setToolTip(tip(kOpenLook));
}

// Returns a list of its own, which lets setState take buttons out of the layout while going
// through it.
QList<QToolButton *> ActionablePdfListCell::arrangedButtons() const
{
    QList<QToolButton *> buttons;
    for (int i = 0; i < buttonsStackView->count(); ++i)
        if (auto *button = qobject_cast<QToolButton *>(buttonsStackView->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

void ActionablePdfListCell::setBackground(const QColor &color)
{
    if (mainContainerView)
        fill(mainContainerView, color);
}

// Normal and disabled look alike, white and without buttons; they differ in that mouseEntered only
// activates a normal row.
void ActionablePdfListCell::setState(PdfListItemState state)
{
    m_state = state;
    for (QToolButton *button : arrangedButtons()) {
        // Removing a widget from a layout does not hide it, so both calls are needed. The button
        // stays alive as a child of accessoryContainerView for the next hover.
        button->hide();
        buttonsStackView->removeWidget(button);
    }
    if (state == PdfListItemState::active)
        showActionButtons();
    else
        setBackground(Qt::white);
}

// Expects the empty stack that setState leaves. The order here, download, open, remove, is the
// order from left to right.
void ActionablePdfListCell::showActionButtons()
{
    for (QToolButton *button : {downloadButton.data(), openInTrovWebButton.data(), removeButton.data()}) {
        if (!button)
            continue;
        buttonsStackView->addWidget(button);
        button->show();
    }
    setBackground(kHighlight);
}

void ActionablePdfListCell::resetAppearance()
{
    // This also drops a disabled state, so viewForRow sets the state after calling this method.
    setState(PdfListItemState::normal);
    if (removeButton)
        removeButton->setIcon(Images::named(QString::fromLatin1(kRemoveLook.image)));
    if (downloadButton)
        downloadButton->setIcon(Images::named(QString::fromLatin1(kDownloadLook.image)));
    if (openInTrovWebButton)
        openInTrovWebButton->setIcon(Images::named(QString::fromLatin1(kOpenLook.image)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
}

// Changes the flag and the buttons but not m_state: a row that is active keeps its buttons in
// view, greyed, until the pointer leaves.
void ActionablePdfListCell::setIsEnabled(bool enabled)
{
    m_isEnabled = enabled;
    for (QToolButton *button : {downloadButton.data(), openInTrovWebButton.data(), removeButton.data()})
        if (button)
            button->setEnabled(enabled);
}

void ActionablePdfListCell::mouseEntered(const QVariantMap &userInfo)
{
    // Checked apart from the state, because a row disabled through setIsEnabled alone can still be
    // in the normal state.
    if (!m_isEnabled)
        return;
    if (trackedButtonName(userInfo) == mainContainerName && m_state == PdfListItemState::normal)
        setState(PdfListItemState::active);
}

// Does not ask for m_isEnabled, so a row disabled while its buttons are showing still closes when
// the pointer leaves.
void ActionablePdfListCell::mouseExited(const QVariantMap &userInfo)
{
    if (trackedButtonName(userInfo) == mainContainerName && m_state == PdfListItemState::active)
        setState(PdfListItemState::normal);
}

// The button goes along because the cell does not know its row; the controller finds it from the
// button's place in the table.
void ActionablePdfListCell::onDownload()
{
    if (auto *delegate = m_delegate.get())
        delegate->didPressAction(downloadButton, PdfListCellAction::download);
}

void ActionablePdfListCell::onOpenInTrovWeb()
{
    if (auto *delegate = m_delegate.get())
        delegate->didPressAction(openInTrovWebButton, PdfListCellAction::open);
}

void ActionablePdfListCell::onRemove()
{
    if (auto *delegate = m_delegate.get())
        delegate->didPressAction(removeButton, PdfListCellAction::remove);
}

// --- rows controller ------------------------------------------------------------------------

PDFListItemsViewController::PDFListItemsViewController(QObject *parent) : ViewController(parent) {}

// The table was given this object as data source and delegate, so it is detached before the object
// goes. The check covers a controller whose view was never loaded.
PDFListItemsViewController::~PDFListItemsViewController()
{
    NotificationCenter::defaultCenter().removeObservers(this);
    if (tableView)
        tableView->detach();
}

QWidget *PDFListItemsViewController::loadView()
{
    tableView = new TableView;
    // Both members point to the same widget, as the table does its own scrolling.
    scrollView = tableView;
    tableView->setObjectName(QStringLiteral("pdfListTable"));
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    QWidget *root = makeListRootView(tableView);
    root->setAttribute(Qt::WA_StyledBackground);
    return root;
}

void PDFListItemsViewController::viewDidLoad()
{
    tableView->setRowSpacing(0);
    tableView->setSelectionHighlightStyle(TableView::SelectionHighlightStyle::none);
    QPalette palette = tableView->viewport()->palette();
    // The rows are drawn on the viewport, so the white background is set there and not on the
    // table itself.
    palette.setColor(QPalette::Window, Qt::white);
    tableView->viewport()->setPalette(palette);
    tableView->viewport()->setAutoFillBackground(true);
    reloadData();
    // The guarded pointer turns the callback into a no-op if the controller is gone by the time
    // the notification is delivered.
    QPointer<PDFListItemsViewController> self(this);
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

// Does nothing before the view is loaded; items set earlier are picked up by the call in
// viewDidLoad.
void PDFListItemsViewController::reloadData()
{
    if (tableView)
        tableView->reloadData();
}

ActionablePdfListCell *PDFListItemsViewController::cellAt(int row) const
{
    return tableView ? qobject_cast<ActionablePdfListCell *>(tableView->viewAtRow(row)) : nullptr;
}

int PDFListItemsViewController::numberOfRowsInTableView(TableView *)
{
    return static_cast<int>(pdfItems.size());
}

// Makes a new cell without a parent on each call and returns it to the table. An index outside the
// list gives null.
QWidget *PDFListItemsViewController::viewForRow(TableView *, int row)
{
    if (row < 0 || row >= pdfItems.size())
        return nullptr;
    auto *cell = new ActionablePdfListCell;
    cell->label->setText(pdfItems.at(row).fileName);
    cell->resetAppearance();
    cell->setIsEnabled(isEnabled);
    cell->setDelegate(this);
    // Has to come after resetAppearance, which sets normal. Without the disabled state the row
    // would rely on the enabled flag alone to ignore the pointer.
    cell->setState(isEnabled ? PdfListItemState::normal : PdfListItemState::disabled);
    return cell;
}

// The row is worked out at the moment of the click, so it follows the table's current rows.
// Without a table it is -1, and the delegate is still told, so it must cope with that value.
void PDFListItemsViewController::didPressAction(QAbstractButton *button, PdfListCellAction action)
{
    const int row = tableView ? tableView->rowForView(button) : -1;
    if (auto *delegate = m_delegate.get())
        delegate->didClickActionCellAt(row, static_cast<int>(action), button);
}

} // namespace vtt

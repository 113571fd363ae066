// PDFConversionViewController: adding files, the rows and the screen's state, the format.
#include "pdf/PDFConversionViewController.h"

#include <algorithm>

#include "foundation/RecognitionErrorValue.h"
#include "pdf/PDFConversionShared.h"
#include "platform/OpenPanel.h"
#include "ui/DropView.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

using namespace pdfconversion;

// --- adding files -------------------------------------------------------------------------------

void PDFConversionViewController::onAddPdf()
{
    send(NavigationAction::plain(NavigationAction::Case::willOpenFileWindow));
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    options.allowedContentTypes = {ContentType::pdf};
    const OpenPanelResult result = OpenPanel::runModal(options);
    // Sent before the response is looked at, so that a cancelled panel is reported as closed too.
    send(NavigationAction::plain(NavigationAction::Case::didCLoseFileWindow));
    if (result.response != modalResponseOK)
        return;
    for (const QUrl &url : result.urls)
        addPdfItem(url);
}

void PDFConversionViewController::didStartDragSession()
{
    if (addPdfSourceView)
        addPdfSourceView->setBackgroundColor(kDropZoneDragging);
}

void PDFConversionViewController::didEndDragSession()
{
    if (addPdfSourceView)
        addPdfSourceView->setBackgroundColor(kDropZone);
}

void PDFConversionViewController::addPdfItem(const QUrl &fileURL)
{
    const PdfItem row = PdfItem::initFromFileURL(fileURL);
    // Rows are unique by fileName: a further file with the same name is dropped without a message.
    for (const PdfItem &existing : std::as_const(pdfItems))
        if (existing.fileName == row.fileName)
            return;
    pdfItems.append(row);
    refreshItemsTable();
    updateItemsContainerHeight(true);
    // Set after refreshItemsTable(), which in an idle state runs updateStateAfterCheck() and would
    // replace checking with prepare.
    state = State::checking;
    applyState();
    // The row must already be in the list, because checkNewRow() stores its result through
    // replacePdfItem(), which ignores unknown uids.
    checkNewRow(row);
}

void PDFConversionViewController::checkNewRow(const PdfItem &row)
{
    // No request is made for a file at or over the limit. The row is marked and the state updated
    // at once, which blocks the conversion until the row is removed.
    if (tooLarge(row)) {
        PdfItem blocked = row;
        blocked.state = PdfItemState::maxFileSizeError;
        replacePdfItem(blocked);
        updateItemsContainerHeight(true);
        updateStateAfterCheck();
        return;
    }
    QPointer<PDFConversionViewController> self(this);
    m_pdfApiService->fetchPdfStatus(row, [self, row](const PdfItem &result, const std::optional<ApiError> &error) {
        if (!self)
            return;
        PdfItem checked = row;
        // After an error the row keeps the state it was added with. Just errors of the service
        // itself are passed on to the delegate side; a network error leaves no trace but the row's
        // unchanged state.
        if (error) {
            if (const auto *api = std::get_if<VantrelApiError>(&*error))
                self->send(NavigationAction::didGetApiError(toError(RecognitionError(*api))));
        } else {
            takeLookup(checked, result);
        }
        log(QStringLiteral("Got pdf item ") + checked.fileName + QStringLiteral(" -- state: ") +
            pdfItemStateName(checked.state));
        self->replacePdfItem(checked);
        self->updateItemsContainerHeight(true);
        // Ends the checking state after a failed look-up too, so the controls do not stay
        // disabled.
        self->updateStateAfterCheck();
    });
}

// --- rows and state -----------------------------------------------------------------------------

void PDFConversionViewController::updateStateAfterCheck()
{
    // One row over the limit blocks the whole list. With three rows, one of them too large, the
    // state is blocked; removing that row gives prepare, and removing all of them gives initial.
    if (pdfItems.isEmpty())
        state = State::initial;
    else if (std::any_of(pdfItems.cbegin(), pdfItems.cend(),
                         [](const PdfItem &item) { return item.state == PdfItemState::maxFileSizeError; }))
        state = State::blocked;
    else
        state = State::prepare;
    applyState();
}

void PDFConversionViewController::refreshItemsTable()
{
    if (isViewLoaded() && m_pdfItemsViewController) {
        // The table works on its own copy of the rows, so each change of pdfItems has to be handed
        // over before the reload.
        m_pdfItemsViewController->pdfItems = pdfItems;
        m_pdfItemsViewController->reloadData();
    }
    // Just the idle states follow the rows here. Checking, processing, completed and error are
    // left by their own steps, so a row replaced during an export does not end the run. There is
    // no loop, since applyState() does not call this method.
    if (state == State::initial || state == State::prepare || state == State::blocked)
        updateStateAfterCheck();
}

void PDFConversionViewController::replacePdfItem(const PdfItem &item)
{
    // The uid identifies the row, so its position may have changed since the caller took its copy.
    // An item whose uid is no longer listed is dropped and never added again.
    for (PdfItem &row : pdfItems)
        if (row.uid == item.uid) {
            row = item;
            refreshItemsTable();
            return;
        }
}

int PDFConversionViewController::itemsContainerHeight(const QList<PdfItem> &items)
{
    if (items.isEmpty())
        return 0;
    // A fixed 28 plus the height of each row, capped at 228. If rows were 40 high, three would
    // give 148, while six would give 268 and be cut to 228.
    int height = 28;
    for (const PdfItem &item : items)
        height += PDFItemsViewController::rowHeight(item);
    return std::min(height, 228);
}

void PDFConversionViewController::updateItemsContainerHeight(bool animated)
{
    (void)animated; // the layout moves at once
    // Stored even without a view, so the height is known before the screen is loaded.
    m_itemsHeight = itemsContainerHeight(pdfItems);
    if (!isViewLoaded())
        return;
    itemsContainer->setFixedHeight(m_itemsHeight);
    itemsContainer->setVisible(m_itemsHeight > 0);
    // The slot lies between two layout gaps of kSpacing, so 16 - 2 * 6 leaves 4 for the slot and
    // 16 in total. Without rows it collapses to 0.
    m_itemsSlot->setFixedHeight(m_itemsHeight == 0 ? 0 : 16 - 2 * kSpacing);
}

void PDFConversionViewController::setControlsMode(ControlsMode mode)
{
    m_controlsMode = mode;
    // True for enabledExceptConvert as well: in a blocked list the user must still be able to
    // remove rows and add others.
    const bool enabled = mode != ControlsMode::disabled;
    // The casts give the list a single element type, since the buttons are of different classes.
    for (QWidget *control : {static_cast<QWidget *>(removeAllItemsButton), static_cast<QWidget *>(addPdfButton),
                             static_cast<QWidget *>(selectFormatButton), static_cast<QWidget *>(backPDFListButton)})
        if (control)
            control->setEnabled(enabled);
    if (destinationView)
        destinationView->isEnabled = enabled;
    if (convertButton) {
        // Needs the full mode and at least one row, so the button stays off in the initial state
        // although the mode there is enabled.
        convertButton->setEnabled(mode == ControlsMode::enabled && !pdfItems.isEmpty());
        convertButton->applyAppearance();
    }
    if (closeDownloadContainerButton)
        closeDownloadContainerButton->setEnabled(mode == ControlsMode::enabled);
    if (m_pdfItemsViewController) {
        // The flag takes effect with the reload, which is why the rows are handed over again even
        // if they did not change.
        m_pdfItemsViewController->isEnabled = enabled;
        m_pdfItemsViewController->pdfItems = pdfItems;
        m_pdfItemsViewController->reloadData();
    }
}

void PDFConversionViewController::setBannerOffset(int offset, bool animated)
{
    (void)animated;
    m_bannerOffset = offset;
    if (!m_bannerSlot)
        return;
    // The banner is 70 high and a negative offset slides it out at the top while the slot shrinks
    // with it. At -20 the slot is 50 high and the banner's upper 20 are cut off; at -70 nothing is
    // left and the slot is hidden.
    m_bannerSlot->setFixedHeight(70 + offset);
    downloadContainer->setGeometry(0, offset, m_bannerSlot->width(), 70);
    m_bannerSlot->setVisible(70 + offset > 0);
}

void PDFConversionViewController::hideDownloadBanner(bool animated)
{
    if (downloadCompletedCheckmark)
        downloadCompletedCheckmark->hide();
    if (closeDownloadContainerButton)
        closeDownloadContainerButton->hide();
    setBannerOffset(bannerHiddenOffset, animated);
}

void PDFConversionViewController::applyState()
{
    // Without a view just the controls mode is recorded. This choice repeats the modes of the
    // switch below, so a state added or changed there must be changed here too.
    if (!isViewLoaded()) {
        m_controlsMode = state == State::checking || state == State::processing ? ControlsMode::disabled
                         : state == State::blocked                              ? ControlsMode::enabledExceptConvert
                                                                                : ControlsMode::enabled;
        return;
    }
    // From here on the widgets are used without null checks, which relies on the loaded view.
    removeAllItemsButton->setVisible(state != State::initial);
    setTitleColor(removeAllItemsButton, kTitle);
    setTitleColor(closeDownloadContainerButton, kTitle);
    switch (state) {
    case State::initial:
        setControlsMode(ControlsMode::enabled);
        // The list may just have been emptied, so the container has to collapse.
        updateItemsContainerHeight(true);
        hideDownloadBanner(false);
        break;
    // The banner is left as it is; the state that follows the check decides about it.
    case State::checking: setControlsMode(ControlsMode::disabled); break;
    case State::prepare:
        setControlsMode(ControlsMode::enabled);
        hideDownloadBanner(false);
        break;
    case State::processing:
        setControlsMode(ControlsMode::disabled);
        // Starts from zero, because the bar may still hold the value of the previous run.
        processingProgress->setValue(0);
        setBannerOffset(bannerProcessingOffset, true);
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Processing...")));
        downloadCompletedLabel->show();
        processingProgress->show();
        downloadCompletedCheckmark->hide();
        closeDownloadContainerButton->hide();
        break;
    case State::completed:
        setControlsMode(ControlsMode::enabled);
        processingProgress->hide();
        closeDownloadContainerButton->show();
        setBannerOffset(bannerResultOffset, false);
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Completed")));
        downloadCompletedLabel->show();
        downloadCompletedCheckmark->show();
        break;
    case State::error:
        setControlsMode(ControlsMode::enabled);
        // The failure shows in the rows themselves, so the banner keeps just its close button.
        downloadCompletedLabel->hide();
        processingProgress->hide();
        closeDownloadContainerButton->show();
        setBannerOffset(bannerResultOffset, false);
        break;
    case State::blocked:
        // Everything but convert and the banner's close button stays usable, so the row that is
        // too large can be removed.
        setControlsMode(ControlsMode::enabledExceptConvert);
        hideDownloadBanner(false);
        break;
    }
}

void PDFConversionViewController::onRemoveAllItems()
{
    pdfItems.clear();
    refreshItemsTable();
    // Needed after a completed or failed run, where refreshItemsTable() leaves the state alone.
    state = State::initial;
    applyState();
}

void PDFConversionViewController::onCloseDownloadContainer()
{
    // Closes just the banner: the state and the rows stay, so the files can be exported again.
    hideDownloadBanner(true);
    if (processingProgress)
        processingProgress->setValue(0);
}

void PDFConversionViewController::onBack() { send(NavigationAction::plain(NavigationAction::Case::pdfList)); }

void PDFConversionViewController::resetIfFinished()
{
    // A completed run is cleared away with its rows. After an error the rows stay so they can be
    // retried, and just the banner goes; the state remains error.
    if (state == State::completed) {
        pdfItems.clear();
        refreshItemsTable();
        state = State::initial;
        applyState();
    }
    if (state == State::error && isViewLoaded()) {
        downloadCompletedCheckmark->hide();
        closeDownloadContainerButton->hide();
        setBannerOffset(bannerHiddenOffset, false);
    }
}

// --- format -------------------------------------------------------------------------------------

const QList<ConversionFormat> &PDFConversionViewController::menuFormats()
{
    // The order is the order in the menu. didSelectFormat() also accepts nothing outside this
    // list, so a format missing here cannot be chosen.
    static const QList<ConversionFormat> formats{ConversionFormat::md,   ConversionFormat::mdZip,
                                                 ConversionFormat::vmd,  ConversionFormat::vmdZip,
                                                 ConversionFormat::docx, ConversionFormat::tex,
                                                 ConversionFormat::html, ConversionFormat::xlsx};
    return formats;
}

QMenu *PDFConversionViewController::makeFormatMenu()
{
    auto *menu = new QMenu(view());
    menu->setObjectName(QStringLiteral("formatMenu"));
    // A new menu is made for each click, so it deletes itself on closing; otherwise they would
    // pile up under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    for (ConversionFormat format : menuFormats()) {
        // The trailing spaces widen the menu.
        QAction *item = menu->addAction(ConversionFormats::title(format) + QString(120, u' '));
        // Stored as an int, the one type didSelectFormat() accepts.
        item->setData(QVariant::fromValue(static_cast<int>(format)));
        item->setProperty("conversionFormat", true);
        connect(item, &QAction::triggered, this, [this, item] {
            // An action without the marker hands over an invalid value, which didSelectFormat()
            // ignores.
            didSelectFormat(item->property("conversionFormat").toBool() ? item->data() : QVariant());
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { send(NavigationAction::plain(NavigationAction::Case::willOpenMenu)); });
    connect(menu, &QMenu::aboutToHide, this, [this] { send(NavigationAction::plain(NavigationAction::Case::didCLoseMenu)); });
    return menu;
}

void PDFConversionViewController::onSelectFormat()
{
    QMenu *menu = makeFormatMenu();
    QWidget *sender = selectFormatButton ? static_cast<QWidget *>(selectFormatButton) : view();
    // popup() returns at once and the choice arrives later through the action's signal, so the
    // menu must outlive this call. It opens 34 below the top of the button, or of the view if
    // there is no button.
    menu->popup(sender->mapToGlobal(QPoint(0, 34)));
}

void PDFConversionViewController::didSelectFormat(const QVariant &representedObject)
{
    if (!representedObject.isValid() || representedObject.typeId() != QMetaType::Int)
        return;
    const int raw = representedObject.toInt();
    const auto format = static_cast<ConversionFormat>(raw);
    // The cast accepts any number, so the value is checked against the offered formats before it
    // is used.
    if (!menuFormats().contains(format))
        return;
    // Stored even without a label. The next export reads it, while a retry prefers the format of
    // the row's own conversion.
    selectedFormat = format;
    if (selectedFormatLabel)
        selectedFormatLabel->setText(ConversionFormats::title(format));
}

} // namespace vtt

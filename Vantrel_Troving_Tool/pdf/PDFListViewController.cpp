/*
 * Runs the PDF list screen: it pages the items in, passes them to a child controller that draws
 * the rows, and carries out the download, open and remove requests of a row. The busy or error
 * mode lives in m_processingState, and applyProcessingState turns it into spinner, cover, banner
 * and row settings. Paging rests on m_pagination, m_isRequstedNextPage and m_pageGeneration
 * together, so a change to one has to respect the other two. An export ends in two steps, first
 * the conversion and then the save, and the second one closes a successful run. Navigation leaves
 * through send, and asynchronous answers hold the controller by QPointer because it may be gone
 * when they arrive.
 */
#include "pdf/PDFListViewController.h"

#include <QCursor>
#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ConversionRecords.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "platform/Storyboard.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

const QColor kBlue(0x00, 0x93, 0xFF);
const QColor kBanner(246, 246, 248);
const QColor kText(0x0F, 0x0F, 0x0F);
constexpr int kBannerHeight = 70;
constexpr int kTopBarHeight = 60;

bool defaultsFlag(QLatin1StringView key)
{
    return ApplicationController::userDefaults().boolean(QString(key), true);
}

// Colours the widget through its palette. A child widget does not normally paint its Window
// colour, hence the auto-fill flag; children without a palette of their own inherit both colours.
void pdfListFill(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::WindowText, kText);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel *bannerLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QLabel *markView(QWidget *parent, const QString &image)
{
    auto *mark = new QLabel(parent);
    mark->setPixmap(Images::named(image).pixmap(22, 22));
    mark->setFixedSize(22, 22);
    return mark;
}

} // namespace

// Accepts 0 to 4, one number for each of the five states handled in applyProcessingState; -1 or 5
// gives nullopt. The upper bound has to move when a state is added, or the cast will refuse it.
std::optional<PDFListViewController::PdfListState> PDFListViewController::stateFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<PdfListState>(rawValue);
}

// The order here is the order of the entries in the export menu. The list is built on the first
// call and lives until the program ends, so the returned reference stays valid.
const QList<ConversionFormat> &PDFListViewController::exportFormats()
{
    static const QList<ConversionFormat> formats = {
        ConversionFormat::originalPdf, ConversionFormat::md,   ConversionFormat::mdZip,
        ConversionFormat::vmd,         ConversionFormat::vmdZip, ConversionFormat::docx,
        ConversionFormat::tex,         ConversionFormat::html, ConversionFormat::xlsx,
    };
    return formats;
}

// The service's own message is used when the error is a VantrelApiError with non-empty text. A
// missing message, an empty one or another kind of error gives the generic text, so a label is not
// left blank by a blank message.
QString PDFListViewController::errorText(const ApiError &error)
{
    if (const auto *api = std::get_if<VantrelApiError>(&error))
        return api->message && !api->message->isEmpty() ? *api->message : genericErrorText;
    return genericErrorText;
}

// Either dependency may be null: the service then falls back to a new PDFApiService of this
// controller's own, the coordinator to the shared instance. Passing them in lets a caller
// substitute both.
PDFListViewController::PDFListViewController(std::shared_ptr<PDFApiServicing> pdfApiService,
                                             std::shared_ptr<PDFExportCoordinator> pdfExportCoordinator,
                                             QObject *parent)
    : ViewController(parent),
      m_pdfApiService(pdfApiService ? std::move(pdfApiService) : std::make_shared<PDFApiService>()),
      m_pdfExportCoordinator(pdfExportCoordinator ? std::move(pdfExportCoordinator) : PDFExportCoordinator::shared())
{
}

PDFListViewController::~PDFListViewController()
{
    // The export menu is deleted by hand because its parent is the button's window, or nothing at
    // all, and not this controller. Left alone it could outlive the screen whose slots it calls.
    NotificationCenter::defaultCenter().removeObservers(this);
    if (m_exportMenu)
        delete m_exportMenu.data();
}

// --- view ------------------------------------------------------------------------------------

QWidget *PDFListViewController::loadView()
{
    // Builds the widgets without putting them in a working state; viewDidLoad styles them and sets
    // the first state. Just the top bar and the rows container go into the column layout. The
    // cover, spinners, error label, reload button and banner are plain children of root, so they
    // can overlap the rows but must be placed by layoutOverlays.
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("pdfListScreen"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topBar = new QWidget(root);
    topBar->setFixedHeight(kTopBarHeight);
    auto *topRow = new QHBoxLayout(topBar);
    topRow->setContentsMargins(20, 12, 20, 12);
    topRow->addStretch(1);
    addPdfNewSourceView = new QWidget(topBar);
    addPdfNewSourceView->setObjectName(QStringLiteral("addPdfNewSourceView"));
    auto *sourceLayout = new QHBoxLayout(addPdfNewSourceView);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    addPdfNewButton = new QPushButton(addPdfNewSourceView);
    addPdfNewButton->setObjectName(QStringLiteral("addPdfNewButton"));
    addPdfNewButton->setFlat(true);
    addPdfNewButton->setCursor(Qt::PointingHandCursor);
    addPdfNewButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Medium"), 14));
    addPdfNewButton->setMinimumSize(150, 36);
    sourceLayout->addWidget(addPdfNewButton);
    topRow->addWidget(addPdfNewSourceView);
    column->addWidget(topBar);

    listItemsControllerContainer = new QWidget(root);
    listItemsControllerContainer->setObjectName(QStringLiteral("listItemsControllerContainer"));
    column->addWidget(listItemsControllerContainer, 1);

    // Laid over the rows by layoutOverlays.
    listItemsCoverView = new QWidget(root);
    listItemsCoverView->setObjectName(QStringLiteral("listItemsCoverView"));
    processingActivityIndicator = new ProgressIndicator(root);
    processingActivityIndicator->setStyle(ProgressIndicator::Style::spinning);
    processingActivityIndicator->hide();
    fetchingActivityIndicator = new ProgressIndicator(root);
    fetchingActivityIndicator->setStyle(ProgressIndicator::Style::spinning);
    fetchingActivityIndicator->setControlSize(ProgressIndicator::ControlSize::small);
    fetchingActivityIndicator->hide();
    fetchingErrorLabel = new QLabel(root);
    fetchingErrorLabel->setObjectName(QStringLiteral("fetchingErrorLabel"));
    fetchingErrorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    fetchingErrorLabel->setAlignment(Qt::AlignCenter);
    fetchingErrorLabel->setWordWrap(true);
    reloadListButton = new QPushButton(root);
    reloadListButton->setObjectName(QStringLiteral("reloadListButton"));
    reloadListButton->setCursor(Qt::PointingHandCursor);

    downloadContainer = new QWidget(root);
    downloadContainer->setObjectName(QStringLiteral("downloadContainer"));
    auto *banner = new QHBoxLayout(downloadContainer);
    banner->setContentsMargins(20, 10, 16, 10);
    banner->setSpacing(12);
    // Both marks share the left end of the banner. A hidden widget takes no room in a layout, so
    // the texts follow directly after whichever mark is shown.
    downloadCompletedCheckmark = markView(downloadContainer, QStringLiteral("pdf_list_download_completed"));
    errorCheckmark = markView(downloadContainer, QStringLiteral("alert_pdf_icon"));
    banner->addWidget(downloadCompletedCheckmark);
    banner->addWidget(errorCheckmark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    downloadCompletedLabel = bannerLabel(downloadContainer);
    downloadCompletedLabel->setObjectName(QStringLiteral("downloadCompletedLabel"));
    processingErrorLabel = bannerLabel(downloadContainer);
    processingErrorLabel->setObjectName(QStringLiteral("processingErrorLabel"));
    processingProgress = new QProgressBar(downloadContainer);
    // Percent scale, matching the clamp in exportItem's progress callback.
    processingProgress->setRange(0, 100);
    processingProgress->setTextVisible(false);
    processingProgress->setFixedHeight(6);
    texts->addWidget(downloadCompletedLabel);
    texts->addWidget(processingErrorLabel);
    texts->addWidget(processingProgress);
    banner->addLayout(texts, 1);
    closeDownloadContainerButton = new QToolButton(downloadContainer);
    closeDownloadContainerButton->setObjectName(QStringLiteral("closeDownloadContainerButton"));
    closeDownloadContainerButton->setIcon(Images::named(QStringLiteral("close_confirmation")));
    closeDownloadContainerButton->setIconSize(QSize(16, 16));
    closeDownloadContainerButton->setAutoRaise(true);
    closeDownloadContainerButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    closeDownloadContainerButton->setCursor(Qt::PointingHandCursor);
    banner->addWidget(closeDownloadContainerButton, 0, Qt::AlignTop);

    connect(addPdfNewButton, &QPushButton::clicked, this, &PDFListViewController::onUploadNewPdf);
    connect(reloadListButton, &QPushButton::clicked, this, &PDFListViewController::onReloadList);
    connect(closeDownloadContainerButton, &QToolButton::clicked, this, &PDFListViewController::onCloseDownloadContainer);
    return root;
}

void PDFListViewController::viewDidLoad()
{
    // The order matters: the rows controller must exist before setProcessingState at the end,
    // since applyProcessingState returns early without it and the first state would not reach the
    // widgets.
    QWidget *root = view();
    pdfListFill(root, Qt::white);

    // The rows.
    if (Storyboard *board = Storyboard::named(storyboardName))
        m_pdfListItemsViewController = board->instantiateAs<PDFListItemsViewController>(
            PDFListItemsViewController::sceneIdentifier);
    // The storyboard may be absent or may not yield the scene; the screen then builds the rows
    // controller directly, so the code below can rely on having one.
    if (!m_pdfListItemsViewController)
        m_pdfListItemsViewController = std::make_unique<PDFListItemsViewController>();
    QWidget *rows = m_pdfListItemsViewController->view();
    auto *pin = new QVBoxLayout(listItemsControllerContainer);
    pin->setContentsMargins(0, 0, 0, 0);
    rows->setParent(listItemsControllerContainer);
    pin->addWidget(rows);
    m_pdfListItemsViewController->setDelegate(this);
    if (TableView *table = m_pdfListItemsViewController->scrollView) {
        // Scrolling, a turn of the wheel at either end and every change of
        // the visible area count as a move of the visible bounds.
        table->viewport()->installEventFilter(this);
        // Both signals are needed: valueChanged reports scrolling, while rangeChanged reports rows
        // or a viewport whose size changed without the position moving.
        connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsChanged(); });
        connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { boundsChanged(); });
    }

    // Style.
    addPdfNewSourceView->setAttribute(Qt::WA_StyledBackground);
    // The id selectors keep the blue rounded box on the container; the button inside stays
    // transparent and shows it through.
    addPdfNewSourceView->setStyleSheet(
        QStringLiteral("#addPdfNewSourceView { background: #0093FF; border: none; border-radius: 6px; }"
                       "#addPdfNewButton { color: white; background: transparent; border: none; padding: 0 14px; }"));
    // The cover is white at 204 of 255, which is 80 percent, so the rows stay faintly visible
    // beneath it while the list is busy.
    listItemsCoverView->setAttribute(Qt::WA_StyledBackground);
    listItemsCoverView->setStyleSheet(QStringLiteral("#listItemsCoverView { background: rgba(255, 255, 255, 204); }"));
    pdfListFill(listItemsControllerContainer, Qt::white);
    pdfListFill(downloadContainer, kBanner);
    reloadListButton->hide();
    fetchingErrorLabel->hide();

    addPdfNewButton->setText(pdfLocalized(QString(), QStringLiteral("Upload new PDF")));
    reloadListButton->setText(pdfLocalized(QString(), QStringLiteral("Try again")));

    // Sets the banner offset to its hidden value before the first appearance. reloadIfNeeded
    // compares that offset with bannerShown and would skip the first load if the banner counted as
    // shown.
    hideDownloadBanner(false);
    setProcessingState(PdfListState::ready);
    layoutOverlays();
}

void PDFListViewController::viewWillAppear()
{
    // Coming back to the screen starts the list again from its first page, unless reloadIfNeeded
    // finds work or a banner still in place.
    reloadIfNeeded();
}

void PDFListViewController::viewDidLayout()
{
    layoutOverlays();
}

bool PDFListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel turn at the end of the list leaves the scroll value unchanged, so valueChanged stays
    // silent and the event itself has to be watched. The check is queued so that the table handles
    // the event first and its new geometry is read. The event is only observed here and goes on to
    // the base class.
    if (m_pdfListItemsViewController && m_pdfListItemsViewController->scrollView &&
        watched == m_pdfListItemsViewController->scrollView->viewport() &&
        (event->type() == QEvent::Wheel || event->type() == QEvent::Resize))
        MainQueue::async([self = QPointer<PDFListViewController>(this)] {
            if (self)
                self->boundsChanged();
        });
    return ViewController::eventFilter(watched, event);
}

// Everything laid over the rows follows the rows' area; the banner hangs
// from the top by its offset; the confirmation covers the whole screen.
void PDFListViewController::layoutOverlays()
{
    if (!isViewLoaded())
        return;
    QWidget *root = view();
    const QRect rows = listItemsControllerContainer->geometry();
    listItemsCoverView->setGeometry(rows);
    const QSize spinner = processingActivityIndicator->sizeHint();
    processingActivityIndicator->setGeometry(QRect(rows.center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
    const QSize fetching = fetchingActivityIndicator->sizeHint();
    // With no items yet the small spinner sits in the middle of the empty area. With rows loaded
    // it moves to 16 pixels above the bottom edge, where the next page will appear.
    const int fetchingY = m_pdfItems.isEmpty() ? rows.center().y() - fetching.height() / 2 : rows.bottom() - fetching.height() - 16;
    fetchingActivityIndicator->setGeometry(QRect(QPoint(rows.center().x() - fetching.width() / 2, fetchingY), fetching));
    // Keeps 40 pixels free on either side, within 100 to 520. An area 1000 wide gives 520, one 400
    // wide gives 320, and one 150 wide gives 70, which is lifted to 100.
    const int labelWidth = std::min(rows.width() - 80, 520);
    fetchingErrorLabel->setFixedWidth(std::max(labelWidth, 100));
    fetchingErrorLabel->adjustSize();
    fetchingErrorLabel->move(rows.center().x() - fetchingErrorLabel->width() / 2,
                             rows.center().y() - fetchingErrorLabel->height() - 10);
    reloadListButton->adjustSize();
    reloadListButton->move(rows.center().x() - reloadListButton->width() / 2, rows.center().y() + 10);
    // The banner is moved by this offset alone. Code that changes topDowloadingContainer must
    // reach layoutOverlays afterwards, or the banner stays where it was.
    downloadContainer->setGeometry(0, topDowloadingContainer, root->width(), kBannerHeight);
    if (confirmView)
        confirmView->setGeometry(root->rect());

    // Later calls end up on top: the cover goes under the spinners and the error controls, the
    // banner above those, and an open confirmation above everything.
    listItemsCoverView->raise();
    processingActivityIndicator->raise();
    fetchingActivityIndicator->raise();
    fetchingErrorLabel->raise();
    reloadListButton->raise();
    downloadContainer->raise();
    if (confirmView)
        confirmView->raise();
}

// Hides the child controller's view and not its container, because layoutOverlays still reads the
// container's geometry to place the error label and the reload button.
void PDFListViewController::setRowsShown(bool shown)
{
    m_rowsShown = shown;
    if (m_pdfListItemsViewController)
        m_pdfListItemsViewController->view()->setVisible(shown);
}

// --- state -----------------------------------------------------------------------------------

void PDFListViewController::setProcessingState(PdfListState state)
{
    // Stored before it is applied, so the state is right even when applying it returns early for
    // lack of a view.
    m_processingState = state;
    applyProcessingState();
}

// Brings the widgets into line with m_processingState. The banner's wording is in part left to the
// callers: the error states bring the banner into view but set no text, so a message call goes
// with them.
void PDFListViewController::applyProcessingState()
{
    if (!isViewLoaded() || !m_pdfListItemsViewController)
        return;
    PDFListItemsViewController &rows = *m_pdfListItemsViewController;
    const auto spinner = [this](bool spins) {
        processingActivityIndicator->setVisible(spins);
        if (spins)
            processingActivityIndicator->startAnimation();
        else
            processingActivityIndicator->stopAnimation();
    };
    switch (m_processingState) {
    // Leaves the banner untouched. That is what lets "Download completed" stay on screen after
    // batchSaveDidEnd returns to this state.
    case PdfListState::ready:
        spinner(false);
        listItemsCoverView->hide();
        setRowsShown(true);
        rows.isEnabled = true;
        break;
    case PdfListState::removingItem:
        // A banner left from an earlier export is hidden first, so its message is not taken for
        // the result of this deletion.
        spinner(true);
        hideDownloadBanner(false);
        listItemsCoverView->show();
        setRowsShown(true);
        rows.isEnabled = false;
        break;
    case PdfListState::processing:
        spinner(true);
        processingProgress->setValue(0);
        // Just the offset is set here; the layoutOverlays call at the end of the method moves the
        // banner into view.
        topDowloadingContainer = bannerShown;
        showConvertingBanner();
        listItemsCoverView->show();
        setRowsShown(true);
        rows.isEnabled = false;
        break;
    // Both failures free the rows again and bring up the banner, which removingItem had hidden.
    // Row visibility is not changed, as the busy state before them has already shown the rows.
    case PdfListState::errorProcessing:
    case PdfListState::errorRemoving:
        spinner(false);
        topDowloadingContainer = bannerShown;
        listItemsCoverView->hide();
        rows.isEnabled = true;
        break;
    }
    // isEnabled is a plain field, so setting it alone changes nothing on screen; the reload has to
    // follow the switch for the rows to take it up.
    rows.reloadData();
    layoutOverlays();
}

// --- banner ----------------------------------------------------------------------------------

void PDFListViewController::hideDownloadBanner(bool animated)
{
    (void)animated; // the banner moves at once
    // Marks and close button are hidden, while the labels and the progress bar just move out with
    // the container. The show methods therefore have to hide whatever an earlier message may have
    // left visible.
    downloadCompletedCheckmark->hide();
    errorCheckmark->hide();
    closeDownloadContainerButton->hide();
    topDowloadingContainer = bannerHidden;
    layoutOverlays();
}

void PDFListViewController::showConvertingBanner()
{
    // No close button during a conversion: the banner stays until the export has ended one way or
    // another.
    downloadCompletedLabel->setText(pdfLocalized(QString(), QStringLiteral("Converting PDF...")));
    downloadCompletedLabel->show();
    processingProgress->show();
    processingErrorLabel->hide();
    errorCheckmark->hide();
    downloadCompletedCheckmark->hide();
    closeDownloadContainerButton->hide();
}

void PDFListViewController::showDownloadCompletedBanner()
{
    // The progress bar is not touched and remains as showConvertingBanner left it, with the last
    // reported value.
    downloadCompletedLabel->setText(pdfLocalized(QString(), QStringLiteral("Download completed")));
    downloadCompletedLabel->show();
    downloadCompletedCheckmark->show();
    closeDownloadContainerButton->show();
    processingErrorLabel->hide();
    errorCheckmark->hide();
}

// Takes plain text because two sources feed it: service errors, by way of showProcessingError, and
// the reason of a failed save, which is not an ApiError.
void PDFListViewController::showProcessingErrorMessage(const QString &text)
{
    processingErrorLabel->setText(text);
    processingErrorLabel->show();
    errorCheckmark->show();
    closeDownloadContainerButton->show();
    downloadCompletedLabel->hide();
    downloadCompletedCheckmark->hide();
    processingProgress->hide();
}

void PDFListViewController::showProcessingError(const ApiError &error)
{
    showProcessingErrorMessage(errorText(error));
}

void PDFListViewController::showFetchingError(const ApiError &error)
{
    // Loading errors appear in the middle of the rows' area and not in the banner. The new text
    // changes the label's size, so the layout has to run again to centre it.
    fetchingErrorLabel->setText(errorText(error));
    fetchingErrorLabel->show();
    layoutOverlays();
}

void PDFListViewController::onCloseDownloadContainer()
{
    hideDownloadBanner(true);
    processingProgress->setValue(0);
}

// --- pages -----------------------------------------------------------------------------------

void PDFListViewController::reloadIfNeeded()
{
    // The list is left alone while an action is running or its error stands, and while the banner
    // is still down, so a reappearing screen does not replace what the user is looking at.
    if (m_processingState != PdfListState::ready || topDowloadingContainer == bannerShown)
        return;
    m_pdfItems.clear();
    refreshRows();
    m_pagination.reset();
    // A page still on its way belongs to the list just emptied.
    ++m_pageGeneration;
    // A dropped answer returns before it clears this flag, so it is cleared here. Otherwise
    // requestPage below would take the old request for a running one and the emptied list would
    // get no rows.
    m_isRequstedNextPage = false;
    requestPage();
}

void PDFListViewController::onReloadList()
{
    // After a failure m_pagination still holds the cursor of the failed request, so this asks for
    // the same page again and keeps the rows already loaded.
    requestPage();
}

void PDFListViewController::requestPage()
{
    // Appending rows reloads the table, which is held back while an export runs.
    if (m_processingState == PdfListState::processing)
        return;
    // An unset m_pagination means no page has arrived yet, so the first one is requested. A set
    // one without olderQuery means the end of the list was reached.
    if (m_pagination && !m_pagination->olderQuery)
        return;
    // One page request at a time: a second answer for the same cursor would
    // add its rows twice.
    if (m_isRequstedNextPage)
        return;
    fetchingActivityIndicator->show();
    fetchingActivityIndicator->startAnimation();
    reloadListButton->hide();
    fetchingErrorLabel->hide();
    // Set before the layout and the fetch: a bounds change caused by the layout then cannot start
    // a second request, and an answer delivered during the call itself can still clear the flag.
    m_isRequstedNextPage = true;
    layoutOverlays();
    const int generation = m_pageGeneration;
    QPointer<PDFListViewController> self(this);
    m_pdfApiService->fetchPdfList(m_pagination, [self, generation](const QList<PdfItem> &items,
                                                                   const std::optional<PDFListPagination> &pagination,
                                                                   const std::optional<ApiError> &error) {
        // Suppose the request left with generation 3 and the list was emptied meanwhile, making it
        // 4: the answer is dropped whole. It must not touch the spinner or the flag either, since
        // they now belong to the newer request.
        if (!self || generation != self->m_pageGeneration)
            return;
        self->fetchingActivityIndicator->stopAnimation();
        self->fetchingActivityIndicator->hide();
        self->m_isRequstedNextPage = false;
        // The rows are hidden to make room for the message, but m_pdfItems and m_pagination keep
        // their values. A successful retry shows the old rows again with the new page added.
        if (error) {
            self->reloadListButton->show();
            self->setRowsShown(false);
            self->showFetchingError(*error);
            return;
        }
        self->m_pdfItems.append(items);
        self->refreshRows();
        // An answer without pagination is stored as a default-constructed one, so m_pagination is
        // set after any success and the unset value keeps its meaning of "nothing loaded yet".
        self->m_pagination = pagination ? *pagination : PDFListPagination();
        self->setRowsShown(true);
        self->layoutOverlays();
    });
}

void PDFListViewController::boundsChanged()
{
    requestNextPageIfNeeded();
}

// Asks for another page once the lower edge of the visible area reaches the end of the content.
// With a viewport of 600 and content of 1200, position 400 gives 1000 and returns, while position
// 600 gives 1200 and requests. Content shorter than the viewport passes at once, so short pages go
// on loading until the area is filled or the list ends.
void PDFListViewController::requestNextPageIfNeeded()
{
    if (m_isRequstedNextPage || !m_pdfListItemsViewController || !m_pdfListItemsViewController->scrollView)
        return;
    TableView *table = m_pdfListItemsViewController->scrollView;
    const QRect bounds(QPoint(0, table->verticalScrollBar()->value()), table->viewport()->size());
    const int contentHeight = table->widget() ? table->widget()->sizeHint().height() : 0;
    if (bounds.height() + bounds.y() < contentHeight)
        return;
    AppLogger::log(QStringLiteral("Request next page bounds: (%1, %2, %3, %4) content size: (%5, %6)")
                       .arg(bounds.x())
                       .arg(bounds.y())
                       .arg(bounds.width())
                       .arg(bounds.height())
                       .arg(table->width())
                       .arg(contentHeight),
                   AppLogger::EVENTS);
    requestPage();
}

// The rows controller keeps its own list, so a change to m_pdfItems is not visible until this
// runs. Row numbers coming back from it index m_pdfItems, which works as long as the two lists
// match.
void PDFListViewController::refreshRows()
{
    if (!m_pdfListItemsViewController)
        return;
    m_pdfListItemsViewController->pdfItems = m_pdfItems;
    m_pdfListItemsViewController->reloadData();
}

// --- row actions -----------------------------------------------------------------------------

void PDFListViewController::didClickActionCellAt(int row, int action, QAbstractButton *button)
{
    // The row and the raw action come from a button press and are checked here; a row outside the
    // list or an unknown action number is ignored.
    if (row < 0 || row >= m_pdfItems.size())
        return;
    const auto kind = pdfListCellActionFromRawValue(action);
    if (!kind)
        return;
    AppLogger::log(QStringLiteral("did click action %1 on cell %2").arg(action).arg(row), AppLogger::PDF);
    // Taken by value, so the handlers do not hold a reference into a list that may change under
    // them.
    const PdfItem item = m_pdfItems.at(row);
    switch (*kind) {
    case PdfListCellAction::download:
        showExportMenu(row, button);
        return;
    case PdfListCellAction::open:
        AppLogger::log(QStringLiteral("did click open on cell %1").arg(row), AppLogger::PDF);
        openInWeb(item);
        return;
    case PdfListCellAction::remove:
        AppLogger::log(QStringLiteral("did click remove on cell %1").arg(row), AppLogger::PDF);
        showRemoveConfirmation(item);
        return;
    }
}

void PDFListViewController::showExportMenu(int row, QAbstractButton *button)
{
    // The earlier menu is deleted later and not at once, because one of its own signals may still
    // be on its way through the event loop.
    if (m_exportMenu)
        m_exportMenu->deleteLater();
    auto *menu = new QMenu(button ? button->window() : nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    menu->addSeparator();
    const PdfItem &item = m_pdfItems.at(row);
    for (ConversionFormat format : exportFormats()) {
        // The 30 trailing spaces widen the entries, and the menu with them.
        QAction *entry = menu->addAction(ConversionFormats::title(format) + QString(30, QLatin1Char(' ')));
        entry->setEnabled(true);
        // The entry carries the item itself and not its row, so the choice still names the right
        // file if the list changes while the menu is open.
        entry->setData(QVariant::fromValue(PdfListMenuChoice{item, format}));
        connect(entry, &QAction::triggered, this, [this, entry] { didSelectPDFMenuAction(entry); });
    }
    // Connected before popup, which emits aboutToShow; later connections would miss the opening
    // and report just the closing.
    connect(menu, &QMenu::aboutToShow, this, &PDFListViewController::menuWillOpen);
    connect(menu, &QMenu::aboutToHide, this, &PDFListViewController::menuDidClose);
    m_exportMenu = menu;
    // The offset is relative to the button's top left corner: a button at (800, 300) on the screen
    // opens the menu at (650, 334). Without a button the menu opens at the pointer.
    const QPoint at = button ? button->mapToGlobal(QPoint(-150, 34)) : QCursor::pos();
    // Returns without waiting for a choice, so the menu has to outlive this method; m_exportMenu
    // keeps hold of it until the next menu or the destructor.
    menu->popup(at);
}

void PDFListViewController::didSelectPDFMenuAction(QAction *sender)
{
    if (!sender || !sender->data().canConvert<PdfListMenuChoice>())
        return;
    const PdfListMenuChoice choice = sender->data().value<PdfListMenuChoice>();
    AppLogger::log(QStringLiteral("did elect ") + choice.item.fileName + QStringLiteral(" - format: ") +
                       ConversionFormats::title(choice.format),
                   AppLogger::PDF);
    exportItem(choice.item, choice.format);
}

void PDFListViewController::menuWillOpen()
{
    send(NavigationAction::plain(NavigationAction::Case::willOpenMenu));
}

void PDFListViewController::menuDidClose()
{
    send(NavigationAction::plain(NavigationAction::Case::didCLoseMenu));
}

// --- export ----------------------------------------------------------------------------------

PDFExportDeliveryConfig PDFListViewController::makeDeliveryConfig()
{
    // The destination is filled in when a non-empty export folder is stored; otherwise the config
    // keeps its default. The callbacks may run long after this returns, so each checks that the
    // controller still exists.
    PDFExportDeliveryConfig config;
    if (const auto location = ApplicationController::pdfExportLocation(); location && !location->isEmpty())
        config.destination = *location;
    QPointer<PDFListViewController> self(this);
    // Both panel callbacks read the setting when they run, not when the config is made. File
    // window messages are sent just when the user is to be asked about each file.
    config.onWillOpenSavePanel = [self] {
        if (self && defaultsFlag(DefaultsKey::shouldAskSaveEachFileKey))
            self->send(NavigationAction::plain(NavigationAction::Case::willOpenFileWindow));
    };
    config.onDidCloseSavePanel = [self] {
        if (self && defaultsFlag(DefaultsKey::shouldAskSaveEachFileKey))
            self->send(NavigationAction::plain(NavigationAction::Case::didCLoseFileWindow));
    };
    config.onBatchSaved = [self](const PDFDeliveryOutcome &outcome) {
        if (self)
            self->batchSaveDidEnd(outcome);
    };
    return config;
}

void PDFListViewController::revealSavedFolder(const QString &folder)
{
    if (defaultsFlag(DefaultsKey::shouldShowDownloadsKey))
        send(NavigationAction::openFolder(QUrl::fromLocalFile(folder)));
}

// Starts the export of a single item as a batch of one. A failed conversion ends in the completion
// callback below; a finished one leaves the state at processing until onBatchSaved reaches
// batchSaveDidEnd.
void PDFListViewController::exportItem(const PdfItem &item, ConversionFormat format)
{
    setProcessingState(PdfListState::processing);
    QPointer<PDFListViewController> self(this);
    m_pdfExportCoordinator->exportBatch(
        {item}, format, makeDeliveryConfig(), {}, {},
        [self](double percent) {
            // Rounded to a whole percent and held within the bar's range: 49.6 becomes 50, and 103
            // becomes 100.
            if (self && self->processingProgress)
                self->processingProgress->setValue(qBound(0, qRound(percent), 100));
        },
        [self](const PdfItem &, const std::optional<ApiError> &error) {
            if (!self)
                return;
            if (error) {
                self->setProcessingState(PdfListState::errorProcessing);
                self->showProcessingError(*error);
                return;
            }
            // The banner tells the end once the save has (batchSaveDidEnd).
            self->processingProgress->repaint();
        });
}

void PDFListViewController::batchSaveDidEnd(const PDFDeliveryOutcome &outcome)
{
    switch (outcome.kind) {
    case PDFDeliveryOutcome::Kind::saved:
        revealSavedFolder(outcome.folder);
        // The state is no longer processing if the conversion has already reported an error; its
        // message then stays instead of being replaced by a success.
        if (processingState() == PdfListState::processing) {
            showDownloadCompletedBanner();
            setProcessingState(PdfListState::ready);
        }
        return;
    case PDFDeliveryOutcome::Kind::failed:
        // A failed save is reported whatever the current state. The state brings the banner into
        // view, and the call after it supplies the reason, which the state does not set.
        showSaveFailedAlert(outcome.reason);
        setProcessingState(PdfListState::errorProcessing);
        showProcessingErrorMessage(outcome.reason);
        return;
    case PDFDeliveryOutcome::Kind::cancelled:
    case PDFDeliveryOutcome::Kind::nothingToSave:
        // Nothing was written; a failed export keeps its message.
        if (processingState() == PdfListState::processing) {
            // Takes away the "Converting PDF..." banner without a result, which also lets
            // reloadIfNeeded work again the next time the screen appears.
            hideDownloadBanner(false);
            setProcessingState(PdfListState::ready);
        }
        return;
    }
}

void PDFListViewController::openInWeb(const PdfItem &item)
{
    // An item without a web address is silently ignored.
    if (const auto url = item.webURL())
        send(NavigationAction::openTrovWebURL(*url));
}

// --- deletion --------------------------------------------------------------------------------

void PDFListViewController::showRemoveConfirmation(const PdfItem &item)
{
    // At most one confirmation is kept: an open one is hidden at once and deleted later, and the
    // new one takes its place.
    if (confirmView) {
        confirmView->hide();
        confirmView->deleteLater();
    }
    auto *confirmation = new RemovePDFConfirmationView(view());
    confirmation->setObjectName(QStringLiteral("removePDFConfirmationView"));
    confirmation->pdfItem = item;
    confirmation->setDelegate(this);
    confirmView = confirmation;
    // The confirmation is in no layout, so it gets its size here; layoutOverlays keeps it over the
    // whole screen when the window changes.
    confirmation->setGeometry(view()->rect());
    confirmation->show();
    confirmation->raise();
}

void PDFListViewController::didCloseConfirmation()
{
    if (confirmView) {
        // Deletion is deferred because the call may come from the confirmation's own code, which
        // still has to return.
        confirmView->hide();
        confirmView->deleteLater();
    }
    confirmView = nullptr;
}

void PDFListViewController::didConfirmRemove(const PdfItem &item)
{
    removeItem(item);
}

void PDFListViewController::removeItem(const PdfItem &item)
{
    // The item may be a reference into the confirmation being closed. It stays valid during this
    // method because that view is only deleted later, and the callback below captures its own
    // copy.
    didCloseConfirmation();
    setProcessingState(PdfListState::removingItem);
    QPointer<PDFListViewController> self(this);
    m_pdfApiService->deletePdf(item, [self, item](const std::optional<ApiError> &error) {
        if (!self)
            return;
        if (error) {
            self->setProcessingState(PdfListState::errorRemoving);
            self->showProcessingError(*error);
            return;
        }
        self->setProcessingState(PdfListState::ready);
        // Matched by pdfID and not by a remembered row, since the list may have changed while the
        // request ran. The row goes after the service has confirmed the deletion; on an error the
        // list stays whole.
        self->m_pdfItems.removeIf([&item](const PdfItem &other) { return other.pdfID == item.pdfID; });
        self->refreshRows();
    });
}

void PDFListViewController::onUploadNewPdf()
{
    send(NavigationAction::plain(NavigationAction::Case::pdfConversion));
}

void PDFListViewController::send(const NavigationAction &action)
{
    // Without a delegate the request is dropped, so callers need no check of their own.
    if (auto *delegate = m_delegate.get())
        delegate->pdfListDidRequest(action);
}

} // namespace vtt

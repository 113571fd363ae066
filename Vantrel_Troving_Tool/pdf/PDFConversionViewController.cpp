#include "pdf/PDFConversionViewController.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QVBoxLayout>

#include "analytics/VantrelAnalytics.h"
#include "capture/RecognitionErrorValue.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "pdf/PDFApiService.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "ui/ButtonImages.h"
#include "ui/DropView.h"
#include "ui/DropViewDelegate.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

using State = PdfConversionControllerState;

const QColor kDropZone(246, 246, 248);
const QColor kDropZoneDragging(228, 228, 235);
const QColor kFrame(232, 232, 238);
const QColor kTitle(15, 15, 15);
const QColor kTitleHover(58, 181, 255);
const QColor kBlue(0, 147, 255);
// Between the parts of the screen; the space under the rows is 16 points.
constexpr int kSpacing = 6;

void log(const QString &message) { AppLogger::log(message, AppLogger::PDF); }

bool failed(PdfItemState state)
{
    return state == PdfItemState::uploadError || state == PdfItemState::conversionError;
}

bool tooLarge(const PdfItem &item) { return item.fileLength && *item.fileLength >= PdfItem::maxFileLength; }

// The code a failure reports to the analytics: the error's kind, 0 without one.
qint64 errorCode(const std::optional<ApiError> &error)
{
    if (!error)
        return 0;
    if (const auto *network = std::get_if<NetworkError>(&*error))
        return static_cast<qint64>(network->kind());
    return static_cast<qint64>(std::get<VantrelApiError>(*error).type);
}

// The lookup result taken into a row.
void takeLookup(PdfItem &row, const PdfItem &result)
{
    row.response = result.response;
    row.pdfID = result.pdfID;
    row.state = result.state;
    row.status = result.status;
}

// Forwards the drop target's reports to the screen while it exists.
class ConversionDropDelegate final : public DropViewDelegate {
public:
    explicit ConversionDropDelegate(PDFConversionViewController *screen) : m_screen(screen) {}
    void didDragItemWith(const QUrl &url) override
    {
        if (m_screen)
            m_screen->addPdfItem(url);
    }
    void didStartDragSession() override
    {
        if (m_screen)
            m_screen->didStartDragSession();
    }
    void didEndDragSession() override
    {
        if (m_screen)
            m_screen->didEndDragSession();
    }

private:
    QPointer<PDFConversionViewController> m_screen;
};

QLabel *textLabel(QWidget *parent, const QString &font, int size, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setFont(namedFont(font, size));
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, color);
    return label;
}

TitledButton *linkButton(QWidget *parent, const QString &name)
{
    auto *button = new TitledButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A scene of the "PDFConversion" storyboard; none while it is not registered.
template <typename Controller>
std::unique_ptr<Controller> conversionScene(const QString &identifier)
{
    Storyboard *board = Storyboard::named(QStringLiteral("PDFConversion"));
    return board ? board->instantiateAs<Controller>(identifier) : nullptr;
}

void setTitleColor(TitledButton *button, const QColor &color)
{
    if (button)
        applyTitleAttributes(button, color);
}

} // namespace

std::optional<PdfConversionControllerState> pdfConversionControllerStateFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 6)
        return std::nullopt;
    return static_cast<PdfConversionControllerState>(rawValue);
}

QString pdfConversionControllerStateName(PdfConversionControllerState state)
{
    static const QStringList names{QStringLiteral("initial"),    QStringLiteral("checking"),
                                   QStringLiteral("prepare"),    QStringLiteral("processing"),
                                   QStringLiteral("completed"),  QStringLiteral("error"),
                                   QStringLiteral("blocked")};
    return names.value(static_cast<int>(state));
}

PDFConversionViewController::PDFConversionViewController(std::shared_ptr<PDFApiServicing> pdfApiService,
                                                         std::shared_ptr<PDFExportCoordinator> pdfExportCoordinator,
                                                         QObject *parent)
    : ViewController(parent), m_pdfApiService(std::move(pdfApiService)),
      m_pdfExportCoordinator(std::move(pdfExportCoordinator))
{
    if (!m_pdfApiService)
        m_pdfApiService = std::make_shared<PDFApiService>();
    if (!m_pdfExportCoordinator)
        m_pdfExportCoordinator = PDFExportCoordinator::shared();
}

PDFConversionViewController::~PDFConversionViewController()
{
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    AppLogger::log(QStringLiteral("deinit PDFConversionViewController"), AppLogger::LIFECYCLE);
}

// --- view ---------------------------------------------------------------------------------------

QWidget *PDFConversionViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFConversionViewController"));
    view->setAutoFillBackground(true);
    QPalette white = view->palette();
    white.setColor(QPalette::Window, Qt::white);
    view->setPalette(white);

    // The banner slides down from above the screen's top edge.
    m_bannerSlot = new QWidget(view);
    m_bannerSlot->setObjectName(QStringLiteral("downloadSlot"));
    downloadContainer = new LayerView(m_bannerSlot);
    downloadContainer->setObjectName(QStringLiteral("downloadContainer"));
    downloadContainer->setBackgroundColor(kDropZone);
    downloadContainer->setFixedHeight(70);
    downloadCompletedCheckmark = new QLabel(downloadContainer);
    downloadCompletedCheckmark->setPixmap(Images::named(QStringLiteral("download_completed_icon")).pixmap(20, 20));
    downloadCompletedLabel = textLabel(downloadContainer, QStringLiteral("IBMPlexSans-Medium"), 14, kTitle);
    processingProgress = new QProgressBar(downloadContainer);
    processingProgress->setRange(0, 100);
    processingProgress->setTextVisible(false);
    processingProgress->setFixedHeight(6);
    processingProgress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 3px; background: rgb(228, 228, 235); }"
        "QProgressBar::chunk { border-radius: 3px; background: rgb(0, 147, 255); }"));
    closeDownloadContainerButton = linkButton(downloadContainer, QStringLiteral("closeDownloadContainerButton"));
    auto *bannerText = new QHBoxLayout;
    bannerText->setSpacing(8);
    bannerText->addWidget(downloadCompletedCheckmark);
    bannerText->addWidget(downloadCompletedLabel);
    bannerText->addStretch();
    bannerText->addWidget(closeDownloadContainerButton);
    auto *banner = new QVBoxLayout(downloadContainer);
    banner->setContentsMargins(24, 8, 24, 10);
    banner->addStretch();
    banner->addLayout(bannerText);
    banner->addWidget(processingProgress);

    // Back to the list and the drop zone.
    backPDFListButton = new QPushButton(view);
    backPDFListButton->setObjectName(QStringLiteral("backPDFListButton"));
    backPDFListButton->setFlat(true);
    backPDFListButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    backPDFListButton->setIcon(Images::named(QStringLiteral("left_arrow")));
    backPDFListButton->setFixedSize(28, 28);
    backPDFListButton->setCursor(Qt::PointingHandCursor);

    addPdfSourceView = new LayerView(view);
    addPdfSourceView->setObjectName(QStringLiteral("addPdfSourceView"));
    addPdfSourceView->setFixedHeight(76);
    destinationView = new DropView(addPdfSourceView);
    destinationView->setObjectName(QStringLiteral("destinationView"));
    destinationView->expectedExt = {QStringLiteral("pdf")};
    auto *zone = new QVBoxLayout(addPdfSourceView);
    zone->setContentsMargins(0, 0, 0, 0);
    zone->addWidget(destinationView);
    addPdfIconContainerView = new LayerView(destinationView);
    addPdfIconContainerView->setFixedSize(44, 44);
    auto *icon = new QLabel(addPdfIconContainerView);
    icon->setPixmap(Images::named(QStringLiteral("upload_pdf_icon")).pixmap(28, 28));
    auto *iconLayout = new QVBoxLayout(addPdfIconContainerView);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    uploadPdfTitleLabel = textLabel(destinationView, QStringLiteral("IBMPlexSans-SemiBold"), 15, kTitle);
    uploadDragDropPdfLabel = textLabel(destinationView, QStringLiteral("IBMPlexSans-Regular"), 13, QColor(110, 110, 115));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(uploadPdfTitleLabel);
    texts->addWidget(uploadDragDropPdfLabel);
    texts->addStretch();
    auto *drop = new QHBoxLayout(destinationView);
    drop->setContentsMargins(16, 0, 16, 0);
    drop->setSpacing(14);
    drop->addStretch();
    drop->addWidget(addPdfIconContainerView, 0, Qt::AlignVCenter);
    drop->addLayout(texts);
    drop->addStretch();
    // The whole zone is the add button; drags pass through it to the drop target.
    addPdfButton = new QPushButton(destinationView);
    addPdfButton->setObjectName(QStringLiteral("addPdfButton"));
    addPdfButton->setFlat(true);
    addPdfButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    addPdfButton->setCursor(Qt::PointingHandCursor);
    destinationView->installEventFilter(this);

    // The rows.
    itemsContainer = new QWidget(view);
    itemsContainer->setObjectName(QStringLiteral("itemsContainer"));
    removeAllItemsButton = linkButton(itemsContainer, QStringLiteral("removeAllItemsButton"));
    itemsControllerContainer = new QWidget(itemsContainer);
    auto *items = new QVBoxLayout(itemsContainer);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    auto *itemsHeader = new QHBoxLayout;
    itemsHeader->setContentsMargins(0, 0, 0, 0);
    itemsHeader->addStretch();
    itemsHeader->addWidget(removeAllItemsButton);
    items->addLayout(itemsHeader);
    items->addWidget(itemsControllerContainer, 1);
    m_itemsSlot = new QWidget(view); // the space under the rows

    // Format and convert.
    convertationContainer = new LayerView(view);
    convertationContainer->setObjectName(QStringLiteral("convertationContainer"));
    convertationContainer->setBackgroundColor(Qt::white);
    selectFormatTitleLabel = textLabel(convertationContainer, QStringLiteral("IBMPlexSans-Medium"), 14, kTitle);
    selectedFormatView = new LayerView(convertationContainer);
    selectedFormatView->setObjectName(QStringLiteral("selectedFormatView"));
    selectedFormatView->setFixedSize(260, 36);
    selectedFormatLabel = textLabel(selectedFormatView, QStringLiteral("IBMPlexSans-Regular"), 14, kTitle);
    selectFormatButton = new QPushButton(selectedFormatView);
    selectFormatButton->setObjectName(QStringLiteral("selectFormatButton"));
    selectFormatButton->setFlat(true);
    selectFormatButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    selectFormatButton->setIcon(Images::named(QStringLiteral("format_menu_icon")));
    selectFormatButton->setCursor(Qt::PointingHandCursor);
    auto *format = new QHBoxLayout(selectedFormatView);
    format->setContentsMargins(12, 0, 4, 0);
    format->addWidget(selectedFormatLabel, 1);
    format->addWidget(selectFormatButton);
    convertButton = new RoundedColoredButton(convertationContainer);
    convertButton->setObjectName(QStringLiteral("convertButton"));
    convertButton->setFixedSize(200, 36);
    convertButton->setCursor(Qt::PointingHandCursor);
    auto *convert = new QHBoxLayout(convertationContainer);
    convert->setContentsMargins(0, 0, 0, 0);
    convert->setSpacing(12);
    convert->addWidget(selectFormatTitleLabel);
    convert->addWidget(selectedFormatView);
    convert->addStretch();
    convert->addWidget(convertButton);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(backPDFListButton);
    top->addStretch();
    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 6, 24, 8);
    body->setSpacing(kSpacing);
    body->addLayout(top);
    body->addWidget(addPdfSourceView);
    body->addWidget(itemsContainer);
    body->addWidget(m_itemsSlot);
    body->addWidget(convertationContainer);
    body->addStretch();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bannerSlot);
    layout->addLayout(body, 1);

    connect(backPDFListButton, &QPushButton::clicked, this, &PDFConversionViewController::onBack);
    connect(addPdfButton, &QPushButton::clicked, this, &PDFConversionViewController::onAddPdf);
    connect(selectFormatButton, &QPushButton::clicked, this, &PDFConversionViewController::onSelectFormat);
    connect(convertButton, &QPushButton::clicked, this, &PDFConversionViewController::onConvertAndDownload);
    connect(closeDownloadContainerButton, &QPushButton::clicked, this,
            &PDFConversionViewController::onCloseDownloadContainer);
    connect(removeAllItemsButton, &QPushButton::clicked, this, &PDFConversionViewController::onRemoveAllItems);
    view->installEventFilter(this);
    m_bannerSlot->installEventFilter(this);
    return view;
}

void PDFConversionViewController::viewDidLoad()
{
    m_pdfItemsViewController = conversionScene<PDFItemsViewController>(QStringLiteral("PDFItemsViewController"));
    if (!m_pdfItemsViewController)
        m_pdfItemsViewController = std::make_unique<PDFItemsViewController>();
    auto *pin = new QVBoxLayout(itemsControllerContainer);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(m_pdfItemsViewController->view());
    m_pdfItemsViewController->setDelegate(this);

    addPdfIconContainerView->setBackgroundColor(Qt::white);
    addPdfIconContainerView->setBorderColor(kDropZoneDragging);
    addPdfIconContainerView->setBorderWidth(1);
    addPdfIconContainerView->setCornerRadius(6);
    addPdfSourceView->setBackgroundColor(kDropZone);
    addPdfSourceView->setBorderColor(kDropZone);
    addPdfSourceView->setBorderWidth(1);
    addPdfSourceView->setCornerRadius(6);
    // The drop target lies over the zone and leaves its colours visible.
    destinationView->backgroundColor = Qt::transparent;
    destinationView->activeColor = Qt::transparent;
    m_dropDelegate = std::make_shared<ConversionDropDelegate>(this);
    destinationView->delegate = m_dropDelegate;
    selectedFormatView->setBackgroundColor(Qt::white);
    selectedFormatView->setCornerRadius(6);
    selectedFormatView->setBorderColor(kFrame);
    selectedFormatView->setBorderWidth(1);
    convertButton->bgColor = kBlue;
    convertButton->disableColor = kBlue;
    removeAllItemsButton->hide();

    const auto track = [this](QWidget *widget, const QString &name) {
        addTrackingArea(widget, QVariantMap{{QStringLiteral("viewName"), name}}, this,
                        [this](const QVariantMap &info, bool entered) {
                            hoverView(info.value(QStringLiteral("viewName")).toString(), entered);
                        });
    };
    track(addPdfSourceView, QStringLiteral("addPdfSourceView"));
    track(selectedFormatView, QStringLiteral("selectFormatView"));
    track(removeAllItemsButton, QStringLiteral("removeAllItemsButton"));
    track(closeDownloadContainerButton, QStringLiteral("closeDownloadContainerButton"));

    hideDownloadBanner(false);
    updateItemsContainerHeight(false);
    state = State::initial;
    applyState();
    selectedFormat = ConversionFormat::docx;
    selectedFormatLabel->setText(ConversionFormats::title(selectedFormat));
    localize();
    QPointer<PDFConversionViewController> self(this);
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void PDFConversionViewController::viewDidAppear()
{
    if (m_pdfItemsViewController)
        m_pdfItemsViewController->reloadData();
    checkPdfItems(false, {State::processing, State::checking}, std::nullopt, {});
}

bool PDFConversionViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded()) {
        if (watched == destinationView && event->type() == QEvent::Resize && addPdfButton)
            addPdfButton->setGeometry(destinationView->rect());
        if (watched == m_bannerSlot && event->type() == QEvent::Resize && downloadContainer)
            downloadContainer->setGeometry(0, m_bannerOffset, m_bannerSlot->width(), 70);
        // A click beside a row's panel closes it, as a passing popover does.
        if (event->type() == QEvent::MouseButtonPress && m_presentedPanel && watched == view()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_presentedPanel->view()->geometry().contains(mouse->position().toPoint()))
                dismissPanel();
        }
    }
    return ViewController::eventFilter(watched, event);
}

void PDFConversionViewController::localize() { applyTexts(); }

void PDFConversionViewController::applyTexts()
{
    uploadPdfTitleLabel->setText(pdfLocalized({}, QStringLiteral("Upload PDF")));
    uploadDragDropPdfLabel->setText(pdfLocalized({}, QStringLiteral("Upload or Drag & Drop PDF")));
    selectFormatTitleLabel->setText(pdfLocalized({}, QStringLiteral("Select format")));
    if (state == State::processing)
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Processing...")));
    else if (state == State::completed)
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Completed")));
    else
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Download completed")));
    removeAllItemsButton->setText(pdfLocalized({}, QStringLiteral("Remove all")));
    closeDownloadContainerButton->setText(pdfLocalized(QStringLiteral("close"), QStringLiteral("Close")));
    setTitleColor(removeAllItemsButton, kTitle);
    setTitleColor(closeDownloadContainerButton, kTitle);
    convertButton->setText(pdfLocalized({}, QStringLiteral("Convert & Download")));
    convertButton->applyAppearance();
}

void PDFConversionViewController::hoverView(const QString &viewName, bool entered)
{
    if (entered && state == State::processing)
        return;
    if (viewName == QLatin1String("addPdfSourceView"))
        addPdfSourceView->setBorderColor(entered ? kFrame : kDropZone);
    else if (viewName == QLatin1String("selectFormatView"))
        selectedFormatView->setBorderColor(entered ? QColor(216, 218, 225) : kFrame);
    else if (viewName == QLatin1String("removeAllItemsButton"))
        setTitleColor(removeAllItemsButton, entered ? kTitleHover : kTitle);
    else if (viewName == QLatin1String("closeDownloadContainerButton"))
        setTitleColor(closeDownloadContainerButton, entered ? kTitleHover : kTitle);
}

void PDFConversionViewController::send(const NavigationAction &action)
{
    if (auto *delegate = m_delegate.get())
        delegate->pdfConversionDidRequest(action);
}

// --- adding files -------------------------------------------------------------------------------

void PDFConversionViewController::onAddPdf()
{
    send(NavigationAction::plain(NavigationAction::Case::willOpenFileWindow));
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    options.allowedContentTypes = {ContentType::pdf};
    const OpenPanelResult result = OpenPanel::runModal(options);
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
    for (const PdfItem &existing : std::as_const(pdfItems))
        if (existing.fileName == row.fileName)
            return;
    pdfItems.append(row);
    refreshItemsTable();
    updateItemsContainerHeight(true);
    state = State::checking;
    applyState();
    checkNewRow(row);
}

void PDFConversionViewController::checkNewRow(const PdfItem &row)
{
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
        self->updateStateAfterCheck();
    });
}

// --- rows and state -----------------------------------------------------------------------------

void PDFConversionViewController::updateStateAfterCheck()
{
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
        m_pdfItemsViewController->pdfItems = pdfItems;
        m_pdfItemsViewController->reloadData();
    }
    if (state == State::initial || state == State::prepare || state == State::blocked)
        updateStateAfterCheck();
}

void PDFConversionViewController::replacePdfItem(const PdfItem &item)
{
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
    int height = 28;
    for (const PdfItem &item : items)
        height += PDFItemsViewController::rowHeight(item);
    return std::min(height, 228);
}

void PDFConversionViewController::updateItemsContainerHeight(bool animated)
{
    (void)animated; // the layout moves at once
    m_itemsHeight = itemsContainerHeight(pdfItems);
    if (!isViewLoaded())
        return;
    itemsContainer->setFixedHeight(m_itemsHeight);
    itemsContainer->setVisible(m_itemsHeight > 0);
    m_itemsSlot->setFixedHeight(m_itemsHeight == 0 ? 0 : 16 - 2 * kSpacing);
}

void PDFConversionViewController::setControlsMode(ControlsMode mode)
{
    m_controlsMode = mode;
    const bool enabled = mode != ControlsMode::disabled;
    for (QWidget *control : {static_cast<QWidget *>(removeAllItemsButton), static_cast<QWidget *>(addPdfButton),
                             static_cast<QWidget *>(selectFormatButton), static_cast<QWidget *>(backPDFListButton)})
        if (control)
            control->setEnabled(enabled);
    if (destinationView)
        destinationView->isEnabled = enabled;
    if (convertButton) {
        convertButton->setEnabled(mode == ControlsMode::enabled && !pdfItems.isEmpty());
        convertButton->applyAppearance();
    }
    if (closeDownloadContainerButton)
        closeDownloadContainerButton->setEnabled(mode == ControlsMode::enabled);
    if (m_pdfItemsViewController) {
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
    if (!isViewLoaded()) {
        m_controlsMode = state == State::checking || state == State::processing ? ControlsMode::disabled
                         : state == State::blocked                              ? ControlsMode::enabledExceptConvert
                                                                                : ControlsMode::enabled;
        return;
    }
    removeAllItemsButton->setVisible(state != State::initial);
    setTitleColor(removeAllItemsButton, kTitle);
    setTitleColor(closeDownloadContainerButton, kTitle);
    switch (state) {
    case State::initial:
        setControlsMode(ControlsMode::enabled);
        updateItemsContainerHeight(true);
        hideDownloadBanner(false);
        break;
    case State::checking: setControlsMode(ControlsMode::disabled); break;
    case State::prepare:
        setControlsMode(ControlsMode::enabled);
        hideDownloadBanner(false);
        break;
    case State::processing:
        setControlsMode(ControlsMode::disabled);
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
        downloadCompletedLabel->hide();
        processingProgress->hide();
        closeDownloadContainerButton->show();
        setBannerOffset(bannerResultOffset, false);
        break;
    case State::blocked:
        setControlsMode(ControlsMode::enabledExceptConvert);
        hideDownloadBanner(false);
        break;
    }
}

void PDFConversionViewController::onRemoveAllItems()
{
    pdfItems.clear();
    refreshItemsTable();
    state = State::initial;
    applyState();
}

void PDFConversionViewController::onCloseDownloadContainer()
{
    hideDownloadBanner(true);
    if (processingProgress)
        processingProgress->setValue(0);
}

void PDFConversionViewController::onBack() { send(NavigationAction::plain(NavigationAction::Case::pdfList)); }

void PDFConversionViewController::resetIfFinished()
{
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    for (ConversionFormat format : menuFormats()) {
        QAction *item = menu->addAction(ConversionFormats::title(format) + QString(120, u' '));
        item->setData(QVariant::fromValue(static_cast<int>(format)));
        item->setProperty("conversionFormat", true);
        connect(item, &QAction::triggered, this, [this, item] {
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
    menu->popup(sender->mapToGlobal(QPoint(0, 34)));
}

void PDFConversionViewController::didSelectFormat(const QVariant &representedObject)
{
    if (!representedObject.isValid() || representedObject.typeId() != QMetaType::Int)
        return;
    const int raw = representedObject.toInt();
    const auto format = static_cast<ConversionFormat>(raw);
    if (!menuFormats().contains(format))
        return;
    selectedFormat = format;
    if (selectedFormatLabel)
        selectedFormatLabel->setText(ConversionFormats::title(format));
}

// --- checks and export --------------------------------------------------------------------------

void PDFConversionViewController::checkPdfItems(bool refreshFailedRows, const QList<State> &skipStates,
                                                const std::optional<QSet<QUuid>> &uids, CheckCompletion completion)
{
    QList<PdfItem> rows;
    for (const PdfItem &row : std::as_const(pdfItems))
        if (!uids || uids->contains(row.uid))
            rows.append(row);
    if (rows.isEmpty() || skipStates.contains(state)) {
        if (completion)
            completion();
        return;
    }
    log(QStringLiteral("Start background checking %1 pdf items").arg(rows.size()));
    auto answered = std::make_shared<int>(0);
    const int total = static_cast<int>(rows.size());
    const auto answer = [answered, total, completion] {
        if (++*answered == total) {
            log(QStringLiteral("Finish background checking pdf items"));
            if (completion)
                completion();
        }
    };
    QPointer<PDFConversionViewController> self(this);
    for (const PdfItem &row : rows) {
        if (tooLarge(row)) {
            answer();
            continue;
        }
        m_pdfApiService->fetchPdfStatus(
            row, [self, row, refreshFailedRows, skipStates, answer](const PdfItem &result, const std::optional<ApiError> &error) {
                if (!self)
                    return;
                // A failed look-up keeps the row as it is.
                const PdfItem &found = error ? row : result;
                const bool changes = found.state != row.state && found.status != row.status &&
                                     !skipStates.contains(self->state) && (!failed(row.state) || refreshFailedRows);
                if (changes) {
                    PdfItem updated = row;
                    takeLookup(updated, found);
                    log(QStringLiteral("Update pdf item ") + updated.fileName + QStringLiteral(" -- to state: ") +
                        pdfItemStateName(updated.state));
                    self->replacePdfItem(updated);
                }
                answer();
            });
    }
}

void PDFConversionViewController::onConvertAndDownload()
{
    if (pdfItems.isEmpty())
        return;
    state = State::processing;
    applyState();
    QPointer<PDFConversionViewController> self(this);
    checkPdfItems(true, {}, std::nullopt, [self] {
        if (self)
            self->startExport();
    });
}

namespace {

// A row as the export takes it: failed uploads start again from the file,
// rows the service holds are converted from its copy.
PdfItem preparedForExport(PdfItem row)
{
    using S = PdfItemState;
    switch (row.state) {
    case S::uploadError:
        row.state = S::prepare;
        row.status = PdfStatus::undetermined;
        break;
    case S::converted:
    case S::conversionError:
    case S::warning:
        row.state = S::uploaded;
        row.status = PdfStatus::completed;
        break;
    default: break;
    }
    return row;
}

} // namespace

void PDFConversionViewController::startExport()
{
    for (const PdfItem &row : QList<PdfItem>(pdfItems)) {
        PdfItem mapped = preparedForExport(row);
        if (mapped.state != row.state) {
            mapped.error.reset();
            replacePdfItem(mapped);
        }
    }
    exportRows(pdfItems, selectedFormat, QStringLiteral("Error export"));
}

void PDFConversionViewController::exportRows(const QList<PdfItem> &rows, ConversionFormat format,
                                             const QString &errorPrefix)
{
    QPointer<PDFConversionViewController> self(this);
    if (m_pendingSaves == 0)
        m_runSaved = m_runSaveFailed = false; // a new run
    ++m_pendingSaves;
    m_pdfExportCoordinator->exportBatch(
        rows, format, makeDeliveryConfig(),
        [self](const PdfItem &item, PDFExportStage stage) {
            if (self && stage == PDFExportStage::uploadFinished)
                self->replacePdfItem(item);
        },
        {},
        [self](double percent) {
            if (self && self->processingProgress)
                self->processingProgress->setValue(static_cast<int>(percent));
        },
        [self, errorPrefix](const PdfItem &item, const std::optional<ApiError> &error) {
            if (!self)
                return;
            self->replacePdfItem(item);
            if (error)
                log(errorPrefix + QStringLiteral(" item ") + item.fileName + QStringLiteral(": ") +
                    localizedDescription(*error));
            if (self->processingProgress)
                self->processingProgress->update();
            MainQueue::asyncAfter(concludeDelay, [self] {
                if (self)
                    self->concludeBatchIfReady();
            });
        });
}

void PDFConversionViewController::concludeBatchIfReady()
{
    using S = PdfItemState;
    QStringList inFlight;
    int converted = 0;
    int errors = 0;
    bool blocked = false;
    for (const PdfItem &row : std::as_const(pdfItems)) {
        converted += row.state == S::converted;
        errors += failed(row.state);
        blocked = blocked || row.state == S::maxFileSizeError;
        if (row.state != S::converted && !failed(row.state) && row.state != S::maxFileSizeError)
            inFlight << row.fileName + u':' + pdfItemStateName(row.state);
    }
    log(QStringLiteral("ConversionVC concludeBatchIfReady: total=%1 converted=%2 error=%3 fileSizeBlocked=%4 inFlight=[%5]")
            .arg(pdfItems.size())
            .arg(converted)
            .arg(errors)
            .arg(blocked ? QStringLiteral("true") : QStringLiteral("false"), inFlight.join(QStringLiteral(", "))));
    // The end waits for the save too: "Completed" only once files are written.
    if (!inFlight.isEmpty() || m_pendingSaves > 0)
        return;
    if (blocked)
        state = State::blocked;
    else if (errors > 0 || m_runSaveFailed)
        state = State::error;
    else if (m_runSaved)
        state = State::completed;
    else
        state = pdfItems.isEmpty() ? State::initial : State::prepare; // cancelled, or nothing to save
    applyState();
}

void PDFConversionViewController::batchSaveDidEnd(const PDFDeliveryOutcome &outcome)
{
    m_pendingSaves = std::max(0, m_pendingSaves - 1);
    switch (outcome.kind) {
    case PDFDeliveryOutcome::Kind::saved:
        m_runSaved = true;
        if (ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldShowDownloadsKey)))
            send(NavigationAction::openFolder(QUrl::fromLocalFile(outcome.folder)));
        break;
    case PDFDeliveryOutcome::Kind::failed:
        m_runSaveFailed = true;
        showSaveFailedAlert(outcome.reason);
        break;
    case PDFDeliveryOutcome::Kind::cancelled:
    case PDFDeliveryOutcome::Kind::nothingToSave:
        break;
    }
    concludeBatchIfReady();
}

void PDFConversionViewController::saveDidProgress(double fraction)
{
    if (state != State::processing || !isViewLoaded())
        return;
    downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Saving...")));
    processingProgress->setValue(static_cast<int>(qBound(0.0, fraction, 1.0) * 100));
}

PDFExportDeliveryConfig PDFConversionViewController::makeDeliveryConfig()
{
    PDFExportDeliveryConfig config;
    config.destination = ApplicationController::pdfExportLocation();
    QPointer<PDFConversionViewController> self(this);
    const auto askEachFile = [] {
        return ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldAskSaveEachFileKey));
    };
    config.onWillOpenSavePanel = [self, askEachFile] {
        if (self && askEachFile())
            self->send(NavigationAction::plain(NavigationAction::Case::willOpenFileWindow));
    };
    config.onDidCloseSavePanel = [self, askEachFile] {
        if (self && askEachFile())
            self->send(NavigationAction::plain(NavigationAction::Case::didCLoseFileWindow));
    };
    config.onBatchSaved = [self](const PDFDeliveryOutcome &outcome) {
        if (self)
            self->batchSaveDidEnd(outcome);
    };
    config.onSaveProgress = [self](double fraction) {
        if (self)
            self->saveDidProgress(fraction);
    };
    return config;
}

// --- row buttons --------------------------------------------------------------------------------

void PDFConversionViewController::didClickActionCellAt(int row, int action, QWidget *button)
{
    log(QStringLiteral("did click action %1 on cell %2").arg(action).arg(row));
    const auto kind = pdfCellActionFromRawValue(action);
    if (!kind || row < 0 || row >= pdfItems.size())
        return;
    const PdfItem item = pdfItems.at(row);
    switch (*kind) {
    case PdfCellAction::open: {
        log(QStringLiteral("did click open on cell %1").arg(row));
        if (const auto url = item.webURL())
            send(NavigationAction::openTrovWebURL(*url));
        return;
    }
    case PdfCellAction::uploadError:
    case PdfCellAction::conversionError: {
        log(QStringLiteral("did click error on cell %1").arg(row));
        auto panel = conversionScene<PDFErrorViewController>(QStringLiteral("PDFErrorViewController"));
        if (!panel)
            return;
        panel->setDelegate(this);
        panel->pdfItem = item;
        presentPanel(panel.release(), button);
        return;
    }
    case PdfCellAction::warning: {
        log(QStringLiteral("did click warning on cell %1").arg(row));
        auto panel = conversionScene<PDFWarningViewController>(QStringLiteral("PDFWarningViewController"));
        if (!panel)
            return;
        panel->setDelegate(this);
        panel->pdfUID = item.uid;
        panel->presentingViewController = this;
        presentPanel(panel.release(), button);
        return;
    }
    case PdfCellAction::remove:
        log(QStringLiteral("did click remove on cell %1").arg(row));
        pdfItems.removeAt(row);
        refreshItemsTable();
        updateItemsContainerHeight(true);
        updateStateAfterCheck();
        return;
    case PdfCellAction::retry:
        log(QStringLiteral("did click retry on cell %1").arg(row));
        retryItem(row);
        return;
    }
}

void PDFConversionViewController::retryItem(int row)
{
    const PdfItem item = pdfItems.at(row);
    VantrelAnalytics::shared()->trackPdfUploadTimeout(VantrelAnalytics::PdfTimeoutKind::userRetry,
                                                      item.fileLength.value_or(0), 0, errorCode(item.error), 1);
    state = State::processing;
    applyState();
    const QUuid uid = item.uid;
    QPointer<PDFConversionViewController> self(this);
    checkPdfItems(true, {}, QSet<QUuid>{uid}, [self, uid] {
        if (!self)
            return;
        for (int i = 0; i < self->pdfItems.size(); ++i)
            if (self->pdfItems.at(i).uid == uid) {
                self->exportSingleItem(i);
                return;
            }
        self->concludeBatchIfReady();
    });
}

void PDFConversionViewController::exportSingleItem(int row)
{
    if (row < 0 || row >= pdfItems.size())
        return;
    PdfItem mapped = preparedForExport(pdfItems.at(row));
    mapped.error.reset();
    replacePdfItem(mapped);
    ConversionFormat format = selectedFormat;
    if (mapped.conversion && !mapped.conversion->outputFormats.isEmpty())
        format = mapped.conversion->outputFormats.first().format;
    exportRows({mapped}, format, QStringLiteral("Error retry"));
}

// --- panels -------------------------------------------------------------------------------------

void PDFConversionViewController::presentPanel(ViewController *panel, QWidget *anchor)
{
    dismissPanel();
    m_presentedPanel.reset(panel);
    QWidget *panelView = panel->view();
    panelView->setParent(view());
    panelView->setAutoFillBackground(true);
    QPalette white = panelView->palette();
    white.setColor(QPalette::Window, Qt::white);
    panelView->setPalette(white);
    panelView->adjustSize();
    // Left of the button, vertically centred on it, kept inside the screen.
    QPoint at(0, 0);
    if (anchor) {
        const QPoint corner = anchor->mapTo(view(), QPoint(0, anchor->height() / 2));
        at = QPoint(corner.x() - panelView->width() - 6, corner.y() - panelView->height() / 2);
    }
    at.setX(std::clamp(at.x(), 0, std::max(0, view()->width() - panelView->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, view()->height() - panelView->height())));
    panelView->move(at);
    panelView->show();
    panelView->raise();
}

QWidget *PDFConversionViewController::presentedPanelView() const
{
    return m_presentedPanel && m_presentedPanel->isViewLoaded() ? m_presentedPanel->view() : nullptr;
}

void PDFConversionViewController::dismissPanel()
{
    if (!m_presentedPanel)
        return;
    ViewController *panel = m_presentedPanel.release();
    if (auto *warning = qobject_cast<PDFWarningViewController *>(panel))
        warning->presentingViewController = nullptr;
    // The panel may be inside one of its own handlers. Its view belongs to
    // the screen's view now, so it goes with the panel explicitly.
    if (panel->isViewLoaded()) {
        panel->view()->hide();
        panel->view()->deleteLater();
    }
    panel->deleteLater();
}

void PDFConversionViewController::dismissWarningPanel(PDFWarningViewController &panel)
{
    if (m_presentedPanel.get() == &panel)
        dismissPanel();
}

void PDFConversionViewController::dismissErrorPanel(PDFErrorViewController &panel)
{
    if (m_presentedPanel.get() == &panel)
        dismissPanel();
}

void PDFConversionViewController::didChooseUploadAnyway(PDFWarningViewController &panel, const QUuid &pdfUID)
{
    setItemState(panel, pdfUID, PdfItemState::prepare);
}

void PDFConversionViewController::didChooseUseExistingFile(PDFWarningViewController &panel, const QUuid &pdfUID)
{
    setItemState(panel, pdfUID, PdfItemState::uploaded);
}

void PDFConversionViewController::setItemState(PDFWarningViewController &panel, const QUuid &pdfUID,
                                               PdfItemState newState)
{
    if (panel.presentingViewController)
        dismissWarningPanel(panel);
    for (const PdfItem &row : std::as_const(pdfItems))
        if (row.uid == pdfUID) {
            PdfItem updated = row;
            updated.state = newState;
            replacePdfItem(updated);
            log(QStringLiteral("Updated item: ") + updated.fileName + QStringLiteral("  state: ") +
                pdfItemStateName(newState));
            return;
        }
}

} // namespace vtt

/*
 * Builds the widgets of the PDF conversion screen, connects them to the screen's actions and keeps
 * their texts, hover colours and hand-placed geometry up to date. loadView makes the widget tree
 * and installs this object as event filter, and viewDidLoad then adds the rows controller, the
 * drop delegate, the hover tracking and the starting state. The banner and the add button are in
 * no layout, so eventFilter positions them on resize. Texts depend on the current state as well as
 * the language, so the state has to be set before localize runs. Requests to the rest of the
 * application go out through send.
 */
#include "pdf/PDFConversionViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/VantrelLocalization.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFConversionShared.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "ui/ButtonImages.h"
#include "ui/DropView.h"
#include "ui/DropViewDelegate.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

namespace vtt {

using namespace pdfconversion;

namespace {

// Forwards the drop target's reports to the screen while it exists.
class ConversionDropDelegate final : public DropViewDelegate {
public:
    explicit ConversionDropDelegate(PDFConversionViewController *screen) : m_screen(screen) {}
    void didDragItemWith(const QUrl &url) override
    {
        // The QPointer turns null when the screen is destroyed, so a report that arrives later is
        // dropped instead of reaching a dead object.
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

// The label belongs to its parent widget, so callers keep the pointer but do not delete it.
QLabel *textLabel(QWidget *parent, const QString &font, int size, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setFont(namedFont(font, size));
    // With plain text, a string that contains characters such as < or & is shown as written and
    // not read as markup.
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, color);
    return label;
}

// Makes a button that looks like bare text. The title and its colour are left to applyTexts, so
// the button stays blank until that has run.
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
} // namespace

std::optional<PdfConversionControllerState> pdfConversionControllerStateFromRawValue(int rawValue)
{
    // The enum has seven values, 0 to 6, and the cast below checks nothing itself. So 6 gives
    // blocked, while -1 and 7 give no value. The bound has to grow with the enum.
    if (rawValue < 0 || rawValue > 6)
        return std::nullopt;
    return static_cast<PdfConversionControllerState>(rawValue);
}

QString pdfConversionControllerStateName(PdfConversionControllerState state)
{
    // The position in this list is the raw value, so the order must match the enum: 3 is
    // processing in both. A new state needs its name at the same position.
    static const QStringList names{QStringLiteral("initial"),    QStringLiteral("checking"),
                                   QStringLiteral("prepare"),    QStringLiteral("processing"),
                                   QStringLiteral("completed"),  QStringLiteral("error"),
                                   QStringLiteral("blocked")};
    // value() returns an empty string for an index outside the list, so an unknown state gives no
    // name rather than a crash.
    return names.value(static_cast<int>(state));
}

// Both services may be null, in which case the body supplies defaults. Passing them in lets a
// caller replace the network and the export.
PDFConversionViewController::PDFConversionViewController(std::shared_ptr<PDFApiServicing> pdfApiService,
                                                         std::shared_ptr<PDFExportCoordinator> pdfExportCoordinator,
                                                         QObject *parent)
    : ViewController(parent), m_pdfApiService(std::move(pdfApiService)),
      m_pdfExportCoordinator(std::move(pdfExportCoordinator))
{
    // The member is tested and not the parameter, because the parameter has already been moved
    // from.
    if (!m_pdfApiService)
        m_pdfApiService = std::make_shared<PDFApiService>();
    // The default coordinator is shared and also held outside this screen, so exports it runs do
    // not end just because the screen goes away.
    if (!m_pdfExportCoordinator)
        m_pdfExportCoordinator = PDFExportCoordinator::shared();
}

PDFConversionViewController::~PDFConversionViewController()
{
    // The observer is registered in viewDidLoad, so a screen whose view was never loaded has no
    // token to remove.
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    AppLogger::log(QStringLiteral("deinit PDFConversionViewController"), AppLogger::LIFECYCLE);
}

// --- view ---------------------------------------------------------------------------------------

QWidget *PDFConversionViewController::loadView()
{
    // The widget has no parent and is handed to the caller; the widgets made below are its
    // descendants and are deleted with it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFConversionViewController"));
    // A plain child widget does not paint its palette background by default; this makes the white
    // set below visible.
    view->setAutoFillBackground(true);
    QPalette white = view->palette();
    white.setColor(QPalette::Window, Qt::white);
    view->setPalette(white);

    // The banner slides down from above the screen's top edge.
    m_bannerSlot = new QWidget(view);
    m_bannerSlot->setObjectName(QStringLiteral("downloadSlot"));
    // The banner is a child of the slot but in no layout: its y position is the banner offset, and
    // the slot clips whatever lies outside it.
    downloadContainer = new LayerView(m_bannerSlot);
    downloadContainer->setObjectName(QStringLiteral("downloadContainer"));
    downloadContainer->setBackgroundColor(kDropZone);
    // The height equals the size of bannerHiddenOffset (-70), so at that offset the banner lies
    // wholly above the slot. A change here must also be made in that constant and in eventFilter.
    downloadContainer->setFixedHeight(70);
    downloadCompletedCheckmark = new QLabel(downloadContainer);
    downloadCompletedCheckmark->setPixmap(Images::named(QStringLiteral("download_completed_icon")).pixmap(20, 20));
    downloadCompletedLabel = textLabel(downloadContainer, QStringLiteral("IBMPlexSans-Medium"), 14, kTitle);
    processingProgress = new QProgressBar(downloadContainer);
    // The range matches the percentages from 0 to 100 that the export coordinator reports for a
    // batch.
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
    // The stretch pushes the text and the bar to the bottom edge. At an offset of -25 the top 25
    // of the 70 pixels are cut off, and the contents sit in the 45 that remain.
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
    // The filter hears the zone's resize events and stretches the add button over it; without it
    // the button would keep its initial geometry.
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
    // The stretch factor gives the label the free width, which keeps the menu button at the right
    // edge.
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
    // The closing stretch takes the spare height, so the zone, the rows and the convert controls
    // stay together at the top.
    body->addStretch();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The slot takes part in the layout and the banner does not, so the height of the slot decides
    // how far the body is pushed down, while moving the banner inside it leaves the body alone.
    layout->addWidget(m_bannerSlot);
    layout->addLayout(body, 1);

    connect(backPDFListButton, &QPushButton::clicked, this, &PDFConversionViewController::onBack);
    connect(addPdfButton, &QPushButton::clicked, this, &PDFConversionViewController::onAddPdf);
    connect(selectFormatButton, &QPushButton::clicked, this, &PDFConversionViewController::onSelectFormat);
    connect(convertButton, &QPushButton::clicked, this, &PDFConversionViewController::onConvertAndDownload);
    connect(closeDownloadContainerButton, &QPushButton::clicked, this,
            &PDFConversionViewController::onCloseDownloadContainer);
    connect(removeAllItemsButton, &QPushButton::clicked, this, &PDFConversionViewController::onRemoveAllItems);
    // Needed to notice a press outside an open panel; the filter on the slot below keeps the
    // banner as wide as the screen.
    view->installEventFilter(this);
    m_bannerSlot->installEventFilter(this);
    return view;
}

// Finishes the screen in an order that matters: rows controller and colours first, then the state,
// then the texts that read it, and last the language observer, which may call localize from then
// on.
void PDFConversionViewController::viewDidLoad()
{
    m_pdfItemsViewController = conversionScene<PDFItemsViewController>(QStringLiteral("PDFItemsViewController"));
    // Without a registered scene the controller is built directly, so the lines below can rely on
    // it being there.
    if (!m_pdfItemsViewController)
        m_pdfItemsViewController = std::make_unique<PDFItemsViewController>();
    // The layout makes the rows fill their container, so resizing the container is enough to
    // resize them.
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
    // The member keeps the delegate alive for as long as the screen exists. The delegate refers
    // back only weakly, so the two do not keep each other alive.
    m_dropDelegate = std::make_shared<ConversionDropDelegate>(this);
    destinationView->delegate = m_dropDelegate;
    selectedFormatView->setBackgroundColor(Qt::white);
    selectedFormatView->setCornerRadius(6);
    selectedFormatView->setBorderColor(kFrame);
    selectedFormatView->setBorderWidth(1);
    convertButton->bgColor = kBlue;
    convertButton->disableColor = kBlue;
    // There are no rows yet, so there is nothing to remove.
    removeAllItemsButton->hide();

    // The name travels with the tracking area and comes back to hoverView, which compares it with
    // fixed strings. A name that has no match there is ignored without a message.
    const auto track = [this](QWidget *widget, const QString &name) {
        addTrackingArea(widget, QVariantMap{{QStringLiteral("viewName"), name}}, this,
                        [this](const QVariantMap &info, bool entered) {
                            hoverView(info.value(QStringLiteral("viewName")).toString(), entered);
                        });
    };
    track(addPdfSourceView, QStringLiteral("addPdfSourceView"));
    // This name differs from the widget's object name, selectedFormatView; hoverView expects the
    // spelling used here.
    track(selectedFormatView, QStringLiteral("selectFormatView"));
    track(removeAllItemsButton, QStringLiteral("removeAllItemsButton"));
    track(closeDownloadContainerButton, QStringLiteral("closeDownloadContainerButton"));

    // The first layout is set without animation, so the screen does not open with a moving banner
    // or rows area.
    hideDownloadBanner(false);
    updateItemsContainerHeight(false);
    // The state is set before applyState and localize because the banner's text is chosen from it.
    state = State::initial;
    applyState();
    selectedFormat = ConversionFormat::docx;
    // The format's title is set here and not in applyTexts, so a change of language leaves this
    // label as it is.
    selectedFormatLabel->setText(ConversionFormats::title(selectedFormat));
    localize();
    // The notification is delivered through the main queue, so it can arrive after the screen is
    // gone; the QPointer is then null and the block does nothing.
    QPointer<PDFConversionViewController> self(this);
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

// Brings the rows up to date each time the screen appears and asks for a new check of the items.
// No uids are named, and processing and checking are passed as the states to skip.
void PDFConversionViewController::viewDidAppear()
{
    if (m_pdfItemsViewController)
        m_pdfItemsViewController->reloadData();
    checkPdfItems(false, {State::processing, State::checking}, std::nullopt, {});
}

// Handles the resizes that no layout covers and the press that closes a panel. The event always
// goes on to the base class, so nothing is swallowed here.
bool PDFConversionViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The filters are installed inside loadView, so an event can arrive before the view counts as
    // loaded; such an event is only passed on.
    if (isViewLoaded()) {
        if (watched == destinationView && event->type() == QEvent::Resize && addPdfButton)
            addPdfButton->setGeometry(destinationView->rect());
        // The current offset is reused, so a resize changes the width and not whether the banner
        // is shown. Hidden in a slot 500 wide, the banner gets y -70, width 500 and height 70.
        if (watched == m_bannerSlot && event->type() == QEvent::Resize && downloadContainer)
            downloadContainer->setGeometry(0, m_bannerOffset, m_bannerSlot->width(), 70);
        // A click beside a row's panel closes it, as a passing popover does.
        if (event->type() == QEvent::MouseButtonPress && m_presentedPanel && watched == view()) {
            // The cast relies on the event type tested above. A press that a child widget accepts
            // does not reach the view, so this sees presses on bare ground and those that children
            // passed on.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The position is in the view's coordinates and the geometry in those of the panel's
            // parent, so the comparison holds only while the panel is a direct child of the view.
            if (!m_presentedPanel->view()->geometry().contains(mouse->position().toPoint()))
                dismissPanel();
        }
    }
    return ViewController::eventFilter(watched, event);
}

void PDFConversionViewController::localize() { applyTexts(); }

// Sets the translated texts again from scratch, so it can run any number of times. It uses the
// widgets without null checks and therefore needs loadView to have run.
void PDFConversionViewController::applyTexts()
{
    uploadPdfTitleLabel->setText(pdfLocalized({}, QStringLiteral("Upload PDF")));
    uploadDragDropPdfLabel->setText(pdfLocalized({}, QStringLiteral("Upload or Drag & Drop PDF")));
    selectFormatTitleLabel->setText(pdfLocalized({}, QStringLiteral("Select format")));
    // The banner has one label for several situations. States other than processing and completed
    // get the last text, including initial, when the banner is hidden.
    if (state == State::processing)
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Processing...")));
    else if (state == State::completed)
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Completed")));
    else
        downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Download completed")));
    removeAllItemsButton->setText(pdfLocalized({}, QStringLiteral("Remove all")));
    closeDownloadContainerButton->setText(pdfLocalized(QStringLiteral("close"), QStringLiteral("Close")));
    // Both titles return to their resting colour here, even with the pointer over them; the next
    // hover event sets the colour again.
    setTitleColor(removeAllItemsButton, kTitle);
    setTitleColor(closeDownloadContainerButton, kTitle);
    convertButton->setText(pdfLocalized({}, QStringLiteral("Convert & Download")));
    convertButton->applyAppearance();
    // The image buttons are named for screen readers by what they do.
    backPDFListButton->setAccessibleName(pdfLocalized(QStringLiteral("back"), QStringLiteral("Back")));
    // This name and the next are copied from labels, so these lines must come after the labels
    // have received their new text.
    addPdfButton->setAccessibleName(uploadPdfTitleLabel->text());
    selectFormatButton->setAccessibleName(selectFormatTitleLabel->text());
}

// Switches one widget between its resting and hover colours. The names are the ones given to the
// tracking areas in viewDidLoad.
void PDFConversionViewController::hoverView(const QString &viewName, bool entered)
{
    // Only entering is ignored during processing. If a batch starts while the pointer is over a
    // widget, leaving it must still remove the highlight.
    if (entered && state == State::processing)
        return;
    // At rest the border has the colour of the zone's own background and cannot be seen, so
    // hovering makes a frame appear without moving anything.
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
    // The delegate is held weakly and may be gone or never set; the action is then dropped and the
    // caller is not told.
    if (auto *delegate = m_delegate.get())
        delegate->pdfConversionDidRequest(action);
}

} // namespace vtt

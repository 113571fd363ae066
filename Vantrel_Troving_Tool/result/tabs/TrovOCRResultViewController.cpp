/*
 * Builds the OCR tab's widgets, wires up clicks, hover and notifications, and keeps titles and
 * icons in step with the language, the export preset and whether the original image is open.
 * loadView stacks the widgets from top to bottom; viewDidLoad then needs them to style, connect
 * and subscribe, and creates the formats list. Button titles come together in applyTitles, which
 * language, preset and original image changes all reach. Hover events carry a button name, which
 * is looked up in trackedButtons to find the button to repaint. When the tab disappears, its help,
 * key monitor, hover looks, copied badges and row selection are cleared, while the shown item
 * stays.
 */
#include "result/tabs/TrovOCRResultViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "export/TrovExportCoordinator.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/Pasteboard.h"
#include "rendering/DataFormatsViewController.h"
#include "result/tabs/ResultTabSupport.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

QString ocrText(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// Each name is used twice: it labels a button's tracking area, and
// ToolbarButton::initFromButtonName must recognise it. A name unknown there gets no hover look, so
// a change here has to be matched there.
const QString kOpenRendered = QStringLiteral("openRenderedButtonName");
const QString kCopyRendered = QStringLiteral("copyRenderedButtonName");
const QString kCopyTSV = QStringLiteral("copyTSVButtonName");
const QString kCopyMathML = QStringLiteral("copyMathMLButtonName");
const QString kShowHideOriginal = QStringLiteral("showHideOriginalButtonName");
const QString kExportImageSettings = QStringLiteral("exportImageSettingsButtonName");
const QString kExportDocx = QStringLiteral("exportDocxButtonName");
const QString kExportXLSX = QStringLiteral("exportXLSXButtonName");
const QString kHelp = QStringLiteral("helpSolverButtonName");
const QString kExportCSV = QStringLiteral("exportCSVButtonName");

// The colours are applied after the text each time a title changes. Passing false for
// withAlternate leaves the alternate colour alone, as the retry buttons do.
void setOcrButtonTitle(TitledButton *button, const QString &text, bool withAlternate = true)
{
    button->setText(text);
    applyTitleAttributes(button, kTabTitleColor);
    if (withAlternate)
        applyAlternateTitleAttributes(button, kTabAlternateTitleColor);
}

// Hover changes only the normal title colour; the alternate one set by setOcrButtonTitle stays.
void recolourTitle(TitledButton *button, const QColor &color)
{
    applyTitleAttributes(button, color);
}

} // namespace

// Only the content controller exists from the start. The widgets wait for loadView and the formats
// list for viewDidLoad, so code that may run earlier checks for them.
TrovOCRResultViewController::TrovOCRResultViewController(ResultTabServices services, QObject *parent)
    : ViewController(parent), m_services(std::move(services)),
      m_contentController(std::make_shared<FormatsContentController>())
{
}

TrovOCRResultViewController::~TrovOCRResultViewController()
{
    closeHelp();
    m_keyMonitor.stop();
    // The notification center outlives the tab, so each token gathered in viewDidLoad has to be
    // handed back here.
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    // The shared web view belongs to the container: never delete it with the tab.
    if (m_contentView && m_renderingContainer && m_contentView->parentWidget() == m_renderingContainer)
        m_contentView->setParent(nullptr);
    AppLogger::log(QStringLiteral("deinit TrovOCRResultViewController"), AppLogger::LIFECYCLE);
}

TrovExportCoordinating &TrovOCRResultViewController::exports() const
{
    // Exports passed in with the services win over the shared coordinator.
    if (m_services.exports)
        return *m_services.exports;
    return *TrovExportCoordinator::shared();
}

// --- view -----------------------------------------------------------------------------

QWidget *TrovOCRResultViewController::loadView()
{
    // The order of the calls on this column is the order on screen: original image, rendered
    // result, its buttons, the copy and export buttons, then the formats.
    m_root = new LayerView;
    auto *column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The original image, closed until opened.
    m_original.build(m_root);
    // The area and its separator are fetched after build(), which is given the root to make them
    // in.
    column->addWidget(m_original.area());
    column->addWidget(m_original.separator());

    // The rendered result: the shared web view goes in here.
    const TabRenderingArea rendering = addRenderingArea(column, m_root);
    // setContentView later casts this container's layout to QGridLayout, so the container has to
    // keep a grid for the shared view to be added.
    m_renderingContainer = rendering.container;
    m_renderingContainer->setObjectName(QStringLiteral("renderingContainer"));
    m_renderingImageView = rendering.imageView;
    m_renderingSpinner = rendering.spinner;
    m_renderingRetryButton = rendering.retryButton;
    m_tooLargeLabel = rendering.tooLargeLabel;
    m_separatorView1 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView1);

    // Buttons made here share an icon size of 16 by 16 and are owned by the root widget.
    const auto button = [this](const char *name) {
        TitledButton *made = makeTabButton(m_root, 12);
        made->setObjectName(QString::fromLatin1(name));
        made->setIconSize(QSize(16, 16));
        return made;
    };
    // The rendered image's buttons on the left, the confidence on the right.
    auto *renderedBar = new QHBoxLayout;
    renderedBar->setContentsMargins(14, 3, 14, 3);
    renderedBar->setSpacing(4);
    m_copyRenderedButton = button("copyRenderedButton");
    m_originCopiedLabel = ResultTabSupport::makeCopiedBadge(m_root);
    m_openRenderedButton = button("openRenderedButton");
    m_exportImageSettingsButton = button("exportImageSettingsButton");
    // The list's type is spelled out because buttons and labels have different pointer types, from
    // which none could be deduced. The badge follows the copy button it belongs to.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_copyRenderedButton, m_originCopiedLabel,
                                                             m_openRenderedButton, m_exportImageSettingsButton})
        renderedBar->addWidget(widget);
    renderedBar->addStretch();
    m_confidenceLabel = new QLabel(m_root);
    setTextColor(m_confidenceLabel, kTabTitleColor);
    m_confidenceLevelIndicator = new TabLevelIndicator(m_root);
    m_confidenceLevelIndicator->setFixedSize(100, 8);
    renderedBar->addWidget(m_confidenceLabel);
    renderedBar->addSpacing(8);
    renderedBar->addWidget(m_confidenceLevelIndicator);
    column->addLayout(renderedBar);
    m_separatorView2 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView2);

    // The original's switch, the copies of the item's data and its exports.
    auto *copyBar = new QHBoxLayout;
    copyBar->setContentsMargins(14, 3, 14, 3);
    copyBar->setSpacing(4);
    m_showOriginalButton = button("showOriginalButton");
    m_showOriginalButton->setLayoutDirection(Qt::RightToLeft); // the carrot after the title
    m_copyTSVButton = button("copyTSVButton");
    m_tsvCopiedLabel = ResultTabSupport::makeCopiedBadge(m_root);
    m_copyMathMLWordButton = button("copyMathMLWordButton");
    m_mathMLWordCopiedLabel = ResultTabSupport::makeCopiedBadge(m_root);
    // This one is a DraggableButton, which the helper above does not make, so its name, flat look,
    // cursor and icon size are set by hand.
    m_exportCSVButton = new DraggableButton(m_root);
    m_exportCSVButton->setObjectName(QStringLiteral("exportCSVButton"));
    m_exportCSVButton->setFlat(true);
    m_exportCSVButton->setCursor(Qt::PointingHandCursor);
    m_exportCSVButton->setIconSize(QSize(16, 16));
    m_exportDocxButton = button("exportDocxButton");
    m_helpExportDocxButton = button("helpExportDocxButton");
    // Shows only "?"; screen readers name it by what it opens.
    m_helpExportDocxButton->setAccessibleName(QStringLiteral("Open DOCX Help"));
    m_exportXLSXButton = button("exportXLSXButton");
    copyBar->addWidget(m_showOriginalButton);
    copyBar->addStretch();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_copyTSVButton, m_tsvCopiedLabel, m_copyMathMLWordButton, m_mathMLWordCopiedLabel, m_exportCSVButton,
             m_exportDocxButton, m_helpExportDocxButton, m_exportXLSXButton})
        copyBar->addWidget(widget);
    column->addLayout(copyBar);
    m_separatorView22 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView22);

    // The output formats.
    const TabFormatsArea formats = addFormatsArea(column, m_root, 10);
    m_formatsContainer = formats.container;
    m_formatsControllerContainer = formats.host;
    m_separatorView3 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView3);

    // The cover is put in no layout, so that it can lie over everything. presentTrov and
    // viewDidLayout give it the tab's full rectangle, and it starts hidden.
    m_contentCoverView = new LayerView(m_root);
    m_contentCoverView->hide();
    return m_root;
}

void TrovOCRResultViewController::viewDidLoad()
{
    setKeyDelegate(m_keyMonitor, this);
    setupLook();
    // The list is embedded with the content controller that presentTrov configures. Both work on
    // the same object, which is why configuring it and then calling reload() is enough to show new
    // rows.
    m_formatsViewController = std::make_unique<DataFormatsViewController>(m_services.exports);
    m_formatsViewController->setAllowsEditing(kEditingAvailable);
    ResultTabSupport::embedFormatsList(m_formatsViewController.get(), m_formatsControllerContainer, this,
                                       m_contentController);
    setupButtons();
    // Icons, titles and texts are set here once the widgets exist; the same methods run again
    // later on a new item, a changed preset or another language.
    resetButtonImages();
    updateButtonsTitles();
    addTrackingAreas();
    localize();

    // The pressed button pulses: the rendered result is a web view, which
    // takes no animation of its own.
    connect(m_copyRenderedButton, &QPushButton::clicked, this, [this] {
        ResultTabSupport::animateClick(m_copyRenderedButton);
        copyRenderedImage();
    });
    connect(m_openRenderedButton, &QPushButton::clicked, this, &TrovOCRResultViewController::openRenderedImage);
    connect(m_copyTSVButton, &QPushButton::clicked, this, [this] {
        ResultTabSupport::animateClick(m_copyTSVButton);
        copyTSV();
    });
    connect(m_copyMathMLWordButton, &QPushButton::clicked, this, [this] {
        ResultTabSupport::animateClick(m_copyMathMLWordButton);
        copyMathMLWord();
    });
    connect(m_exportImageSettingsButton, &QPushButton::clicked, this,
            &TrovOCRResultViewController::openImageExportSettings);
    connect(m_showOriginalButton, &QPushButton::clicked, this, &TrovOCRResultViewController::onShowHideOriginal);
    connect(m_original.retryButton(), &QPushButton::clicked, this,
            &TrovOCRResultViewController::onRetryDownloadOriginImage);
    connect(m_renderingRetryButton, &QPushButton::clicked, m_renderingRetryButton, &QWidget::hide);
    connect(m_exportDocxButton, &QPushButton::clicked, this, &TrovOCRResultViewController::onOpenExportDocx);
    connect(m_exportXLSXButton, &QPushButton::clicked, this, &TrovOCRResultViewController::onOpenExportXLSX);
    connect(m_helpExportDocxButton, &QPushButton::clicked, this, &TrovOCRResultViewController::onHelp);
    // The controls start as they do for a new item whose image has not arrived, with open and copy
    // disabled.
    resetRenderedControls();
    applySizes();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The pointer turns null when the tab is destroyed, so a handler called after that does
    // nothing.
    const QPointer<TrovOCRResultViewController> self(this);
    // The outer lambda may capture by reference because it is used only inside this method. The
    // stored inner one outlives it and therefore copies self and handler.
    const auto observe = [&](const QString &name, std::function<void(TrovOCRResultViewController &, const Notification &)> handler) {
        m_observers.append(center.addObserver(name, [self, handler](const Notification &notification) {
            if (self)
                handler(*self, notification);
        }));
    };
    // A new preset can change the file type named in the titles, for example from "Open PNG" to
    // "Open TIFF".
    observe(QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName),
            [](TrovOCRResultViewController &tab, const Notification &) { tab.updateButtonsTitles(); });
    // Start and finish of both exports go through one handler: the button tells which export it
    // is, and the last argument whether it has finished.
    observe(TrovExportCoordinator::didStartExportDocxOperationNotificationName,
            [](TrovOCRResultViewController &tab, const Notification &n) {
                tab.handleExportNotification(n, tab.m_exportDocxButton, false);
            });
    observe(TrovExportCoordinator::didFinishExportDocxOperationNotificationName,
            [](TrovOCRResultViewController &tab, const Notification &n) {
                tab.handleExportNotification(n, tab.m_exportDocxButton, true);
            });
    observe(TrovExportCoordinator::didStartExportXLSXOperationNotificationName,
            [](TrovOCRResultViewController &tab, const Notification &n) {
                tab.handleExportNotification(n, tab.m_exportXLSXButton, false);
            });
    observe(TrovExportCoordinator::didFinishExportXLSXOperationNotificationName,
            [](TrovOCRResultViewController &tab, const Notification &n) {
                tab.handleExportNotification(n, tab.m_exportXLSXButton, true);
            });
    observe(VantrelLocalization::didChangeLanguageNotificationName,
            [](TrovOCRResultViewController &tab, const Notification &) { tab.localize(); });
    // COPIED says what the clipboard holds: once something else was copied
    // it holds none of this tab's copies, and a picture still being drawn
    // for the last one is not written any more.
    observe(Pasteboard::didChangeElsewhereNotification,
            [](TrovOCRResultViewController &tab, const Notification &) { tab.showCopied(std::nullopt); });
}

void TrovOCRResultViewController::setupLook()
{
    // The cover is the same white as the root, so while it waits for formats the tab looks empty
    // rather than half filled.
    m_root->setBackgroundColor(Qt::white);
    m_contentCoverView->setBackgroundColor(Qt::white);
    // fromRgbF takes parts from 0 to 1. The divisor has to be 255.0, since 125 / 255 in whole
    // numbers would be 0. The last value makes the tint 5 percent opaque.
    m_formatsContainer->setBackgroundColor(QColor::fromRgbF(125 / 255.0, 130 / 255.0, 156 / 255.0, 0.05));
    // data() and the cast give each entry the type TitledButton *, which a braced list in a loop
    // needs. The settings and help buttons are not listed, as applyTitles gives them no text.
    for (TitledButton *button :
         {m_showOriginalButton.data(), m_copyTSVButton.data(), static_cast<TitledButton *>(m_exportCSVButton.data()),
          m_copyMathMLWordButton.data(), m_copyRenderedButton.data(), m_exportDocxButton.data(),
          m_exportXLSXButton.data(), m_openRenderedButton.data()})
        button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    m_renderingRetryButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_confidenceLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
}

void TrovOCRResultViewController::setupButtons()
{
    m_renderingRetryButton->hide();
    m_renderingSpinner->hide();
    // This English text holds until localize() replaces it at a later step of viewDidLoad.
    m_exportImageSettingsButton->setToolTip(QStringLiteral("Export Image Settings"));
    // The tab serves this button as its delegate; viewDidLoad connects no clicked handler to it,
    // unlike its neighbours.
    m_exportCSVButton->setDelegate(this);
}

// This table is used both to install the tracking areas and to find the button in hover(). A new
// button needs an entry here to react to the pointer.
QList<QPair<QString, TitledButton *>> TrovOCRResultViewController::trackedButtons()
{
    view();
    return {{kOpenRendered, m_openRenderedButton},
            {kCopyRendered, m_copyRenderedButton},
            {kCopyTSV, m_copyTSVButton},
            {kCopyMathML, m_copyMathMLWordButton},
            {kShowHideOriginal, m_showOriginalButton},
            {kExportImageSettings, m_exportImageSettingsButton},
            {kExportDocx, m_exportDocxButton},
            {kExportXLSX, m_exportXLSXButton},
            {kHelp, m_helpExportDocxButton},
            {kExportCSV, m_exportCSVButton}};
}

void TrovOCRResultViewController::addTrackingAreas()
{
    // The area carries the button's name, not its pointer, and hands it back in userInfo when the
    // pointer enters or leaves.
    for (const auto &[name, button] : trackedButtons())
        addTrackingArea(button, buttonTrackingUserInfo(name), this, [this](const QVariantMap &userInfo, bool entered) {
            if (entered)
                mouseEntered(userInfo);
            else
                mouseExited(userInfo);
        });
}

void TrovOCRResultViewController::applyTitles()
{
    // Before the view is loaded there are no buttons to title. Nothing is lost by returning, as
    // viewDidLoad sets the titles itself.
    if (!isViewLoaded())
        return;
    // The file type of the rendered image follows the active export preset.
    std::optional<ImageExportPreset> preset;
    // Without a preset service, without an active preset, or with a file type other than tiff, the
    // titles say PNG.
    if (m_services.presets)
        preset = m_services.presets->activePreset();
    const QString type = preset && preset->fileType == ImageExportPreset::FileType::tiff ? QStringLiteral("TIFF")
                                                                                          : QStringLiteral("PNG");
    const QString copy = ocrText(QStringLiteral("copy"), QStringLiteral("Copy"));
    const QString open = ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Open"));
    const QString exportWord = ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Export"));
    setOcrButtonTitle(m_openRenderedButton, open + QLatin1Char(' ') + type);
    setOcrButtonTitle(m_copyRenderedButton, copy + QLatin1Char(' ') + type);
    setOcrButtonTitle(m_copyTSVButton, copy + QStringLiteral(" TSV"));
    setOcrButtonTitle(m_exportCSVButton, exportWord + QStringLiteral(" CSV"));
    setOcrButtonTitle(m_copyMathMLWordButton, copy + QStringLiteral(" MS Word"));
    setOcrButtonTitle(m_exportDocxButton, open + QStringLiteral(" DOCX"));
    setOcrButtonTitle(m_exportXLSXButton, open + QStringLiteral(" XLSX"));
    // The title and the carrot name what a click will do: a hidden original gives "Show Original"
    // with carrot_down, an open one "Hide Original" with carrot_up.
    const QString original = m_original.isHidden() ? QStringLiteral("Show Original") : QStringLiteral("Hide Original");
    // The trailing space keeps the title apart from the carrot drawn after it.
    setOcrButtonTitle(m_showOriginalButton, ocrText(VantrelLocalization::placeholderKey, original) + QLatin1Char(' '));
    const QString carrot = m_original.isHidden() ? QStringLiteral("carrot_down") : QStringLiteral("carrot_up");
    m_showOriginalButton->setIcon(Images::named(carrot));
    // The image names are built from the carrot's: carrot_down has carrot_down_pressed here and
    // carrot_down_hover in hover(), so images have to be added in such sets.
    m_showOriginalButton->setAlternateIcon(Images::named(carrot + QStringLiteral("_pressed")));
}

void TrovOCRResultViewController::updateButtonsTitles()
{
    applyTitles();
}

void TrovOCRResultViewController::localize()
{
    if (!isViewLoaded())
        return;
    m_exportImageSettingsButton->setToolTip(
        ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Export Image Settings")));
    // The titles contain translated words as well, so a language change has to rebuild them too.
    applyTitles();
    // The capitals are made after the translation, so the lookup works with the lower-case word.
    const QString copied = ocrText(VantrelLocalization::placeholderKey, QStringLiteral("copied")).toUpper();
    for (QLabel *badge : {m_tsvCopiedLabel.data(), m_mathMLWordCopiedLabel.data(), m_originCopiedLabel.data()})
        badge->setText(copied);
    m_confidenceLabel->setText(ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Confidence")));
    setOcrButtonTitle(m_original.retryButton(), ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Retry")), false);
    setOcrButtonTitle(m_renderingRetryButton, ocrText(VantrelLocalization::placeholderKey, QStringLiteral("Retry")), false);
    // The line is set with m_trov at hand, as it belongs to the shown item.
    setTooLargeLine(m_tooLargeLabel, m_trov);
}

void TrovOCRResultViewController::resetButtonImages()
{
    if (!isViewLoaded())
        return;
    // This puts back the normal icons when an item is presented or the tab disappears, so a hover
    // look does not linger if the pointer never reports leaving.
    m_copyRenderedButton->setIcon(Images::named(QStringLiteral("copy_normal")));
    m_openRenderedButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_copyTSVButton->setIcon(Images::named(QStringLiteral("copy_normal")));
    m_exportCSVButton->setIcon(Images::named(QStringLiteral("export_icon")));
    m_copyMathMLWordButton->setIcon(Images::named(QStringLiteral("copy_mathml_normal")));
    m_exportImageSettingsButton->setIcon(Images::named(QStringLiteral("options-horizontal-outline")));
    m_exportDocxButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_exportXLSXButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_helpExportDocxButton->setIcon(Images::named(QStringLiteral("question_mark")));
    // The show/hide button gets only its colour back here. Its icon depends on whether the
    // original is open, so applyTitles sets it.
    for (TitledButton *button :
         {m_copyRenderedButton.data(), m_openRenderedButton.data(), m_showOriginalButton.data(),
          m_copyTSVButton.data(), static_cast<TitledButton *>(m_exportCSVButton.data()),
          m_copyMathMLWordButton.data()})
        recolourTitle(button, kTabTitleColor);
}

// --- hover -------------------------------------------------------------------------------------

void TrovOCRResultViewController::mouseEntered(const QVariantMap &userInfo)
{
    hover(userInfo, true);
}

void TrovOCRResultViewController::mouseExited(const QVariantMap &userInfo)
{
    hover(userInfo, false);
}

void TrovOCRResultViewController::hover(const QVariantMap &userInfo, bool entered)
{
    // The loop runs over the map's values, not its keys. Anything that is not a string, or not a
    // known button name, is skipped.
    for (const QVariant &value : userInfo) {
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString name = value.toString();
        const std::optional<ToolbarButton> kind = ToolbarButton::initFromButtonName(name);
        if (!kind)
            continue;
        TitledButton *button = nullptr;
        // The name is matched against the table afresh on each event, and a name without a button
        // changes nothing.
        for (const auto &[tracked, candidate] : trackedButtons())
            if (tracked == name)
                button = candidate;
        if (!button)
            continue;
        // The carrot depends on the state of the original image, so its icon is built here instead
        // of being taken from kind.
        if (name == kShowHideOriginal) {
            const QString carrot = m_original.isHidden() ? QStringLiteral("carrot_down") : QStringLiteral("carrot_up");
            button->setIcon(Images::named(entered ? carrot + QStringLiteral("_hover") : carrot));
            // Only the title's normal colour follows the pointer; the icon was already swapped
            // above.
            recolourTitle(button, entered ? kTabHoverTitleColor : kTabTitleColor);
        } else if (name == kExportImageSettings || name == kHelp) {
            // These two have no title to recolour, so only the icon changes.
            button->setIcon(entered ? kind->hoverImage() : kind->normalImage());
        } else if (!entered) {
            // Leaving restores the look even on a disabled button, while entering needs an enabled
            // one. A button disabled under the pointer, as resetRenderedControls does with copy
            // and open, would otherwise keep its hover look.
            button->setIcon(kind->normalImage());
            recolourTitle(button, kTabTitleColor);
        } else if (button->isEnabled()) {
            button->setIcon(kind->hoverImage());
            recolourTitle(button, kTabHoverTitleColor);
        }
    }
}

void TrovOCRResultViewController::viewDidLayout()
{
    // The cover follows the tab's size.
    if (m_contentCoverView) {
        // raise() changes only the stacking and does not show a hidden cover, so this can run
        // whether or not the tab is waiting for formats.
        m_contentCoverView->setGeometry(view()->rect());
        m_contentCoverView->raise();
    }
}

void TrovOCRResultViewController::viewDidDisappear()
{
    closeHelp();
    resetButtonImages();
    // Clearing the copied state here means that no badge is still standing when the tab comes
    // back.
    showCopied(std::nullopt);
    m_keyMonitor.stop();
    // The list exists only after viewDidLoad. Its selection is dropped, but m_trov is kept, so the
    // item is still there on return.
    if (m_formatsViewController) {
        m_formatsViewController->makeFirstResponder();
        m_formatsViewController->deselectAll();
    }
}

} // namespace vtt

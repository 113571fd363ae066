#include "result/tabs/TrovOCRResultViewController.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "analytics/TrovAnalyticsRecording.h"
#include "contracts/TrovDataProviderDelegate.h"
#include "export/TrovExportCoordinator.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/Popover.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "rendering/DataFormatsViewController.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

using FormatType = TrovOutputFormatV2::FormatType;
using ResultTabSupport::defaultFormat;

QString localized(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// The list's rows are this high; the list asks for one more row's worth.
constexpr double kRowHeight = 38;
// The parts of the screen the window's own bars and margins take.
constexpr double kTabChrome = 220;
// The analytics note of a TSV or MS Word copy follows the copy by this much.
constexpr double kPreSelectionDelay = 0.05;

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

void setTitle(TitledButton *button, const QString &text, bool withAlternate = true)
{
    button->setText(text);
    applyTitleAttributes(button, kTabTitleColor);
    if (withAlternate)
        applyAlternateTitleAttributes(button, kTabAlternateTitleColor);
}

void recolourTitle(TitledButton *button, const QColor &color)
{
    applyTitleAttributes(button, color);
}

} // namespace

TrovOCRResultViewController::TrovOCRResultViewController(ResultTabServices services, QObject *parent)
    : ViewController(parent), m_services(std::move(services)),
      m_contentController(std::make_shared<FormatsContentController>())
{
}

TrovOCRResultViewController::~TrovOCRResultViewController()
{
    closeHelp();
    m_keyMonitor.stop();
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    // The shared web view belongs to the container: never delete it with the tab.
    if (m_contentView && m_renderingContainer && m_contentView->parentWidget() == m_renderingContainer)
        m_contentView->setParent(nullptr);
    AppLogger::log(QStringLiteral("deinit TrovOCRResultViewController"), AppLogger::LIFECYCLE);
}

TrovExportCoordinating &TrovOCRResultViewController::exports() const
{
    if (m_services.exports)
        return *m_services.exports;
    return *TrovExportCoordinator::shared();
}

// --- view -----------------------------------------------------------------------------

QWidget *TrovOCRResultViewController::loadView()
{
    m_root = new LayerView;
    auto *column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The original image, closed until opened.
    m_original.build(m_root);
    column->addWidget(m_original.area());
    column->addWidget(m_original.separator());

    // The rendered result: the shared web view goes in here.
    const TabRenderingArea rendering = addRenderingArea(column, m_root);
    m_renderingContainer = rendering.container;
    m_renderingContainer->setObjectName(QStringLiteral("renderingContainer"));
    m_renderingImageView = rendering.imageView;
    m_renderingSpinner = rendering.spinner;
    m_renderingRetryButton = rendering.retryButton;
    m_separatorView1 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView1);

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
    m_exportCSVButton = new DraggableButton(m_root);
    m_exportCSVButton->setObjectName(QStringLiteral("exportCSVButton"));
    m_exportCSVButton->setFlat(true);
    m_exportCSVButton->setCursor(Qt::PointingHandCursor);
    m_exportCSVButton->setIconSize(QSize(16, 16));
    m_exportDocxButton = button("exportDocxButton");
    m_helpExportDocxButton = button("helpExportDocxButton");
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

    m_contentCoverView = new LayerView(m_root);
    m_contentCoverView->hide();
    return m_root;
}

void TrovOCRResultViewController::viewDidLoad()
{
    m_keyMonitor.setDelegate(this);
    setupLook();
    m_formatsViewController = std::make_unique<DataFormatsViewController>(m_services.exports);
    m_formatsViewController->setAllowsEditing(kEditingAvailable);
    ResultTabSupport::embedFormatsList(m_formatsViewController.get(), m_formatsControllerContainer, this,
                                       m_contentController);
    setupButtons();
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
    resetRenderedControls();
    applySizes();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QPointer<TrovOCRResultViewController> self(this);
    const auto observe = [&](const QString &name, std::function<void(TrovOCRResultViewController &, const Notification &)> handler) {
        m_observers.append(center.addObserver(name, [self, handler](const Notification &notification) {
            if (self)
                handler(*self, notification);
        }));
    };
    observe(QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName),
            [](TrovOCRResultViewController &tab, const Notification &) { tab.updateButtonsTitles(); });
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
}

void TrovOCRResultViewController::setupLook()
{
    m_root->setBackgroundColor(Qt::white);
    m_contentCoverView->setBackgroundColor(Qt::white);
    m_formatsContainer->setBackgroundColor(QColor::fromRgbF(125 / 255.0, 130 / 255.0, 156 / 255.0, 0.05));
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
    m_exportImageSettingsButton->setToolTip(QStringLiteral("Export Image Settings"));
    m_exportCSVButton->setDelegate(this);
}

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
    if (!isViewLoaded())
        return;
    // The file type of the rendered image follows the active export preset.
    std::optional<ImageExportPreset> preset;
    if (m_services.presets)
        preset = m_services.presets->activePreset();
    const QString type = preset && preset->fileType == ImageExportPreset::FileType::tiff ? QStringLiteral("TIFF")
                                                                                          : QStringLiteral("PNG");
    const QString copy = localized(QStringLiteral("copy"), QStringLiteral("Copy"));
    const QString open = localized(VantrelLocalization::placeholderKey, QStringLiteral("Open"));
    const QString exportWord = localized(VantrelLocalization::placeholderKey, QStringLiteral("Export"));
    setTitle(m_openRenderedButton, open + QLatin1Char(' ') + type);
    setTitle(m_copyRenderedButton, copy + QLatin1Char(' ') + type);
    setTitle(m_copyTSVButton, copy + QStringLiteral(" TSV"));
    setTitle(m_exportCSVButton, exportWord + QStringLiteral(" CSV"));
    setTitle(m_copyMathMLWordButton, copy + QStringLiteral(" MS Word"));
    setTitle(m_exportDocxButton, open + QStringLiteral(" DOCX"));
    setTitle(m_exportXLSXButton, open + QStringLiteral(" XLSX"));
    const QString original = m_original.isHidden() ? QStringLiteral("Show Original") : QStringLiteral("Hide Original");
    setTitle(m_showOriginalButton, localized(VantrelLocalization::placeholderKey, original) + QLatin1Char(' '));
    const QString carrot = m_original.isHidden() ? QStringLiteral("carrot_down") : QStringLiteral("carrot_up");
    m_showOriginalButton->setIcon(Images::named(carrot));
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
        localized(VantrelLocalization::placeholderKey, QStringLiteral("Export Image Settings")));
    applyTitles();
    const QString copied = localized(VantrelLocalization::placeholderKey, QStringLiteral("copied")).toUpper();
    for (QLabel *badge : {m_tsvCopiedLabel.data(), m_mathMLWordCopiedLabel.data(), m_originCopiedLabel.data()})
        badge->setText(copied);
    m_confidenceLabel->setText(localized(VantrelLocalization::placeholderKey, QStringLiteral("Confidence")));
    setTitle(m_original.retryButton(), localized(VantrelLocalization::placeholderKey, QStringLiteral("Retry")), false);
    setTitle(m_renderingRetryButton, localized(VantrelLocalization::placeholderKey, QStringLiteral("Retry")), false);
}

void TrovOCRResultViewController::resetButtonImages()
{
    if (!isViewLoaded())
        return;
    m_copyRenderedButton->setIcon(Images::named(QStringLiteral("copy_normal")));
    m_openRenderedButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_copyTSVButton->setIcon(Images::named(QStringLiteral("copy_normal")));
    m_exportCSVButton->setIcon(Images::named(QStringLiteral("export_icon")));
    m_copyMathMLWordButton->setIcon(Images::named(QStringLiteral("copy_mathml_normal")));
    m_exportImageSettingsButton->setIcon(Images::named(QStringLiteral("options-horizontal-outline")));
    m_exportDocxButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_exportXLSXButton->setIcon(Images::named(QStringLiteral("open_normal")));
    m_helpExportDocxButton->setIcon(Images::named(QStringLiteral("question_mark")));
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
    for (const QVariant &value : userInfo) {
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString name = value.toString();
        const std::optional<ToolbarButton> kind = ToolbarButton::initFromButtonName(name);
        if (!kind)
            continue;
        TitledButton *button = nullptr;
        for (const auto &[tracked, candidate] : trackedButtons())
            if (tracked == name)
                button = candidate;
        if (!button)
            continue;
        if (name == kShowHideOriginal) {
            const QString carrot = m_original.isHidden() ? QStringLiteral("carrot_down") : QStringLiteral("carrot_up");
            button->setIcon(Images::named(entered ? carrot + QStringLiteral("_hover") : carrot));
            recolourTitle(button, entered ? kTabHoverTitleColor : kTabTitleColor);
        } else if (name == kExportImageSettings || name == kHelp) {
            button->setIcon(entered ? kind->hoverImage() : kind->normalImage());
        } else if (!entered) {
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
        m_contentCoverView->setGeometry(view()->rect());
        m_contentCoverView->raise();
    }
}

void TrovOCRResultViewController::viewDidDisappear()
{
    closeHelp();
    resetButtonImages();
    showCopied(std::nullopt);
    m_keyMonitor.stop();
    if (m_formatsViewController) {
        m_formatsViewController->makeFirstResponder();
        m_formatsViewController->deselectAll();
    }
}

// --- the shown item ------------------------------------------------------------------------

void TrovOCRResultViewController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    if (m_formatsViewController)
        m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
    updateExportButtons();
}

void TrovOCRResultViewController::present(const Trov &trov)
{
    view();
    presentTrov(trov);
}

void TrovOCRResultViewController::presentTrov(const Trov &trov)
{
    if (m_trov && isSameTrov(*m_trov, trov) && m_trov->hasSameText(trov)) {
        setTrov(trov);
        return;
    }
    reset();
    resetButtonImages();
    setTrov(trov);
    m_contentCoverView->setGeometry(view()->rect());
    m_contentCoverView->show();
    m_contentCoverView->raise();
    m_confidenceLevelIndicator->setValue(trov.confidence() * 10);
    resetRenderedControls();
    m_contentController->configure(trov, trov.isChemistry() ? FormatsContentController::PresentationMode::ocrChemistry
                                                            : FormatsContentController::PresentationMode::ocr);
    m_formatsViewController->reload();
    layoutFormats(trov);
}

void TrovOCRResultViewController::resetRenderedControls()
{
    m_showOriginalButton->setVisible(m_trov && m_trov->hasOriginImage());
    m_copyTSVButton->hide();
    m_exportCSVButton->hide();
    m_copyMathMLWordButton->hide();
    m_renderingRetryButton->hide();
    m_openRenderedButton->setEnabled(false);
    m_copyRenderedButton->setEnabled(false);
    m_renderingImageView->setImage(QImage());
}

void TrovOCRResultViewController::updateDataFormats(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    layoutFormats(trov);
    m_trov->dataFormats = trov.dataFormats;
    const auto has = [&](FormatType type) { return trov.dataFormats.countOfFormats(type) > 0; };
    m_copyTSVButton->setVisible(has(FormatType::tsv));
    m_exportCSVButton->setVisible(has(FormatType::csv));
    m_exportXLSXButton->setVisible(has(FormatType::csv));
    m_copyMathMLWordButton->setVisible(has(FormatType::mathMLWord));
    m_exportDocxButton->setVisible(!has(FormatType::csv));
    m_helpExportDocxButton->setVisible(!has(FormatType::csv));

    const bool showOriginal =
        ApplicationController::userDefaults().boolean(QString(DefaultsKey::showOriginalImageOCRTabKey));
    if (showOriginal && trov.hasOriginImage())
        this->showOriginal();
    else
        hideOriginal();

    using Mode = FormatsContentController::PresentationMode;
    std::optional<Mode> rebuilt;
    if (trov.isChemistry())
        rebuilt = Mode::ocrChemistry;
    if (trov.text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        rebuilt = Mode::tableMarkdown;
    if (rebuilt) {
        m_contentController->mode = *rebuilt;
        m_contentController->setTrov(m_trov);
        m_contentController->sectionsAttributesArray.clear();
        if (*rebuilt == Mode::tableMarkdown)
            m_contentController->makeTableMarkdownRows();
        else
            m_contentController->makeChemistryRows();
        m_formatsViewController->reload();
        layoutFormats(*m_trov);
    }
    m_contentCoverView->hide();
    if (const std::optional<TrovOutputFormatV2> csv = firstCSVFormat())
        m_exportCSVButton->format = *csv;
}

void TrovOCRResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    if (trov.renderedResultImage.isNull()) {
        m_renderingSpinner->show();
        m_renderingSpinner->startAnimation();
        return;
    }
    m_renderingSpinner->stopAnimation();
    m_renderingSpinner->hide();
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    m_renderingRetryButton->hide();
    m_openRenderedButton->setEnabled(true);
    m_copyRenderedButton->setEnabled(true);
    layoutRenderedArea(trov);
}

TrovPresentable *TrovOCRResultViewController::setContentView(QWidget *contentView)
{
    view();
    m_contentView = contentView;
    if (contentView) {
        if (auto *grid = qobject_cast<QGridLayout *>(m_renderingContainer->layout()))
            grid->addWidget(contentView, 0, 0);
        contentView->show();
        m_renderingSpinner->raise();
    }
    m_formatsViewController->makeFirstResponder();
    return this;
}

void TrovOCRResultViewController::removeContentView()
{
    if (m_contentView && m_renderingContainer && m_contentView->parentWidget() == m_renderingContainer) {
        m_renderingContainer->layout()->removeWidget(m_contentView);
        m_contentView->hide();
        m_contentView->setParent(nullptr);
    }
}

void TrovOCRResultViewController::reset()
{
    view();
    setTrov(std::nullopt);
    removeContentView();
    // No row stays selected, so the next item's preferred row is reported again.
    m_formatsViewController->deselectAll();
    m_contentView = nullptr;
    hideOriginal();
    m_original.forget();
    m_renderingImageView->setImage(QImage());
    m_renderedContainerWidth = kRestingRenderedWidth;
    m_renderedContainerHeight = kRestingRenderedHeight;
    applySizes();
}

// --- layout ----------------------------------------------------------------------------------

double TrovOCRResultViewController::screenHeight() const
{
    return m_screenHeight ? *m_screenHeight : visibleScreenHeight(m_root);
}

double TrovOCRResultViewController::contentLimit() const
{
    return webContentHeightLimit(screenHeight());
}

double TrovOCRResultViewController::listLimit() const
{
    const double screen = screenHeight();
    return screen - kTabChrome - originalImageAreaHeight(screen) - m_renderedContainerHeight;
}

void TrovOCRResultViewController::applySizes()
{
    if (!isViewLoaded())
        return;
    m_renderingContainer->setFixedSize(int(m_renderedContainerWidth), int(std::max(0.0, m_renderedContainerHeight)));
    m_formatsControllerContainer->setMinimumHeight(int(std::max(0.0, m_formatsHeight)));
}

void TrovOCRResultViewController::layoutRenderedArea(const Trov &trov)
{
    if (!hasContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, contentLimit());
    m_renderedContainerHeight = layout.containerSize.height() - 10;
    m_renderedContainerWidth = layout.containerSize.width();
    applySizes();
}

void TrovOCRResultViewController::layoutFormats(const Trov &trov)
{
    if (!hasContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, contentLimit());
    m_formatsViewController->updateLayoutWith(QSizeF(layout.containerSize.width(), kRowHeight));
    view()->updateGeometry();
}

void TrovOCRResultViewController::willUpdateLayoutWith(const QSizeF &size)
{
    m_formatsHeight = std::max(0.0, std::min(size.height(), listLimit()));
    applySizes();
}

void TrovOCRResultViewController::didUpdateLayout()
{
    if (QLayout *layout = view()->layout())
        layout->activate();
}

// --- the original image ------------------------------------------------------------------------

void TrovOCRResultViewController::showOriginal()
{
    const bool content = m_trov && hasContent(*m_trov);
    m_original.show(content, content ? webContentLayout(*m_trov, contentLimit()).containerSize.height() : 0,
                    screenHeight());
    updateButtonsTitles();
    downloadOriginImage();
}

void TrovOCRResultViewController::hideOriginal()
{
    m_original.hide();
    updateButtonsTitles();
}

void TrovOCRResultViewController::onShowHideOriginal()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    const bool show = m_original.isHidden();
    defaults.setBool(QString(DefaultsKey::showOriginalImageOCRTabKey), show);
    defaults.synchronize();
    if (show)
        showOriginal();
    else
        hideOriginal();
}

void TrovOCRResultViewController::downloadOriginImage()
{
    if (!m_trov || !m_trov->hasOriginImage())
        return;
    m_original.load(*m_trov, m_services.images.get(), this, [this](const Trov &loaded) {
        if (m_trov && isSameTrov(*m_trov, loaded))
            m_original.finish(*m_trov, loaded);
    });
}

void TrovOCRResultViewController::onRetryDownloadOriginImage()
{
    m_original.retryButton()->hide();
    m_original.forget();
    downloadOriginImage();
}

// --- exports -----------------------------------------------------------------------------------

void TrovOCRResultViewController::onOpenExportDocx()
{
    if (m_trov && delegate())
        delegate()->sendAction(TrovResultAction::export_(defaultFormat(FormatType::docxMSWord), *m_trov));
}

void TrovOCRResultViewController::onOpenExportXLSX()
{
    if (m_trov && delegate())
        delegate()->sendAction(TrovResultAction::export_(defaultFormat(FormatType::xlsx), *m_trov));
}

std::optional<TrovOutputFormatV2> TrovOCRResultViewController::firstCSVFormat() const
{
    if (!m_trov)
        return std::nullopt;
    for (const TrovOutputFormatV2 &format : m_trov->dataFormats.formats)
        if (format.type == FormatType::csv)
            return format;
    return std::nullopt;
}

void TrovOCRResultViewController::exportCSV()
{
    const std::optional<TrovOutputFormatV2> csv = firstCSVFormat();
    if (csv && delegate())
        delegate()->sendAction(TrovResultAction::export_(*csv, *m_trov));
}

void TrovOCRResultViewController::updateExportButtons()
{
    if (!isViewLoaded())
        return;
    m_exportDocxButton->setEnabled(!m_trov || !exports().isExportingDocx(m_trov->id));
    m_exportXLSXButton->setEnabled(!m_trov || !exports().isExportingXlsx(m_trov->id));
}

void TrovOCRResultViewController::handleExportNotification(const Notification &notification, TitledButton *button,
                                                           bool enable)
{
    const QVariant id = notification.userInfo.value(QStringLiteral("trovID"));
    if (!m_trov || !button || id.typeId() != QMetaType::QString || id.toString() != m_trov->id)
        return;
    button->setEnabled(enable);
}

// --- the DOCX help -----------------------------------------------------------------------------

void TrovOCRResultViewController::onHelp()
{
    Storyboard *board = Storyboard::named(QStringLiteral("Supplementary"));
    m_help.show(board ? board->instantiateAs<ViewController>(QStringLiteral("ExportDocxHelpViewController")) : nullptr,
                m_helpExportDocxButton);
}

Popover *TrovOCRResultViewController::helpPopover() const
{
    return m_help.popover();
}

void TrovOCRResultViewController::closeHelp()
{
    m_help.close();
}

// --- copying -------------------------------------------------------------------------------

std::optional<TrovOCRResultViewController::CopyTarget> TrovOCRResultViewController::copiedTarget() const
{
    if (m_tsvCopiedLabel && !m_tsvCopiedLabel->isHidden())
        return CopyTarget::tsv;
    if (m_mathMLWordCopiedLabel && !m_mathMLWordCopiedLabel->isHidden())
        return CopyTarget::mathMLWord;
    if (m_originCopiedLabel && !m_originCopiedLabel->isHidden())
        return CopyTarget::renderedImage;
    return std::nullopt;
}

bool TrovOCRResultViewController::isCoverShown() const
{
    return m_contentCoverView && !m_contentCoverView->isHidden();
}

void TrovOCRResultViewController::showCopied(std::optional<CopyTarget> target)
{
    if (!isViewLoaded())
        return;
    m_tsvCopiedLabel->setVisible(target == CopyTarget::tsv);
    m_mathMLWordCopiedLabel->setVisible(target == CopyTarget::mathMLWord);
    m_originCopiedLabel->setVisible(target == CopyTarget::renderedImage);
}

void TrovOCRResultViewController::copyRenderedImage()
{
    view();
    if (delegate() && m_trov) {
        const TrovOutputFormatV2 format = defaultFormat(FormatType::renderedImage);
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, format);
        delegate()->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
    }
    m_formatsViewController->deselectAll();
    showCopied(CopyTarget::renderedImage);
    m_formatsViewController->resignAsFirstResponder();
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
}

void TrovOCRResultViewController::copyThroughDataTab(FormatType type, CopyTarget target)
{
    view();
    showCopied(std::nullopt);
    m_formatsViewController->deselectAll();
    // The Data tab holds the row with the item's text of that format and
    // copies it; this tab only records the choice.
    if (delegate())
        delegate()->didCopyResultFormat(type);
    showCopied(target);
    m_formatsViewController->resignAsFirstResponder();
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
    MainQueue::asyncAfter(kPreSelectionDelay, [type] {
        SharedAnalyticsRecorder().setPreSelection(defaultFormat(type), VantrelAnalytics::SourceTab::ocr);
    });
}

void TrovOCRResultViewController::copyTSV()
{
    copyThroughDataTab(FormatType::tsv, CopyTarget::tsv);
}

void TrovOCRResultViewController::copyMathMLWord()
{
    copyThroughDataTab(FormatType::mathMLWord, CopyTarget::mathMLWord);
}

void TrovOCRResultViewController::openRenderedImage()
{
    if (delegate() && m_trov)
        delegate()->sendAction(TrovResultAction::openRendered(*m_trov));
}

void TrovOCRResultViewController::openImageExportSettings()
{
    if (delegate())
        delegate()->sendAction(TrovResultAction::plain(TrovResultAction::Case::openImageExportSettings));
}

std::optional<TrovOutputFormatV2> TrovOCRResultViewController::rowFormat(int row) const
{
    if (row < 0 || row >= m_contentController->contentRows.size())
        return std::nullopt;
    const auto &value = m_contentController->contentRows.at(row);
    if (const auto *format = std::get_if<TrovOutputFormatV2>(&value))
        return *format;
    return std::nullopt;
}

void TrovOCRResultViewController::didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated)
{
    if (!m_trov)
        return;
    showCopied(std::nullopt);
    AppLogger::log(QStringLiteral("did select cell ") + QString::number(indexPath.item), AppLogger::FORMATS);
    const TrovOutputFormatV2 format = rowFormat(indexPath.item).value_or(defaultFormat(FormatType::latex));
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    if (!delegate())
        return;
    if (isUserInitiated)
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, format);
    if (!ResultTabSupport::isExportOnly(format.type))
        delegate()->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
}

void TrovOCRResultViewController::didClickEditCellAt(const IndexPath &indexPath)
{
    if (!kEditingAvailable || !delegate() || !m_trov)
        return;
    delegate()->openEditorMode(rowFormat(indexPath.item).value_or(defaultFormat(FormatType::latex)), *m_trov, true);
}

void TrovOCRResultViewController::didClickFindSimilarCellAt(const IndexPath &indexPath)
{
    if (!m_trov || !delegate())
        return;
    QString query = rowFormat(indexPath.item).value_or(defaultFormat(FormatType::latex)).data;
    query.replace(QLatin1Char('\n'), QLatin1Char(' '));
    delegate()->sendAction(TrovResultAction::openSearchList(query));
}

void TrovOCRResultViewController::didSelectNextOverLastRow()
{
    if (delegate())
        delegate()->selectNextTab();
}

void TrovOCRResultViewController::didSelectPreviousBeforeFirstRow()
{
    copyRenderedImage();
}

bool TrovOCRResultViewController::hasDataFormat(FormatType type) const
{
    return m_trov && m_trov->dataFormats.countOfFormats(type) > 0;
}

void TrovOCRResultViewController::selectFormat(const TrovOutputFormatV2 &format)
{
    int index = 0;
    if (const auto found = m_contentController->indexOfFormat(format))
        index = static_cast<int>(*found);
    else if (!m_contentController->contentRows.isEmpty()
             && std::holds_alternative<QString>(m_contentController->contentRows.first()))
        index = 1;
    m_formatsViewController->selectCellAt(index, false);
}

void TrovOCRResultViewController::selectPreferredFormat()
{
    if (!m_trov)
        return;
    view();
    const TrovOutputFormatV2 format = ContainerTabsCarrier::shared().preferredFormat(ContainerTabItemType::result);
    switch (format.type) {
    case FormatType::renderedImage: copyRenderedImage(); return;
    case FormatType::tsv:
        if (hasDataFormat(FormatType::tsv))
            copyTSV();
        else
            selectFormat(format);
        return;
    case FormatType::mathMLWord:
        if (hasDataFormat(FormatType::mathMLWord))
            copyMathMLWord();
        else
            selectFormat(format);
        return;
    default: selectFormat(format); return;
    }
}

// --- keys ------------------------------------------------------------------------------------

void TrovOCRResultViewController::selectFirstRow()
{
    if (!m_trov)
        return;
    if (hasDataFormat(FormatType::tsv))
        copyTSV();
    else if (hasDataFormat(FormatType::mathMLWord))
        copyMathMLWord();
    else
        copyRenderedImage();
}

void TrovOCRResultViewController::selectLastRow()
{
    view();
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectLastRow();
}

void TrovOCRResultViewController::previousTab()
{
    m_keyMonitor.stop();
    if (delegate())
        delegate()->selectPreviousTab();
}

void TrovOCRResultViewController::selectFirstListRow()
{
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectFirstRow();
}

QKeyEvent *TrovOCRResultViewController::upArrowDidPressWithEvent(QKeyEvent *event)
{
    if (!m_trov)
        return event;
    // The target in effect is the one copied last.
    switch (ContainerTabsCarrier::shared().preferredFormat(ContainerTabItemType::result).type) {
    case FormatType::tsv: previousTab(); break;
    case FormatType::mathMLWord:
        if (hasDataFormat(FormatType::tsv))
            copyTSV();
        else
            previousTab();
        break;
    case FormatType::renderedImage:
        if (hasDataFormat(FormatType::mathMLWord))
            copyMathMLWord();
        else if (hasDataFormat(FormatType::tsv))
            copyTSV();
        else
            previousTab();
        break;
    default: selectFirstListRow(); break;
    }
    return nullptr;
}

QKeyEvent *TrovOCRResultViewController::downArrowDidPressWithEvent(QKeyEvent *event)
{
    if (!m_trov)
        return event;
    switch (ContainerTabsCarrier::shared().preferredFormat(ContainerTabItemType::result).type) {
    case FormatType::tsv:
        if (hasDataFormat(FormatType::mathMLWord))
            copyMathMLWord();
        else
            copyRenderedImage();
        break;
    case FormatType::mathMLWord: copyRenderedImage(); break;
    default: selectFirstListRow(); break;
    }
    return nullptr;
}

} // namespace vtt

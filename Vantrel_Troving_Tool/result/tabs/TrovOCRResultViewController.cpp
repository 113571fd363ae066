#include "result/tabs/TrovOCRResultViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "rendering/DataFormatsViewController.h"
#include "result/ContainerTabsCarrier.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "ui/Color.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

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

} // namespace

TrovOCRResultViewController::TrovOCRResultViewController(QObject *parent)
    : ViewController(parent), m_contentController(std::make_shared<FormatsContentController>())
{
}

TrovOCRResultViewController::~TrovOCRResultViewController()
{
    m_keyMonitor.stop();
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    // The shared web view belongs to the container: never delete it with the tab.
    if (m_contentView && m_renderingContainer && m_contentView->parentWidget() == m_renderingContainer)
        m_contentView->setParent(nullptr);
    AppLogger::log(QStringLiteral("deinit TrovOCRResultViewController"), AppLogger::LIFECYCLE);
}

// --- view -----------------------------------------------------------------------------

QWidget *TrovOCRResultViewController::loadView()
{
    // The rendered result: the shared web view goes in here.
    m_renderingContainer = new QWidget();
    m_renderingContainer->setObjectName(QStringLiteral("renderingContainer"));
    auto *renderingLayout = new QHBoxLayout(m_renderingContainer);
    renderingLayout->setContentsMargins(10, 0, 10, 0);
    renderingLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));
    m_renderingSpinner = new QLabel();
    m_renderingSpinner->setAlignment(Qt::AlignCenter);
    m_renderingSpinner->hide();

    // The copy targets, each with its badge.
    const auto button = [](const char *image, const char *name) {
        QPushButton *made = ResultTabSupport::makeImageButton(QString::fromLatin1(image), nullptr);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_copyTSVButton = button("copy_normal", "copyTSVButton");
    m_tsvCopiedLabel = ResultTabSupport::makeCopiedBadge(nullptr);
    m_copyMathMLWordButton = button("copy_mathml_normal", "copyMathMLWordButton");
    m_mathMLWordCopiedLabel = ResultTabSupport::makeCopiedBadge(nullptr);
    m_copyRenderedButton = button("copy_normal", "copyRenderedButton");
    m_renderedCopiedLabel = ResultTabSupport::makeCopiedBadge(nullptr);
    m_openRenderedButton = button("open_normal", "openRenderedButton");
    m_exportImageSettingsButton = button("options-horizontal-outline", "exportImageSettingsButton");

    const ResultTabSupport::TabFrame frame = ResultTabSupport::makeTabFrame(
        {m_renderingContainer, m_renderingSpinner},
        {m_copyTSVButton, m_tsvCopiedLabel, m_copyMathMLWordButton, m_mathMLWordCopiedLabel, m_copyRenderedButton,
         m_renderedCopiedLabel, m_openRenderedButton, m_exportImageSettingsButton});
    m_confidenceIndicator = frame.confidence;
    m_confidenceLabel = frame.confidenceCaption;
    m_formatsControllerContainer = frame.formatsHost;
    m_contentCoverView = frame.cover;
    return frame.root;
}

void TrovOCRResultViewController::viewDidLoad()
{
    m_keyMonitor.setDelegate(this);
    m_formatsViewController = std::make_unique<DataFormatsViewController>();
    m_formatsViewController->setAllowsEditing(kEditingAvailable);
    ResultTabSupport::embedFormatsList(m_formatsViewController.get(), m_formatsControllerContainer, this,
                                       m_contentController);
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
    resetRenderedControls();
    localize();
    m_observers.append(NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [this](const Notification &) { localize(); }));
}

void TrovOCRResultViewController::viewDidLayout()
{
    // The cover follows the tab's size.
    if (m_contentCoverView)
        m_contentCoverView->setGeometry(view()->rect());
}

void TrovOCRResultViewController::viewDidDisappear()
{
    showCopied(std::nullopt);
    m_keyMonitor.stop();
    if (m_formatsViewController) {
        m_formatsViewController->makeFirstResponder();
        m_formatsViewController->deselectAll();
    }
}

void TrovOCRResultViewController::localize()
{
    const QString copied = localized(VantrelLocalization::placeholderKey, QStringLiteral("copied")).toUpper();
    for (QLabel *badge : {m_tsvCopiedLabel.data(), m_mathMLWordCopiedLabel.data(), m_renderedCopiedLabel.data()})
        badge->setText(copied);
    m_copyTSVButton->setText(localized(QStringLiteral("copy"), QStringLiteral("Copy")) + QStringLiteral(" TSV"));
    m_copyMathMLWordButton->setText(localized(QStringLiteral("copy"), QStringLiteral("Copy"))
                                    + QStringLiteral(" MS Word"));
    m_copyRenderedButton->setText(localized(QStringLiteral("copy"), QStringLiteral("Copy")) + QStringLiteral(" PNG"));
    m_openRenderedButton->setText(localized(VantrelLocalization::placeholderKey, QStringLiteral("Open"))
                                  + QStringLiteral(" PNG"));
    m_exportImageSettingsButton->setToolTip(
        localized(VantrelLocalization::placeholderKey, QStringLiteral("Image export settings")));
    m_confidenceLabel->setText(localized(VantrelLocalization::placeholderKey, QStringLiteral("Confidence")));
    m_renderingSpinner->setText(localized(VantrelLocalization::placeholderKey, QStringLiteral("Rendering\u2026")));
}

// --- the shown item ------------------------------------------------------------------------

void TrovOCRResultViewController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    if (m_formatsViewController)
        m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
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
    setTrov(trov);
    m_contentCoverView->setGeometry(view()->rect());
    m_contentCoverView->show();
    m_contentCoverView->raise();
    m_confidenceIndicator->setValue(static_cast<int>(std::clamp(trov.confidence() * 10, 0.0, 10.0)));
    resetRenderedControls();
    m_contentController->configure(trov, trov.isChemistry() ? FormatsContentController::PresentationMode::ocrChemistry
                                                            : FormatsContentController::PresentationMode::ocr);
    m_formatsViewController->reload();
    layoutFormats(trov);
}

void TrovOCRResultViewController::resetRenderedControls()
{
    m_copyTSVButton->hide();
    m_copyMathMLWordButton->hide();
    m_openRenderedButton->setEnabled(false);
    m_copyRenderedButton->setEnabled(false);
}

void TrovOCRResultViewController::updateDataFormats(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    layoutFormats(trov);
    m_trov->dataFormats = trov.dataFormats;
    m_copyTSVButton->setVisible(trov.dataFormats.countOfFormats(FormatType::tsv) > 0);
    m_copyMathMLWordButton->setVisible(trov.dataFormats.countOfFormats(FormatType::mathMLWord) > 0);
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
}

void TrovOCRResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    if (trov.renderedResultImage.isNull()) {
        m_renderingSpinner->show();
        return;
    }
    m_renderingSpinner->hide();
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    m_openRenderedButton->setEnabled(true);
    m_copyRenderedButton->setEnabled(true);
    layoutRenderedArea(trov);
}

TrovPresentable *TrovOCRResultViewController::setContentView(QWidget *contentView)
{
    view();
    m_contentView = contentView;
    if (contentView) {
        contentView->setParent(m_renderingContainer);
        m_renderingContainer->layout()->addWidget(contentView);
        contentView->show();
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
    m_renderedContainerWidth = 700;
    m_renderedContainerHeight = 80;
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));
    m_renderingContainer->setMinimumWidth(static_cast<int>(m_renderedContainerWidth));
}

// --- layout ----------------------------------------------------------------------------------

double TrovOCRResultViewController::contentLimit() const
{
    return webContentHeightLimit(visibleScreenHeight(m_renderingContainer));
}

double TrovOCRResultViewController::listLimit() const
{
    const double screen = visibleScreenHeight(m_renderingContainer);
    return screen - 220 - originalImageAreaHeight(screen) - m_renderedContainerHeight;
}

void TrovOCRResultViewController::layoutRenderedArea(const Trov &trov)
{
    if (!hasContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, contentLimit());
    m_renderedContainerHeight = layout.containerSize.height() - 10;
    m_renderedContainerWidth = layout.containerSize.width();
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));
    m_renderingContainer->setMinimumWidth(static_cast<int>(m_renderedContainerWidth));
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
    const double height = std::max(0.0, std::min(size.height(), listLimit()));
    m_formatsControllerContainer->setMinimumHeight(static_cast<int>(height));
}

void TrovOCRResultViewController::didUpdateLayout()
{
    if (QLayout *layout = view()->layout())
        layout->activate();
}

// --- copying -------------------------------------------------------------------------------

std::optional<TrovOCRResultViewController::CopyTarget> TrovOCRResultViewController::copiedTarget() const
{
    if (m_tsvCopiedLabel && !m_tsvCopiedLabel->isHidden())
        return CopyTarget::tsv;
    if (m_mathMLWordCopiedLabel && !m_mathMLWordCopiedLabel->isHidden())
        return CopyTarget::mathMLWord;
    if (m_renderedCopiedLabel && !m_renderedCopiedLabel->isHidden())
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
    m_renderedCopiedLabel->setVisible(target == CopyTarget::renderedImage);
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

QList<TrovOCRResultViewController::CopyTarget> TrovOCRResultViewController::availableTargets() const
{
    QList<CopyTarget> targets;
    if (hasDataFormat(FormatType::tsv))
        targets.append(CopyTarget::tsv);
    if (hasDataFormat(FormatType::mathMLWord))
        targets.append(CopyTarget::mathMLWord);
    targets.append(CopyTarget::renderedImage);
    return targets;
}

void TrovOCRResultViewController::copyTarget(CopyTarget target)
{
    switch (target) {
    case CopyTarget::tsv: copyTSV(); return;
    case CopyTarget::mathMLWord: copyMathMLWord(); return;
    case CopyTarget::renderedImage: copyRenderedImage(); return;
    }
}

void TrovOCRResultViewController::selectFirstRow()
{
    if (!m_trov)
        return;
    copyTarget(availableTargets().first());
}

void TrovOCRResultViewController::selectLastRow()
{
    view();
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectLastRow();
}

QKeyEvent *TrovOCRResultViewController::upArrowDidPressWithEvent(QKeyEvent *)
{
    const QList<CopyTarget> targets = availableTargets();
    const std::optional<CopyTarget> current = copiedTarget();
    const qsizetype index = current ? targets.indexOf(*current) : -1;
    if (index <= 0) {
        m_keyMonitor.stop();
        showCopied(std::nullopt);
        if (delegate())
            delegate()->selectPreviousTab();
        return nullptr;
    }
    copyTarget(targets.at(index - 1));
    return nullptr;
}

QKeyEvent *TrovOCRResultViewController::downArrowDidPressWithEvent(QKeyEvent *)
{
    const QList<CopyTarget> targets = availableTargets();
    const std::optional<CopyTarget> current = copiedTarget();
    const qsizetype index = current ? targets.indexOf(*current) : -1;
    if (index >= 0 && index + 1 < targets.size()) {
        copyTarget(targets.at(index + 1));
        return nullptr;
    }
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectFirstRow();
    return nullptr;
}

} // namespace vtt

// TrovOCRResultViewController: the shown item, the layout and the original image.
#include "result/tabs/TrovOCRResultViewController.h"

#include <QGridLayout>
#include <algorithm>
#include <functional>

#include "foundation/ApplicationController.h"
#include "platform/UserDefaults.h"
#include "rendering/DataFormatsViewController.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"

namespace vtt {

namespace {

using FormatType = TrovOutputFormatV2::FormatType;

// The list's rows are this high; the list asks for one more row's worth.
constexpr double kOcrRowHeight = 38;
// The parts of the screen the window's own bars and margins take.
constexpr double kOcrTabChrome = 220;

} // namespace

// --- the shown item ------------------------------------------------------------------------

void TrovOCRResultViewController::setTrov(std::optional<Trov> trov)
{
    // Before viewDidLoad there is no formats list, so then only the stored item changes. Clearing
    // the item hands the list nullopt instead of an id.
    m_trov = std::move(trov);
    if (m_formatsViewController)
        m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
    updateExportButtons();
}

void TrovOCRResultViewController::present(const Trov &trov)
{
    // view() comes first because presentTrov uses the widgets that loadView creates without
    // checking them.
    view();
    presentTrov(trov);
}

void TrovOCRResultViewController::presentTrov(const Trov &trov)
{
    // The same item with the same text only refreshes the stored copy. Cover, rows and rendered
    // image stay as they are, so nothing flickers, while a changed text takes the full path below.
    if (m_trov && isSameTrov(*m_trov, trov) && m_trov->hasSameText(trov)) {
        setTrov(trov);
        return;
    }
    // reset() clears m_trov, so it has to run before setTrov(trov); the other way round the new
    // item would be lost.
    reset();
    resetButtonImages();
    setTrov(trov);
    // The cover waits for the item's formats; an item too large to draw
    // gets none from the page, and its rows are all there is to show.
    if (!trov.isTooLargeToDraw) {
        // The cover is in no layout and needs its geometry set by hand. updateDataFormats hides it
        // again once the rows are in place.
        m_contentCoverView->setGeometry(view()->rect());
        m_contentCoverView->show();
        m_contentCoverView->raise();
    }
    // The indicator counts in tenths: a confidence of 0.5 sets it to 5.
    m_confidenceLevelIndicator->setValue(trov.confidence() * 10);
    resetRenderedControls();
    // The rows are configured before reload(), since the list shares this content controller.
    m_contentController->configure(trov, trov.isChemistry() ? FormatsContentController::PresentationMode::ocrChemistry
                                                            : FormatsContentController::PresentationMode::ocr);
    m_formatsViewController->reload();
    layoutFormats(trov);
}

void TrovOCRResultViewController::resetRenderedControls()
{
    // viewDidLoad calls this too, possibly with no item, hence the test of m_trov before it is
    // read.
    m_showOriginalButton->setVisible(m_trov && m_trov->hasOriginImage());
    m_copyTSVButton->hide();
    m_exportCSVButton->hide();
    m_copyMathMLWordButton->hide();
    m_renderingRetryButton->hide();
    // Open and copy stay disabled until updateRenderedImage receives an image for this item.
    m_openRenderedButton->setEnabled(false);
    m_copyRenderedButton->setEnabled(false);
    m_renderingImageView->setImage(QImage());
    showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, m_contentView, m_trov);
}

void TrovOCRResultViewController::updateDataFormats(const Trov &trov)
{
    // Formats that arrive for an item no longer shown are dropped.
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    layoutFormats(trov);
    // Only the formats are copied, so a rendered image that reached m_trov earlier is kept.
    m_trov->dataFormats = trov.dataFormats;
    const auto has = [&](FormatType type) { return trov.dataFormats.countOfFormats(type) > 0; };
    m_copyTSVButton->setVisible(has(FormatType::tsv));
    m_exportCSVButton->setVisible(has(FormatType::csv));
    // CSV decides between two sets of exports: with it the CSV and XLSX buttons show, without it
    // DOCX and its help button do.
    m_exportXLSXButton->setVisible(has(FormatType::csv));
    m_copyMathMLWordButton->setVisible(has(FormatType::mathMLWord));
    m_exportDocxButton->setVisible(!has(FormatType::csv));
    m_helpExportDocxButton->setVisible(!has(FormatType::csv));

    // The stored choice is applied to each item whose formats arrive, but an item without an
    // original image keeps the area closed whatever the choice says.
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
    // This test comes second so that a table wins: a chemistry item whose text contains
    // begin{tabular} ends up in tableMarkdown mode.
    if (trov.text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        rebuilt = Mode::tableMarkdown;
    if (rebuilt) {
        m_contentController->mode = *rebuilt;
        // m_trov already holds the formats copied above, so the controller gets the new ones. The
        // old sections are cleared before rows are made for the new mode.
        m_contentController->setTrov(m_trov);
        m_contentController->sectionsAttributesArray.clear();
        if (*rebuilt == Mode::tableMarkdown)
            m_contentController->makeTableMarkdownRows();
        else
            m_contentController->makeChemistryRows();
        m_formatsViewController->reload();
        layoutFormats(*m_trov);
    }
    // The cover goes only after any rebuild, so the first set of rows is not seen before it is
    // replaced.
    m_contentCoverView->hide();
    if (const std::optional<TrovOutputFormatV2> csv = firstCSVFormat())
        m_exportCSVButton->format = *csv;
}

void TrovOCRResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    // The flag is stored first because showTooLargeToDraw is handed m_trov, not the incoming item.
    m_trov->isTooLargeToDraw = trov.isTooLargeToDraw;
    showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, m_contentView, m_trov);
    if (trov.isTooLargeToDraw) {
        // No image will come: the rows are all there is, and an image copy
        // asked for before this was known copies nothing.
        if (copiedTarget() == CopyTarget::renderedImage)
            showCopied(std::nullopt);
        return;
    }
    // A null image means it is not there yet: the spinner runs, and the buttons and the area's
    // size are left alone.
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
        // Adding the view to the grid also makes the container its parent, which removeContentView
        // checks later. The spinner is raised afterwards so that the new view does not cover it.
        if (auto *grid = qobject_cast<QGridLayout *>(m_renderingContainer->layout()))
            grid->addWidget(contentView, 0, 0);
        contentView->show();
        m_renderingSpinner->raise();
        showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, contentView, m_trov);
    }
    m_formatsViewController->makeFirstResponder();
    return this;
}

void TrovOCRResultViewController::removeContentView()
{
    // A view that another tab has already taken has a different parent and is left where it is.
    if (m_contentView && m_renderingContainer && m_contentView->parentWidget() == m_renderingContainer) {
        m_renderingContainer->layout()->removeWidget(m_contentView);
        m_contentView->hide();
        m_contentView->setParent(nullptr);
    }
    // The shared view is another tab's now, or no one's: an image or a
    // too-large answer arriving later must not show it (without a parent
    // it would become a window of its own).
    m_contentView = nullptr;
}

void TrovOCRResultViewController::reset()
{
    view();
    setTrov(std::nullopt);
    removeContentView();
    // No row stays selected, so the next item's preferred row is reported again.
    m_formatsViewController->deselectAll();
    hideOriginal();
    m_original.forget();
    m_renderingImageView->setImage(QImage());
    // The rendered area goes back to its resting size, so an item without content does not inherit
    // the last one's.
    m_renderedContainerWidth = kRestingRenderedWidth;
    m_renderedContainerHeight = kRestingRenderedHeight;
    applySizes();
}

// --- layout ----------------------------------------------------------------------------------

double TrovOCRResultViewController::screenHeight() const
{
    // A height set in m_screenHeight takes precedence over the measured one.
    return m_screenHeight ? *m_screenHeight : visibleScreenHeight(m_root);
}

double TrovOCRResultViewController::contentLimit() const
{
    return webContentHeightLimit(screenHeight());
}

double TrovOCRResultViewController::listLimit() const
{
    const double screen = screenHeight();
    // A screen of 900 with 200 for the original and 150 for the rendered area leaves 900 - 220 -
    // 200 - 150 = 330. The result can be negative; willUpdateLayoutWith deals with that.
    return screen - kOcrTabChrome - originalImageAreaHeight(screen) - m_renderedContainerHeight;
}

void TrovOCRResultViewController::applySizes()
{
    if (!isViewLoaded())
        return;
    // layoutRenderedArea takes 10 off the height, so a layout 6 high arrives here as -4 and is
    // raised to 0.
    m_renderingContainer->setFixedSize(int(m_renderedContainerWidth), int(std::max(0.0, m_renderedContainerHeight)));
    m_formatsControllerContainer->setListHeight(m_formatsHeight);
}

void TrovOCRResultViewController::layoutRenderedArea(const Trov &trov)
{
    if (!hasContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, contentLimit());
    // m_formatsHeight is not worked out again here; that happens in willUpdateLayoutWith, which
    // reads this height through listLimit().
    m_renderedContainerHeight = layout.containerSize.height() - 10;
    m_renderedContainerWidth = layout.containerSize.width();
    applySizes();
}

void TrovOCRResultViewController::layoutFormats(const Trov &trov)
{
    if (!hasContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, contentLimit());
    m_formatsViewController->updateLayoutWith(QSizeF(layout.containerSize.width(), kOcrRowHeight));
    view()->updateGeometry();
}

void TrovOCRResultViewController::willUpdateLayoutWith(const QSizeF &size)
{
    // The outer max handles a negative limit: a wanted 400 with a limit of 330 gives 330, and with
    // a limit of -20 it gives 0.
    m_formatsHeight = std::max(0.0, std::min(size.height(), listLimit()));
    applySizes();
}

void TrovOCRResultViewController::didUpdateLayout()
{
    // activate() lays the widgets out at once instead of waiting for the event loop.
    if (QLayout *layout = view()->layout())
        layout->activate();
}

// --- the original image ------------------------------------------------------------------------

void TrovOCRResultViewController::showOriginal()
{
    const bool content = m_trov && hasContent(*m_trov);
    // Without content the original is shown against a content height of 0.
    m_original.show(content, content ? webContentLayout(*m_trov, contentLimit()).containerSize.height() : 0,
                    screenHeight());
    updateButtonsTitles();
    downloadOriginImage();
}

void TrovOCRResultViewController::hideOriginal()
{
    // The area is hidden before the titles are set, because the button's text and carrot are
    // chosen from m_original.isHidden().
    m_original.hide();
    updateButtonsTitles();
}

void TrovOCRResultViewController::onShowHideOriginal()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    // The new state is the opposite of the current one. It is saved under the key that
    // updateDataFormats reads, so later items open the same way.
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
    // The item is checked again when the image arrives, since another one may be shown by then or
    // none at all.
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

} // namespace vtt

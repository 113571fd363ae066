// TrovOCRResultViewController: the exports, the DOCX help, copying, the rows
// and the keys.
#include "result/tabs/TrovOCRResultViewController.h"

#include <algorithm>
#include <functional>

#include "analytics/TrovAnalyticsRecording.h"
#include "export/TrovExportCoordinator.h"
#include "foundation/AppLogger.h"
#include "foundation/ContainerTabsCarrier.h"
#include "platform/MainQueue.h"
#include "platform/Popover.h"
#include "platform/Storyboard.h"
#include "rendering/DataFormatsViewController.h"
#include "result/tabs/ResultTabSupport.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

using FormatType = TrovOutputFormatV2::FormatType;
using ResultTabSupport::defaultFormat;

// The analytics note of a TSV or MS Word copy follows the copy by this much.
constexpr double kPreSelectionDelay = 0.05;

} // namespace

// --- exports -----------------------------------------------------------------------------------

void TrovOCRResultViewController::onOpenExportDocx()
{
    // DOCX and XLSX are exported with a default format of their type, so the item need not carry
    // one. CSV differs: exportCSV() needs a format that the item holds.
    if (m_trov && delegate())
        delegate()->sendAction(TrovResultAction::export_(defaultFormat(FormatType::docxMSWord), *m_trov));
}

void TrovOCRResultViewController::onOpenExportXLSX()
{
    if (m_trov && delegate())
        delegate()->sendAction(TrovResultAction::export_(defaultFormat(FormatType::xlsx), *m_trov));
}

// Returns the item's first CSV format in stored order, or nothing when there is no item or it has
// no CSV.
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
    // The item needs no check of its own, because firstCSVFormat() returns a value only when
    // m_trov is set.
    if (csv && delegate())
        delegate()->sendAction(TrovResultAction::export_(*csv, *m_trov));
}

// Derives both buttons from the exports running for the shown item, so switching items gives the
// right state. While its DOCX export runs, that button is disabled and the XLSX button stays
// usable. Without an item both are enabled, but their handlers do nothing.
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
    // A missing key gives an invalid variant, which the type check below rejects before the ids
    // are compared. Exports of other items pass through here too and must not change this item's
    // button.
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
    // No separate field records the copied target; it is read back from the labels. showCopied()
    // sets all three together, so at most one of them is on.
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
    // An empty optional equals none of the targets, so passing nullopt hides all three labels.
    m_tsvCopiedLabel->setVisible(target == CopyTarget::tsv);
    m_mathMLWordCopiedLabel->setVisible(target == CopyTarget::mathMLWord);
    m_originCopiedLabel->setVisible(target == CopyTarget::renderedImage);
}

void TrovOCRResultViewController::copyRenderedImage()
{
    view();
    // An item too large to draw has no image to copy: the walk goes on to
    // its rows, and nothing says COPIED for a copy that cannot come.
    if (m_trov && m_trov->isTooLargeToDraw) {
        selectFirstListRow();
        return;
    }
    if (delegate() && m_trov) {
        const TrovOutputFormatV2 format = defaultFormat(FormatType::renderedImage);
        // Besides remembering the user's choice, this record tells the arrow handlers where the
        // walk stands, since they switch on the carrier's preferred format.
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, format);
        delegate()->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
    }
    m_formatsViewController->deselectAll();
    showCopied(CopyTarget::renderedImage);
    m_formatsViewController->resignAsFirstResponder();
    // The list has just given up the keyboard, so the monitor must run for the arrows to work.
    // Moving from one copied target to another finds it already running, and it is not started
    // twice.
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
}

// Shared path of the TSV and MS Word copies. Unlike copyRenderedImage(), it does not write the
// preferred format to the carrier itself; the type is handed to the delegate through
// didCopyResultFormat(). The arrow handlers read that preference, so the two have to stay in step.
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
    // The callback captures the type by value and not this tab, so it can still run after the tab
    // is gone.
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

// Rows hold either a format or a plain string. Strings and indexes out of range, negative ones
// included, give nothing, and the callers here then fall back to a LaTeX default.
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
    // The row now becomes the target, so the label of an earlier copy has to go.
    showCopied(std::nullopt);
    AppLogger::log(QStringLiteral("did select cell ") + QString::number(indexPath.item), AppLogger::FORMATS);
    const TrovOutputFormatV2 format = rowFormat(indexPath.item).value_or(defaultFormat(FormatType::latex));
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    if (!delegate())
        return;
    if (isUserInitiated)
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, format);
    // An export-only format can be selected and remembered, but it sends no copy action, so the
    // clipboard stays as it is.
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
    // Line breaks become spaces to keep the search query on one line: "a", a break and "b" turn
    // into "a b".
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
    if (m_trov && m_trov->isTooLargeToDraw)
        stepUpFromRenderedImage(); // the image is no stop of the walk
    else
        copyRenderedImage();
}

// The walk through this tab runs from top to bottom as TSV, MS Word, rendered image, list rows,
// and targets the item lacks are skipped. For an item with TSV but no MS Word data, Up from the
// image copies the TSV, and another Up leaves for the previous tab.
void TrovOCRResultViewController::stepUpFromRenderedImage()
{
    if (hasDataFormat(FormatType::mathMLWord))
        copyMathMLWord();
    else if (hasDataFormat(FormatType::tsv))
        copyTSV();
    else
        previousTab();
}

bool TrovOCRResultViewController::hasDataFormat(FormatType type) const
{
    return m_trov && m_trov->dataFormats.countOfFormats(type) > 0;
}

// Selects the row of the given format, or the first usable row if there is none. When the rows
// begin with a string, the fallback is index 1, so that the string itself is not selected;
// otherwise it is 0.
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

// Repeats the remembered choice when the tab opens. TSV and MS Word are copied only if the item
// has that data; otherwise selectFormat() picks a row instead.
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
    // Entering from above starts at the topmost target the item has. The image comes last, and for
    // an item too large to draw copyRenderedImage() moves on to the first row.
    if (hasDataFormat(FormatType::tsv))
        copyTSV();
    else if (hasDataFormat(FormatType::mathMLWord))
        copyMathMLWord();
    else
        copyRenderedImage();
}

void TrovOCRResultViewController::selectLastRow()
{
    // Entering from below starts at the last list row, so the list must have the keyboard and the
    // monitor must be stopped.
    view();
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectLastRow();
}

void TrovOCRResultViewController::previousTab()
{
    // The monitor is stopped before the switch, so that arrow keys pressed in the other tab do not
    // act here.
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

// Takes one step up from the copied target. Without an item the event is returned unchanged; after
// a step the result is null. A preferred format that is none of the three targets leads into the
// list.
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
    case FormatType::renderedImage: stepUpFromRenderedImage(); break;
    default: selectFirstListRow(); break;
    }
    return nullptr;
}

// Takes one step down, the reverse of the Up handler. From TSV it goes to MS Word if the item has
// it and otherwise to the image; from the image the default case enters the list at its first row.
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

/*
 * Turns events on format rows into copies, exports and requests to the output. Each row event is
 * resolved through formatAt, which reads the shared content controller at that moment, so rows and
 * content must belong together when the event arrives. isExportable splits the work: selection
 * copies only the other kinds, while double click and Return export only the exportable ones.
 * Without an item set by setTrov, rows are neither copied, exported, edited nor searched.
 */
#include "rendering/DataFormatRowActions.h"

#include "export/TrovExportCoordinator.h"
#include "platform/Pasteboard.h"
#include "rendering/DataFormatsViewController.h"

namespace vtt {

DataFormatRowActions::DataFormatRowActions(std::shared_ptr<FormatsContentController> contentController,
                                           std::shared_ptr<TrovExportCoordinating> exportCoordinator)
    : m_contentController(std::move(contentController)), m_exportCoordinator(std::move(exportCoordinator))
{
}

// The shared coordinator is fetched on the first export and then kept, so constructing the object
// does not touch it.
TrovExportCoordinating &DataFormatRowActions::exportCoordinator()
{
    if (!m_exportCoordinator)
        m_exportCoordinator = TrovExportCoordinator::shared();
    return *m_exportCoordinator;
}

QString DataFormatRowActions::copiedValue(const TrovOutputFormatV2 &format)
{
    return format.applyTemplate(format.data, false);
}

QString DataFormatRowActions::searchQuery(const TrovOutputFormatV2 &format)
{
    QString query = format.applyTemplate(format.data, false);
    // Each line feed is replaced singly: "a\n\nb" becomes "a", two blanks, "b".
    query.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return query;
}

// With four content rows, items 0 to 3 are in range. A header holds a QString instead of a format
// and yields nullopt, as does an index out of range.
std::optional<TrovOutputFormatV2> DataFormatRowActions::formatAt(const IndexPath &indexPath) const
{
    if (!m_contentController || indexPath.item < 0 || indexPath.item >= m_contentController->contentRows.size())
        return std::nullopt;
    if (const auto *format = std::get_if<TrovOutputFormatV2>(&m_contentController->contentRows.at(indexPath.item)))
        return *format;
    return std::nullopt;
}

void DataFormatRowActions::didSelectCellAt(const IndexPath &indexPath, bool)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    if (!m_trov || !format || DataFormatsViewController::isExportable(format->type))
        return;
    Pasteboard::general().writeString(copiedValue(*format));
}

void DataFormatRowActions::exportRow(const IndexPath &indexPath)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    if (!m_trov || !format || !DataFormatsViewController::isExportable(format->type))
        return;
    exportCoordinator().exportTrov(*format, *m_trov);
}

void DataFormatRowActions::didDoubleClickCellAt(const IndexPath &indexPath)
{
    exportRow(indexPath);
}

// Return with no selection arrives with item -1, which formatAt rejects, so nothing is exported.
void DataFormatRowActions::didHitEnterOnCellAt(const IndexPath &indexPath)
{
    exportRow(indexPath);
}

void DataFormatRowActions::didClickEditCellAt(const IndexPath &indexPath)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    DataFormatRowActionsOutput *output = m_output.get();
    if (m_trov && output)
        output->openEditor(format.value_or(TrovOutputFormatV2(FormatType::latex)), *m_trov);
}

void DataFormatRowActions::didClickFindSimilarCellAt(const IndexPath &indexPath)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    DataFormatRowActionsOutput *output = m_output.get();
    if (m_trov && output)
        output->openSearchList(searchQuery(format.value_or(TrovOutputFormatV2(FormatType::latex))));
}

void DataFormatRowActions::didSelectNextOverLastRow()
{
    if (DataFormatRowActionsOutput *output = m_output.get())
        output->didSelectNextOverLastRow();
}

void DataFormatRowActions::didSelectPreviousBeforeFirstRow()
{
    if (DataFormatRowActionsOutput *output = m_output.get())
        output->didSelectPreviousBeforeFirstRow();
}

} // namespace vtt

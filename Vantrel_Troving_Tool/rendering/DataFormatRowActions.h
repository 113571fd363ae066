#pragma once

#include <memory>
#include <optional>

#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "platform/WeakDelegate.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"

namespace vtt {

class TrovExportCoordinating;

// Where the row hand-offs that need another window go: the editor and the
// search list. Every method is optional.
class DataFormatRowActionsOutput {
public:
    virtual ~DataFormatRowActionsOutput() = default;
    virtual void openEditor(const TrovOutputFormatV2 &format, const Trov &trov) { (void)format, (void)trov; }
    virtual void openSearchList(const QString &query) { (void)query; }
    virtual void didSelectNextOverLastRow() {}
    virtual void didSelectPreviousBeforeFirstRow() {}
};

// What an item's format list does with its rows, for the tabs that embed a
// DataFormatsViewController: selecting a copyable row copies the row's
// value to the clipboard; a double click or Return on a DOCX, XLSX or CSV
// row hands the export to the export coordinator; the edit and
// find-similar buttons go to the output. Rows outside the content, headers
// and a missing item are ignored. Main thread only.
class DataFormatRowActions : public FormatsControllerDelegate {
public:
    // Without a coordinator the process-wide one takes the exports.
    explicit DataFormatRowActions(std::shared_ptr<FormatsContentController> contentController,
                                  std::shared_ptr<TrovExportCoordinating> exportCoordinator = {});

    void setTrov(std::optional<Trov> trov) { m_trov = std::move(trov); }
    const std::optional<Trov> &trov() const { return m_trov; }
    void setOutput(DataFormatRowActionsOutput *output) { m_output.set(output); }

    // The text a copy of the format writes: its copy template over its data.
    static QString copiedValue(const TrovOutputFormatV2 &format);
    // The search query of a row: its text with every line feed as a blank.
    static QString searchQuery(const TrovOutputFormatV2 &format);

    // --- FormatsControllerDelegate
    void didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated) override;
    void didDoubleClickCellAt(const IndexPath &indexPath) override;
    void didHitEnterOnCellAt(const IndexPath &indexPath) override;
    void didClickEditCellAt(const IndexPath &indexPath) override;
    void didClickFindSimilarCellAt(const IndexPath &indexPath) override;
    void didSelectNextOverLastRow() override;
    void didSelectPreviousBeforeFirstRow() override;

private:
    std::optional<TrovOutputFormatV2> formatAt(const IndexPath &indexPath) const;
    void exportRow(const IndexPath &indexPath);
    TrovExportCoordinating &exportCoordinator();

    std::shared_ptr<FormatsContentController> m_contentController;
    std::shared_ptr<TrovExportCoordinating> m_exportCoordinator;
    std::optional<Trov> m_trov;
    WeakDelegate<DataFormatRowActionsOutput> m_output;
};

} // namespace vtt

#pragma once

#include <QPointer>
#include <QSizeF>
#include <memory>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "rendering/FormatCells.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"

namespace vtt {

class TrovExportCoordinating;

// How a result tab drives its list of output formats.
class TrovOutputFormatsControllerProtocol {
public:
    virtual ~TrovOutputFormatsControllerProtocol() = default;
    virtual void setupContentController(std::shared_ptr<FormatsContentController> contentController) = 0;
    virtual void reload() = 0;
    virtual void makeFirstResponder() = 0;
    virtual void resignAsFirstResponder() = 0;
    virtual void updateLayoutWith(const QSizeF &size) = 0;
    virtual void selectCellAt(int row, bool isUserInitiated) = 0;
    virtual void selectFirstRow() = 0;
    virtual void selectLastRow() = 0;
    virtual void deselectAll() = 0;
    virtual FormatsControllerDelegate *delegate() const = 0;
    virtual void setDelegate(FormatsControllerDelegate *delegate) = 0;
    virtual int selectedIndex() const = 0;
    virtual std::optional<QString> currentTrovID() const = 0;
    virtual void setCurrentTrovID(const std::optional<QString> &trovID) = 0;
};

// The list of an item's output formats inside the result window: section
// headers, one row per format (DOCX, XLSX and CSV in an exportable cell,
// every other format with copy, edit and find-similar buttons), keyboard
// edges, greyed DOCX and XLSX rows while such an export of the item runs.
// What a row does is the embedding tab's business: it hears selections,
// double clicks, Return and the cell buttons through FormatsControllerDelegate.
// A click on a row or its Copy button reports the row also when it is
// selected already; a copy made elsewhere takes a copied row's mark off
// (FormatsTableView), and the person's choice of the row puts it back.
// Scene "DataFormatsViewController" of the storyboard "ResultSupport".
class DataFormatsViewController : public ViewController,
                                  public TrovOutputFormatsControllerProtocol,
                                  public FormatsTableViewDelegate,
                                  public TableViewDataSource,
                                  public TableViewDelegate,
                                  public ActionableFormatTableCellViewDelegate {
    Q_OBJECT
public:
    static constexpr double headerHeightDifference = 6.0;
    // Extra height of the list beyond its rows.
    static constexpr double kLayoutExtraHeight = 20.0;
    static inline const QString kDocxHelp = QStringLiteral(
        "Double click the row or hit ENTER on your keyboard when the row is selected to open DOCX");
    static inline const QString kCsvHelp = QStringLiteral(
        "Double click the row or hit ENTER on your keyboard when the row is selected to export to .csv");
    static inline const QString kXlsxHelp = QStringLiteral(
        "Double click the row or hit ENTER on your keyboard when the row is selected to open XLSX");

    // Without a coordinator the process-wide export coordinator answers the
    // export-state queries (made on first need).
    explicit DataFormatsViewController(std::shared_ptr<TrovExportCoordinating> exportCoordinator = {},
                                       QObject *parent = nullptr);
    ~DataFormatsViewController() override;

    // --- TrovOutputFormatsControllerProtocol
    void setupContentController(std::shared_ptr<FormatsContentController> contentController) override;
    void reload() override;
    void makeFirstResponder() override;
    void resignAsFirstResponder() override;
    void updateLayoutWith(const QSizeF &size) override;
    void selectCellAt(int row, bool isUserInitiated) override;
    void selectFirstRow() override;
    void selectLastRow() override;
    void deselectAll() override;
    FormatsControllerDelegate *delegate() const override { return m_delegate.get(); }
    void setDelegate(FormatsControllerDelegate *delegate) override { m_delegate.set(delegate); }
    int selectedIndex() const override;
    std::optional<QString> currentTrovID() const override { return m_currentTrovID; }
    void setCurrentTrovID(const std::optional<QString> &trovID) override;

    // --- FormatsTableViewDelegate
    bool userDidPressUpKey() override;
    bool userDidPressDownKey() override;
    void userDidPressEnterKey() override;
    void userDidPressSelectedRow() override;

    // --- table
    int numberOfRowsInTableView(TableView *tableView) override;
    QWidget *viewForRow(TableView *tableView, int row) override;
    double heightOfRow(TableView *tableView, int row) override;
    bool shouldSelectRow(TableView *tableView, int row) override;
    TableRowView *rowViewForRow(TableView *tableView, int row) override;
    void didAddRowView(TableView *tableView, TableRowView *rowView, int row) override;
    void tableViewSelectionDidChange(TableView *tableView) override;
    void doubleClickOnRow();

    // --- ActionableFormatTableCellViewDelegate
    void didClickEdit(QWidget *cell) override;
    void didClickCopy(QWidget *cell) override;
    void didClickFindSimilar(QWidget *cell) override;

    // Reloads when a DOCX or XLSX export of the current item starts or ends.
    void handleExportStateChange(const Notification &notification);
    void localize();

    // The help text of a header above a row of that kind (none for most).
    static std::optional<QString> helpText(FormatType kind);
    static bool isExportable(FormatType kind);
    static bool isEditable(FormatType kind);
    static bool isSearchable(FormatType kind);

    // Whether rows offer their edit control (set before the rows are made).
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }

    FormatsTableView *tableView() { view(); return m_tableView; }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }
    QSizeF itemSize() const { return m_itemSize; }
    bool isUserInitiated() const { return m_isUSerInitiated; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    // The selected row chosen again by the person: its mark back, and
    // reported as the user's.
    void chooseSelectedRowAgain();
    // A copy made elsewhere: the selected row no longer holds the clipboard.
    void clipboardDidChangeElsewhere();
    void applyRowCorners(FormatCellProtocol *cell, int row);
    bool isHeaderRow(int row) const;
    std::optional<TrovOutputFormatV2> formatAt(int row) const;
    TrovExportCoordinating *exportCoordinator();

    WeakDelegate<FormatsControllerDelegate> m_delegate;
    QPointer<FormatsTableView> m_tableView;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::optional<QString> m_currentTrovID;
    QSizeF m_itemSize{300, 32};
    bool m_isUSerInitiated = true;
    bool m_allowsEditing = true;
    std::shared_ptr<TrovExportCoordinating> m_exportCoordinator;
    QList<NotificationCenter::Token> m_observers;
};

} // namespace vtt

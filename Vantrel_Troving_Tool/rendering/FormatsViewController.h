#pragma once

#include <QPointer>
#include <QSizeF>
#include <QStringList>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "rendering/FormatCells.h"
#include "rendering/FormatsTableView.h"

namespace vtt {

// How an owner drives a list of ready-made format texts.
class EditingFormatsControllerProtocol {
public:
    virtual ~EditingFormatsControllerProtocol() = default;
    virtual void reloadWith(const QStringList &content, bool isEditable) = 0;
    virtual void makeFirstResponder() = 0;
    virtual void updateLayoutWith(const QSizeF &size) = 0;
    virtual void selectCellAt(int row) = 0;
    virtual void selectFirstCell() = 0;
    virtual void selectLastCell() = 0;
    virtual void deselectAll() = 0;
    virtual FormatsControllerDelegate *delegate() const = 0;
    virtual void setDelegate(FormatsControllerDelegate *delegate) = 0;
    virtual int selectedIndex() const = 0;
};

// The plain format list: one text per row in a simple or an editable
// format cell, with horizontal grid lines. A click on a row or its Copy
// button reports the row as selected, also when it is already; a copy made
// elsewhere takes the selected row's mark off (FormatsTableView).
class FormatsViewController : public ViewController,
                              public EditingFormatsControllerProtocol,
                              public FormatsTableViewDelegate,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public ActionableFormatTableCellViewDelegate {
    Q_OBJECT
public:
    // Points per row beyond the row height in the size a list asks for.
    static constexpr double kRowGap = 7.0;

    explicit FormatsViewController(QObject *parent = nullptr);
    ~FormatsViewController() override;

    // --- EditingFormatsControllerProtocol
    void reloadWith(const QStringList &content, bool isEditable) override;
    void makeFirstResponder() override;
    void updateLayoutWith(const QSizeF &size) override;
    void selectCellAt(int row) override;
    void selectFirstCell() override;
    void selectLastCell() override;
    void deselectAll() override;
    FormatsControllerDelegate *delegate() const override { return m_delegate.get(); }
    void setDelegate(FormatsControllerDelegate *delegate) override { m_delegate.set(delegate); }
    int selectedIndex() const override;

    // --- FormatsTableViewDelegate (Return is not answered)
    bool userDidPressUpKey() override;
    bool userDidPressDownKey() override;
    void userDidPressSelectedRow() override;

    // --- table
    int numberOfRowsInTableView(TableView *tableView) override;
    QWidget *viewForRow(TableView *tableView, int row) override;
    double heightOfRow(TableView *tableView, int row) override;
    TableRowView *rowViewForRow(TableView *tableView, int row) override;
    void tableViewSelectionDidChange(TableView *tableView) override;
    void doubleClickOnRow();

    // --- ActionableFormatTableCellViewDelegate
    void didClickEdit(QWidget *cell) override;
    void didClickCopy(QWidget *cell) override;
    void didClickFindSimilar(QWidget *cell) override;

    FormatsTableView *tableView() { view(); return m_tableView; }
    const QStringList &content() const { return m_content; }
    QSizeF itemSize() const { return m_itemSize; }
    bool isEditable() const { return m_isEditable; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    // The selected row chosen again: its mark back, and reported.
    void chooseSelectedRowAgain();

    WeakDelegate<FormatsControllerDelegate> m_delegate;
    QPointer<FormatsTableView> m_tableView;
    NotificationCenter::Token m_clipboardObservation;
    QStringList m_content;
    QSizeF m_itemSize{300, 32};
    bool m_isEditable = false;
};

} // namespace vtt

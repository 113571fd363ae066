#pragma once

#include <QSizeF>

#include "platform/WeakDelegate.h"
#include "ui/TableView.h"

namespace vtt {

// A row of a format list; there is one section, 0.
struct IndexPath {
    int item = 0;
    int section = 0;
    bool operator==(const IndexPath &) const = default;
};

// Offered the arrow keys and Return before the table's own key handling.
// Every method is optional.
class FormatsTableViewDelegate {
public:
    virtual ~FormatsTableViewDelegate() = default;
    // True when the delegate handled the key.
    virtual bool userDidPressUpKey() { return false; }
    virtual bool userDidPressDownKey() { return false; }
    virtual void userDidPressEnterKey() {}
    // A press on the row that is selected already (the table's selection
    // does not change, so it reports nothing of its own).
    virtual void userDidPressSelectedRow() {}
};

// What a format list reports to the view controller that embeds it. Every
// method is optional.
class FormatsControllerDelegate {
public:
    virtual ~FormatsControllerDelegate() = default;
    virtual void willUpdateLayoutWith(const QSizeF &size) { (void)size; }
    virtual void didUpdateLayout() {}
    virtual void didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated)
    {
        (void)indexPath, (void)isUserInitiated;
    }
    virtual void didDoubleClickCellAt(const IndexPath &indexPath) { (void)indexPath; }
    virtual void didHitEnterOnCellAt(const IndexPath &indexPath) { (void)indexPath; }
    virtual void didClickEditCellAt(const IndexPath &indexPath) { (void)indexPath; }
    virtual void didClickFindSimilarCellAt(const IndexPath &indexPath) { (void)indexPath; }
    virtual void didSelectNextOverLastRow() {}
    virtual void didSelectPreviousBeforeFirstRow() {}
};

// The table of the format lists: Down (key code 125), Up (126) and Return
// (36, and keypad Enter, 76) go to the formats delegate first. An arrow the
// delegate handles stops there; Return always stops there.
//
// The selected row's look is its copy mark (COPIED): once the clipboard
// holds another copy the list takes the mark off, and the row stays
// selected, so the keys go on from it; choosing the row again puts it back.
class FormatsTableView : public TableView {
    Q_OBJECT
public:
    static constexpr int kDownArrowKeyCode = 125;
    static constexpr int kUpArrowKeyCode = 126;
    static constexpr int kReturnKeyCode = 36;
    static constexpr int kEnterKeyCode = 76;

    // Tab goes from the list into the selected row's buttons.
    explicit FormatsTableView(QWidget *parent = nullptr) : TableView(parent) { setTabGoesIntoSelectedRow(true); }

    FormatsTableViewDelegate *formatsDelegate() const { return m_formatsDelegate.get(); }
    void setFormatsDelegate(FormatsTableViewDelegate *delegate) { m_formatsDelegate.set(delegate); }

    // The virtual key code of a Qt key (the four keys above; -1 for others).
    static int keyCode(int qtKey);

    // Tells the formats delegate of presses on the row view while its row
    // is the selected one; the row view, for the delegate's rowViewForRow.
    TableRowView *watchPresses(TableRowView *rowView);

    // The selected row shown as not selected, and back (nothing is reported).
    void takeMarkOff();
    void putMarkBack();
    bool isMarkOff() const;
    // reloadData, the mark left off where it was.
    void reloadKeepingMark();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WeakDelegate<FormatsTableViewDelegate> m_formatsDelegate;
};

} // namespace vtt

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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    WeakDelegate<FormatsTableViewDelegate> m_formatsDelegate;
};

} // namespace vtt

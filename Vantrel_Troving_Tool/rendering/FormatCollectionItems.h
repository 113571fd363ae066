/*
 * Shows strings as selectable rows and tells a delegate what the user does with them. Both item
 * widgets report through one small interface, which the controller implements next to the table's
 * data source and delegate roles; it translates item widgets and table rows into index paths for
 * its own delegate. Delegates sit in WeakDelegate members, and callers check delegate() for null
 * before each use. The list widget exists only once the controller's view is loaded, which
 * collectionView() takes care of.
 */
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariant>

#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "rendering/FormatsTableView.h"
#include "rendering/FormatsViewController.h"

namespace vtt {

class LayerView;
class TrovFormatCollectionViewItem;

// What a format item reports. Every method is optional.
class TrovFormatCollectionViewItemDelegate {
public:
    virtual ~TrovFormatCollectionViewItemDelegate() = default;
    // The empty bodies are what make the methods optional: an implementer overrides just those it
    // needs.
    virtual void didDoubleClickCellWithSender(QWidget *item) { (void)item; }
    // Called by the older item only. The controller leaves it alone, since it learns of selections
    // from the table.
    virtual void didSelectCellWithSender(QWidget *item) { (void)item; }
};

// A collection item that shows one format as a line of text and, while
// selected, the copied badge beside it.
class TrovFormatCollectionViewItem final : public QWidget {
    Q_OBJECT
public:
    // Both the registration in viewDidLoad and the request in viewForRow use this constant. Its
    // text differs from the class name.
    static inline const QString identifier = QStringLiteral("EditingFormatCollectionViewItem");

    explicit TrovFormatCollectionViewItem(QWidget *parent = nullptr);

    QLabel *textField() const { return m_label; }
    QLabel *copiedLabel() const { return m_copiedLabel; }
    QWidget *copiedContainer() const { return m_copiedContainer; }
    LayerView *copiedLabelBackgroundView() const { return m_copiedLabelBackgroundView; }
    // Follows the selection: true while the badge is shown beside the label.
    bool labelTrailingToCopiedContainerConstraint() const { return m_trailingToBadge; }
    QColor backgroundColor() const;

    TrovFormatCollectionViewItemDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TrovFormatCollectionViewItemDelegate *delegate) { m_delegate.set(delegate); }

    bool isSelected() const { return m_isSelected; }
    // Changes the look only and tells no delegate. The row view calls it whenever its own
    // selection is set.
    void setSelected(bool selected);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    LayerView *m_background = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_copiedLabel = nullptr;
    QWidget *m_copiedContainer = nullptr;
    LayerView *m_copiedLabelBackgroundView = nullptr;
    bool m_trailingToBadge = false;
    bool m_isSelected = false;
    WeakDelegate<TrovFormatCollectionViewItemDelegate> m_delegate;
};

// The older item of the same role, built entirely in code.
class EditingFormatCollectionViewItemOld final : public QWidget {
    Q_OBJECT
public:
    explicit EditingFormatCollectionViewItemOld(QWidget *parent = nullptr);

    LayerView *contentView() const { return m_contentView; }
    QLabel *textLabel() const { return m_textLabel; }
    QLabel *copiedLabel() const { return m_copiedLabel; }

    QVariant representedObject() const { return m_uiid; }
    // Shows the value as text; a variant that cannot be converted to a string leaves the label
    // empty.
    void setRepresentedObject(const QVariant &object);

    TrovFormatCollectionViewItemDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TrovFormatCollectionViewItemDelegate *delegate) { m_delegate.set(delegate); }
    bool isSelected() const { return m_isSelected; }
    // Calls didSelectCellWithSender when the item goes from unselected to selected, so the
    // delegate can be entered from inside the row's setSelected.
    void setSelected(bool selected);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    LayerView *m_contentView = nullptr;
    QLabel *m_textLabel = nullptr;
    QLabel *m_copiedLabel = nullptr;
    QString m_uiid;
    bool m_isSelected = false;
    WeakDelegate<TrovFormatCollectionViewItemDelegate> m_delegate;
};

// A collection of items that offers the up and down arrows to its formats
// delegate first; a key the delegate does not take moves the selection.
class FormatsCollectionView : public TableView {
    Q_OBJECT
public:
    using TableView::TableView;
    // Separate from the table delegate set with setDelegate: this one is asked about the arrow
    // keys alone, and the controller does not set it.
    FormatsTableViewDelegate *formatsDelegate() const { return m_formatsDelegate.get(); }
    void setFormatsDelegate(FormatsTableViewDelegate *delegate) { m_formatsDelegate.set(delegate); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    WeakDelegate<FormatsTableViewDelegate> m_formatsDelegate;
};

// A list of strings as a vertical collection of format items, reporting
// selections and double clicks to a FormatsControllerDelegate.
class EditingFormatsViewController : public ViewController,
                                     public EditingFormatsControllerProtocol,
                                     public TableViewDataSource,
                                     public TableViewDelegate,
                                     public TrovFormatCollectionViewItemDelegate {
    Q_OBJECT
public:
    static constexpr double defaultFormatEdgeInset = 0;
    // Used both as the row's side inset and, doubled, as the amount taken off the item width, so
    // the two stay in step.
    static constexpr double boundEdge = 20;
    // The table gets this rounded to whole pixels while the height told to the delegate uses it as
    // it is. A fraction would make them differ: 7.5 would be 8 in one and 7.5 in the other.
    static constexpr double kLineSpacing = 7;

    explicit EditingFormatsViewController(QObject *parent = nullptr);
    ~EditingFormatsViewController() override;

    void reloadWith(const QStringList &content, bool isEditable) override;
    void makeFirstResponder() override;
    void updateLayoutWith(const QSizeF &size) override;
    void selectCellAt(int row) override;
    void selectFirstCell() override;
    void selectLastCell() override;
    void deselectAll() override;
    FormatsControllerDelegate *delegate() const override { return m_delegate.get(); }
    // Receives the controller's index paths, whose second number is always 0. It is not the
    // table's delegate, which is the controller itself.
    void setDelegate(FormatsControllerDelegate *delegate) override { m_delegate.set(delegate); }
    // Always 0.
    int selectedIndex() const override { return 0; }

    int numberOfRowsInTableView(TableView *tableView) override;
    QWidget *viewForRow(TableView *tableView, int row) override;
    double heightOfRow(TableView *tableView, int row) override;
    TableRowView *rowViewForRow(TableView *tableView, int row) override;
    void tableViewSelectionDidChange(TableView *tableView) override;

    void didDoubleClickCellWithSender(QWidget *item) override;

    // Calls view() first so that loadView has created the list before the pointer is read. Methods
    // that use it can therefore run before the view was ever shown.
    FormatsCollectionView *collectionView() { view(); return m_collectionView; }
    // Whether the list scrolls (switched off while a new layout is applied).
    bool isScrollEnabled() const { return m_scrollEnabled; }
    // The table takes only the height from this, through heightOfRow; the width of the items comes
    // from the row's insets.
    QSizeF itemSize() const { return m_itemSize; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    // Leaves m_quiet false when done, whatever it was before, so it is not meant to be nested. The
    // row must be valid; the callers check that.
    void selectQuietly(int row);

    WeakDelegate<FormatsControllerDelegate> m_delegate;
    // Becomes null by itself when the widget is destroyed, which the destructor depends on.
    QPointer<FormatsCollectionView> m_collectionView;
    QStringList m_content;
    // The height of 32 applies to rows until updateLayoutWith first runs.
    QSizeF m_itemSize{300, 32};
    bool m_scrollEnabled = true;
    // True only while the controller itself changes the selection; tableViewSelectionDidChange
    // then stays silent.
    bool m_quiet = false;
};

} // namespace vtt

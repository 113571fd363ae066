#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/TCXStyle.h"
#include "ui/TCXTabButton.h"
#include "ui/TCXTabsControlCell.h"
#include "ui/TCXTypes.h"

class QLineEdit;

namespace vtt {

class TCXTabsControl;

// What the strip shows: the number of tabs and, per tab, an item (any value
// the data source chooses; the strip passes it back unchanged), its title and
// optionally an icon, a menu (not owned by the strip) and an icon that stands
// in for a title that does not fit.
class TCXTabsControlDataSource {
public:
    virtual ~TCXTabsControlDataSource() = default;
    virtual qsizetype tabsControlNumberOfTabs(TCXTabsControl *control) = 0;
    virtual QVariant tabsControlItemAtIndex(TCXTabsControl *control, qsizetype index) = 0;
    virtual QString tabsControlTitleForItem(TCXTabsControl *control, const QVariant &item) = 0;
    virtual std::optional<QImage> tabsControlIconForItem(TCXTabsControl *, const QVariant &) { return std::nullopt; }
    virtual QMenu *tabsControlMenuForItem(TCXTabsControl *, const QVariant &) { return nullptr; }
    virtual std::optional<QImage> tabsControlTitleAlternativeIconForItem(TCXTabsControl *, const QVariant &)
    {
        return std::nullopt;
    }
};

// Decides which tabs may be selected, reordered or retitled and hears about
// selections. A question left unanswered (std::nullopt, the default) keeps
// the strip's own default: enabled flags untouched, no reordering, no editing.
class TCXTabsControlDelegate {
public:
    virtual ~TCXTabsControlDelegate() = default;
    virtual std::optional<bool> tabsControlCanSelectItem(TCXTabsControl *, const QVariant &) { return std::nullopt; }
    virtual void tabsControlDidChangeSelection(TCXTabsControl *, const QVariant & /*item*/, bool /*isUserInitiated*/) {}
    virtual std::optional<bool> tabsControlCanReorderItem(TCXTabsControl *, const QVariant &) { return std::nullopt; }
    virtual void tabsControlDidReorderItems(TCXTabsControl *, const QVariantList & /*items*/) {}
    virtual std::optional<bool> tabsControlCanEditTitleOfItem(TCXTabsControl *, const QVariant &)
    {
        return std::nullopt;
    }
    virtual void tabsControlSetTitle(TCXTabsControl *, const QString & /*title*/, const QVariant & /*item*/) {}
};

using TCXMessageInterceptor = TCXWeakInterface<TCXTabsControlDelegate>;

// A horizontal strip of tab buttons filled from a data source and laid out by
// its style, scrolled sideways by wheel or trackpad when the tabs are wider
// than the strip. A click selects a tab; a tab the delegate lets move can be
// dragged to a new place, and a double click edits a title the delegate lets
// change. Data source and delegate are held weakly and must be QObjects;
// assigning them reloads nothing. Main thread only.
class TCXTabsControl : public QWidget {
    Q_OBJECT
public:
    explicit TCXTabsControl(QWidget *parent = nullptr);
    ~TCXTabsControl() override;

    TCXTabsControlDataSource *dataSource() const { return m_dataSource.receiver(); }
    void setDataSource(TCXTabsControlDataSource *dataSource) { m_dataSource.setReceiver(dataSource); }
    TCXTabsControlDelegate *delegate() const { return m_delegateInterceptor.receiver(); }
    void setDelegate(TCXTabsControlDelegate *delegate) { m_delegateInterceptor.setReceiver(delegate); }

    TCXStylePtr style() const { return m_style; }
    void setStyle(TCXStylePtr style);
    std::optional<qsizetype> selectedButtonIndex() const { return m_selectedButtonIndex; }

    // Sent after every selection, from the strip.
    void setAction(std::function<void(TCXTabsControl *)> action) { m_action = std::move(action); }

    // Asks the data source again; reuses the existing buttons by position and
    // only creates or removes the difference. The selection is left alone.
    void reloadTabs();
    // Selects the tab at that position; an index outside the tabs is ignored.
    void selectItemAtIndex(qsizetype index, bool isUserInitiated);
    // The selection routine: anything but an enabled tab button is ignored.
    void selectTab(QObject *sender, bool isUserInitiated);
    // The action of every tab button.
    void onSelectTab(TCXTabButton *sender) { selectTab(sender, true); }

    // The strip's buttons sorted by index (buttons without one first).
    QList<TCXTabButton *> tabButtons() const;

    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *tabsView() const { return m_tabsView; }
    const TCXTabsControlCell &cell() const { return m_cell; }
    bool isEditingTitle() const { return m_editingTab.has_value(); }
    bool isDragging() const { return m_drag != nullptr; }

    // Animations of reorder drags and the ghost's homing, in milliseconds;
    // 0 moves at once (tests).
    static void setAnimationDuration(int milliseconds);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct EditingTab {
        QString title;
        QPointer<TCXTabButton> button;
    };
    struct Drag;

    void layoutTabButtons(const QList<TCXTabButton *> &buttons, bool animated);
    void layoutTabButtons() { layoutTabButtons(tabButtons(), false); }
    void updateTabSelectionStates();
    void postSelectionDidChange();

    void reorderTab(TCXTabButton *button, const QPointF &pressGlobalPosition);
    void reorderDragTo(const QPointF &globalPosition);
    void reorderMouseUp(bool animated);
    void reorderDrop();
    void clearPendingDrag();

    void editTabButton(TCXTabButton *button);
    void textDidEndEditing();
    // Closes the field editor; `report` tells the delegate a changed title.
    void endTitleEditing(bool report);

    TCXMessageInterceptor m_delegateInterceptor;
    TCXWeakInterface<TCXTabsControlDataSource> m_dataSource;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_tabsView = nullptr;
    std::optional<EditingTab> m_editingTab;
    QPointer<QLineEdit> m_fieldEditor;
    TCXStylePtr m_style;
    std::optional<qsizetype> m_selectedButtonIndex;
    TCXTabsControlCell m_cell;
    std::function<void(TCXTabsControl *)> m_action;

    // A click on a reorderable tab: a drag follows when the next mouse event
    // of that button is a move.
    QPointer<TCXTabButton> m_pendingDragButton;
    QPointF m_pendingDragPress;
    std::unique_ptr<Drag> m_drag;
};

} // namespace vtt

#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/TrovResultAction.h"

class QMenu;
class QWidget;

namespace vtt {

// One entry of the result container's tab strip. Shared by pointer so that
// the strip hands the very object back to the container; two entries are
// equal when their titles and kinds are, whatever their icons or menu.
class ContainerTabItem {
public:
    ContainerTabItem(QString title, ContainerTabItemType type) : title(std::move(title)), type(type) {}

    QString title;
    std::optional<QPixmap> icon;    // the container leaves it empty
    QPointer<QMenu> menu;           // the container leaves it empty
    std::optional<QPixmap> altIcon; // the container leaves it empty
    bool selectable = true;
    ContainerTabItemType type;

    bool operator==(const ContainerTabItem &other) const { return title == other.title && type == other.type; }
};

using ContainerTabItemPtr = std::shared_ptr<ContainerTabItem>;

// Whether the container shows the tabs of the shown item or its editor.
enum class ResultContainerMode { result, editor };

inline size_t qHash(ResultContainerMode mode, size_t seed = 0)
{
    return ::qHash(static_cast<int>(mode), seed);
}

// How a tab reaches back to the result container; the container alone
// implements it. A tab calls it only while its delegate is set.
class TrovPresentableDelegate {
public:
    virtual ~TrovPresentableDelegate() = default;
    // Passed on to the container's action callback (nothing when unset).
    virtual void sendAction(const TrovResultAction &action) = 0;
    // Turned into an action and passed on.
    virtual void openLink(const QString &address) = 0;
    // To the next / previous selectable tab, which then selects its first /
    // last row.
    virtual void selectNextTab() = 0;
    virtual void selectPreviousTab() = 0;
    // The OCR tab copied this format with one of its copy buttons: it becomes
    // the OCR tab's preferred format and the Data tab selects it.
    virtual void didCopyResultFormat(TrovOutputFormatV2::FormatType type) = 0;
    // Switches the container to its editor for the item.
    virtual void openEditorMode(const TrovOutputFormatV2 &format, const Trov &trov, bool clearFirst) = 0;
    // Whether a question (the delete confirmation) covers the window and
    // has the keyboard.
    virtual bool isAsking() const { return false; }
};

// A tab of the result window, driven by the container without knowing its
// class. The container creates each tab once and keeps it; a tab is never
// recreated for a new item. For one item the calls arrive as: present (every
// tab), removeContentView on the tab holding the shared web view,
// setContentView + layoutContentView on the selected one, later
// updateRenderedImage / updateDataFormats (each possibly followed by
// selectPreferredFormat on the preferred tab), reset when the item is
// presented again from scratch or the container goes back to the list.
// A tab accepts updates for an item it never saw and ignores those that do
// not concern its own item. Main thread only.
class TrovPresentable {
public:
    virtual ~TrovPresentable() = default;

    // The tab's link back to the container; never owned by the tab.
    TrovPresentableDelegate *delegate() const { return m_delegate; }
    void setDelegate(TrovPresentableDelegate *delegate) { m_delegate = delegate; }

    // The tab's page in the container's stack.
    virtual QWidget *tabView() = 0;

    // Whether the tabs' own keyboard moves to a neighbouring tab may land here.
    virtual bool isSelectable() const = 0;
    // Shows this item from scratch, dropping whatever was shown.
    virtual void present(const Trov &trov) = 0;
    // The item's data formats have arrived.
    virtual void updateDataFormats(const Trov &trov) = 0;
    // A newer copy of the shown item carries its rendered image and size.
    virtual void updateRenderedImage(const Trov &trov) = 0;
    // Keeps the view as the tab's content view and, when present, places it
    // into the tab's rendering area; nothing drops the reference only (the
    // previous view stays where it is until removeContentView).
    virtual TrovPresentable *setContentView(QWidget *view) = 0;
    // Lays out around the content view just set.
    virtual void layoutContentView(QWidget *view) = 0;
    // Takes the shared web view out of the tab's view hierarchy.
    virtual void removeContentView() = 0;
    // Selects, as a selection made by the program, the format that the
    // carrier prefers for the tab's kind.
    virtual void selectPreferredFormat() = 0;
    // Forgets the item and returns to the empty look.
    virtual void reset() = 0;
    // Selects the row of that format type as the user's choice (Data tab only).
    virtual void selectFormatOfType(TrovOutputFormatV2::FormatType type) = 0;
    // A keyboard move arrived from the tab above / below.
    virtual void selectFirstRow() = 0;
    virtual void selectLastRow() = 0;

protected:
    // Hands the keys of the tab's window-wide monitor to `keys`, except
    // while the container asks a question: then the monitor acts on no key,
    // so nothing moves, copies or takes the keyboard under it.
    void setKeyDelegate(KeyMonitorWrapper &monitor, KeyMonitorWrapperDelegate *keys) const
    {
        monitor.setDelegate(keys);
        monitor.setHeldWhile([this] { return m_delegate && m_delegate->isAsking(); });
    }

private:
    TrovPresentableDelegate *m_delegate = nullptr;
};

} // namespace vtt

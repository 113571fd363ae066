#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "app/SignedInWindows.h"
#include "capture/KeyMonitorWrapper.h"
#include "platform/ViewController.h"
#include "result/tabs/TrovPresentable.h"
#include "ui/TCXTabsControl.h"

Q_DECLARE_METATYPE(vtt::ContainerTabItemPtr)

class QMenu;
class QVBoxLayout;

namespace vtt {

class WebViewController;

// What builds the container's parts. A maker left empty falls back to the
// scene of the storyboard "Result" (or "ResultSupport" for the web view) of
// that identifier, then to the built-in tab, or, for a kind this build has
// no window of, to a tab that shows nothing.
struct ResultContainerParts {
    using TabMaker = std::function<std::unique_ptr<ViewController>()>;
    TabMaker content; // "TrovOCRResultViewController"
    TabMaker data;    // "TrovDataResultController"
    TabMaker origin;  // "TrovOriginResultViewController"
    TabMaker empty;   // "TrovEmptyResultController"
    TabMaker solver;  // "TrovSolverResultViewController"
    TabMaker chat;    // "TrovChatResultController"
    std::function<std::unique_ptr<WebViewController>()> webController; // "WebViewController"
};

// The OCR feedback coordinator the container owns; it closes its windows
// whenever another item is shown or the container goes away.
class ResultFeedbackFlow {
public:
    virtual ~ResultFeedbackFlow() = default;
    virtual void closeFeedbackWindows() = 0;
};

// The content of the result window: one recognised item shown in tabs
// ("OCR", "Data" and "Original" as the item offers them, or one "Original"
// tab for an item with nothing recognised), the preferred tab selected from
// the shared priorities, the rendered image and the data formats handed to
// the tabs as they arrive, and one shared web view moved into whichever tab
// is selected. Every request of the window leaves as a TrovResultAction
// through the action callback. Main thread only.
class TrovContainerResultViewController final : public ViewController,
                                                public ResultContainerInput,
                                                public TrovPresentableDelegate,
                                                public TCXTabsControlDataSource,
                                                public TCXTabsControlDelegate,
                                                public KeyMonitorWrapperDelegate {
    Q_OBJECT
public:
    static constexpr int kTabsControlHeight = 24;
    static constexpr double kPreferredFormatDelay = 0.01;

    explicit TrovContainerResultViewController(ResultContainerParts parts = {}, QObject *parent = nullptr);
    ~TrovContainerResultViewController() override;

    // --- ResultContainerInput
    void setMainMenu(QMenu *menu) override { m_mainMenu = menu; }
    void setActionCompletion(ResultActionCompletion completion) override { m_actionCompletion = std::move(completion); }
    void presentTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                     const TrovTimeline &timeline) override;
    void reloadCurrentTrov() override;
    void updateTrov(const Trov &trov) override;
    void updateDataFormats(const Trov &trov) override;
    void setPopoverDetached(bool detached) override { m_isPopoverDetached = detached; }

    // --- TrovPresentableDelegate
    void sendAction(const TrovResultAction &action) override;
    void openLink(const QString &address) override;
    void selectNextTab() override;
    void selectPreviousTab() override;
    void didCopyResultFormat(TrovOutputFormatV2::FormatType type) override;
    // The editor mode comes with a later window: until then nothing changes.
    void openEditorMode(const TrovOutputFormatV2 &format, const Trov &trov, bool clearFirst) override;

    // --- TCXTabsControlDataSource / TCXTabsControlDelegate
    qsizetype tabsControlNumberOfTabs(TCXTabsControl *control) override;
    QVariant tabsControlItemAtIndex(TCXTabsControl *control, qsizetype index) override;
    QString tabsControlTitleForItem(TCXTabsControl *control, const QVariant &item) override;
    std::optional<bool> tabsControlCanSelectItem(TCXTabsControl *, const QVariant &) override { return true; }
    std::optional<bool> tabsControlCanReorderItem(TCXTabsControl *, const QVariant &) override { return false; }
    void tabsControlDidChangeSelection(TCXTabsControl *control, const QVariant &item, bool isUserInitiated) override;

    // --- KeyMonitorWrapperDelegate
    QKeyEvent *returnDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *controlReturnDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *shiftReturnDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *leftArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *leftArrowShiftDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *rightArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *rightArrowShiftDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *removeDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *upArrowShiftDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *downArrowShiftDidPressWithEvent(QKeyEvent *event) override;

    // The move to the neighbouring selectable tab (wrapping), which then
    // selects its first (down) or last (up) row.
    void selectAdjacentTab(const ContainerTabItem &item, bool up);

    // The owner of the OCR feedback windows (none until one is given).
    void setFeedbackFlow(std::unique_ptr<ResultFeedbackFlow> flow) { m_ocrFeedbackFlow = std::move(flow); }
    // The confirmation of a delete comes with the toolbar; until then the
    // Delete key hands the shown item to this hook (nothing when unset).
    void setDeleteRequestHandler(std::function<void(const Trov &)> handler) { m_deleteRequest = std::move(handler); }
    // Called after every paint of the window once a rendered image was set,
    // with the seconds since it was set (measurements).
    void setPaintObserver(std::function<void(double)> observer) { m_paintObserver = std::move(observer); }

    // --- state, for the presenter and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    ResultContainerMode mode() const { return m_mode; }
    const QList<ContainerTabItemPtr> &tabItems() const { return m_tabItems; }
    const QSet<ContainerTabItemType> &availableTabs() const { return m_availableTabs; }
    TCXTabsControl *tabsControl() { view(); return m_tabsControl; }
    std::optional<ContainerTabItemType> selectedTabKind() const;
    WebViewController *webController() const { return m_webController.get(); }
    TrovPresentable *controllerForTab(ContainerTabItemType kind) const;
    TrovPresentable *embeddedTab() const { return m_embedded; }
    const QList<TrovPresentable *> &presentables() const { return m_presentables; }
    bool isPopoverDetached() const { return m_isPopoverDetached; }
    QMenu *mainMenu() const { return m_mainMenu; }
    bool canMoveBackward() const { return m_olderCount > 0; }
    bool canMoveForward() const { return m_newerCount > 0; }
    // The size last given to the shared web view.
    QSize webContainerSize() const;
    bool isKeyMonitorRunning() const { return m_keyMonitor.isStarted(); }

    QSize sizeHint() const;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tab {
        std::unique_ptr<ViewController> controller;
        TrovPresentable *presentable = nullptr;
    };
    void setupTabsControl();
    void setupResultControllers();
    void setupWebController();
    Tab makeTab(const ResultContainerParts::TabMaker &maker, const QString &identifier,
                const std::function<std::unique_ptr<ViewController>()> &fallback);

    void buildTabs();
    void selectPreferredTab();
    qsizetype indexOfKind(ContainerTabItemType kind) const;
    QList<ContainerTabItemPtr> selectableTabItems() const;
    void tabSelectionDidChange(const ContainerTabItemPtr &item, bool isUserInitiated);
    void showTab(const ContainerTabItem &item);
    TrovPresentable *embedController(TrovPresentable *controller);
    void removeEmbeddedController();
    QSizeF layoutWebContent(const Trov &trov);
    void renderWebContent(const Trov &trov, double chemistryHeight, bool skipChemistryHeight);
    void setWebZoom(double scale);
    void selectPreferredFormatSoon();
    void selectPreferredFormatOfTab(qsizetype index);
    QKeyEvent *historyKey(bool enabled, TrovResultAction (*make)(Trov), bool forward);
    QKeyEvent *moveTabKey(bool up);

    ResultContainerParts m_parts;
    QPointer<QWidget> m_toolbarContainer;
    QPointer<TCXTabsControl> m_tabsControl;
    QPointer<QWidget> m_containerView;
    QPointer<QVBoxLayout> m_containerLayout;
    std::unique_ptr<WebViewController> m_webController;
    Tab m_content, m_data, m_origin, m_empty, m_solver, m_chat;
    QList<TrovPresentable *> m_presentables;
    TrovPresentable *m_embedded = nullptr;
    QList<ContainerTabItemPtr> m_tabItems;
    QSet<ContainerTabItemType> m_availableTabs{ContainerTabItemType::origin};
    std::unique_ptr<ResultFeedbackFlow> m_ocrFeedbackFlow;
    KeyMonitorWrapper m_keyMonitor;
    QPointer<QMenu> m_mainMenu;
    std::optional<TrovTimeline> m_timeLine;
    ResultActionCompletion m_actionCompletion;
    std::optional<Trov> m_trov;
    bool m_isPopoverDetached = false;
    ResultContainerMode m_mode = ResultContainerMode::result;
    double m_begin = 0;
    qsizetype m_newerCount = 0;
    qsizetype m_olderCount = 0;
    std::function<void(const Trov &)> m_deleteRequest;
    std::function<void(double)> m_paintObserver;
    std::optional<double> m_renderedImageSetAt;
};

} // namespace vtt

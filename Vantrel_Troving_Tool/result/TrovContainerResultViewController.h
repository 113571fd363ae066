#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "contracts/NavigationScreens.h"
#include "contracts/SignedInWindows.h"
#include "feedback/OCRFeedbackCoordinator.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "result/ResultToolbar.h"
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
    TabMaker search;  // "TrovSearchResultViewController"
    std::function<std::unique_ptr<WebViewController>()> webController; // "WebViewController"
    // The item editor of editor mode ("ResultSupport" / "TrovEditorViewController",
    // a TrovEditorScreen); without one editor mode says it is not available.
    std::function<std::unique_ptr<ViewController>()> editor;
    // The delete confirmation ("List" / "RemoveTrovConfirmationView", a
    // RemoveTrovConfirmationInput).
    std::function<std::unique_ptr<QWidget>()> removeTrovConfirmation;
    // Where the item stands among the stored items (or the search results it
    // came from); answers on the main queue, or never for an item no longer
    // stored. Without it the history controls change only with presentations.
    using PositionCompletion = std::function<void(const Trov &, const HistoryPosition &)>;
    std::function<void(const Trov &, PositionCompletion)> historyPosition;
    // Decides when feedback windows appear; a new coordinator when empty.
    std::shared_ptr<OCRFeedbackCoordinator> feedback;
    // Tells the user that a window is not part of the application yet.
    std::function<void(const QString &what)> notAvailable;
};

// The content of the result window: one recognised item shown in tabs
// ("OCR", "Data" and "Original" as the item offers them, or one "Original"
// tab for an item with nothing recognised), the preferred tab selected from
// the shared priorities, the rendered image and the data formats handed to
// the tabs as they arrive, and one shared web view moved into whichever tab
// is selected. Every request of the window leaves as a TrovResultAction
// through the action callback. Around the tabs sit the toolbar (history
// position and moves, new captures, delete with a confirmation, settings
// menu), the OCR-feedback thumbs and the remaining-items area; in editor
// mode the item editor takes the tabs' place. Main thread only.
class TrovContainerResultViewController final : public ViewController,
                                                public ResultContainerInput,
                                                public TrovPresentableDelegate,
                                                public TCXTabsControlDataSource,
                                                public TCXTabsControlDelegate,
                                                public KeyMonitorWrapperDelegate,
                                                public RemoveTrovConfirmationViewDelegate,
                                                public TrovEditorViewControllerDelegate,
                                                public OCRFeedbackCoordinatorDelegate {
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
    void setPopoverDetached(bool detached) override;

    // --- TrovPresentableDelegate
    void sendAction(const TrovResultAction &action) override;
    void openLink(const QString &address) override;
    void selectNextTab() override;
    void selectPreviousTab() override;
    void didCopyResultFormat(TrovOutputFormatV2::FormatType type) override;
    // Shows the item editor in place of the tabs with the item loaded (its
    // markdown for a text format or item, else its LaTeX).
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

    // --- the toolbar's actions
    void onHistoryBack() { historyBack(); }
    void onHistoryRewindBack() { historyRewindBack(); }
    void onHistoryForward() { historyForward(); }
    void onHistoryRewindForward() { historyRewindForward(); }
    void onDelete() { deleteTrov(); }
    void onList() { backToList(); }
    void onOpenOriginalImage() { openOriginalImage(); }
    void onOpenTrovWeb() { openTrovWeb(); }
    void onSettings(QWidget *sender) { showSettingsMenu(sender); }
    // Act on single clicks only (a double click's second press is ignored).
    void onOCRThumbsUp(int clickCount);
    void onOCRThumbsDown(int clickCount);
    void onTellUsWhy(int clickCount);
    void onBack() { backToResult(); }

    void historyBack();
    void historyRewindBack();
    void historyForward();
    void historyRewindForward();
    void deleteTrov();
    void showDeleteConfirmation();
    void backToList();
    void openOriginalImage();
    void openTrovWeb();
    void showSettingsMenu(QWidget *sender);
    void giveOCRFeedback(OCRFeedback::Accuracy accuracy);
    void tellUsWhy();

    // The hover look of the toolbar button of that tracking name, as the
    // pointer enters or leaves it.
    void applyHover(const QString &buttonName, bool entered);

    // --- history position
    void refreshHistoryPosition();
    void applyHistoryPosition(const Trov &asked, qsizetype newer, qsizetype older);
    void updateHistoryControls(qsizetype newer, qsizetype older);

    // --- per mode, banner, remaining items
    void updateToolbarForMode();
    void updateNewTrovsBanner();
    void updateRemainingTrovs();
    void stopSyncingAnimation();
    void resetToolbarImages();
    void localize();

    // --- editor mode and changed items
    void backToResult();
    void editorDidUpdateTrov(const Trov &trov);
    void handleTrovsChange(const Notification &notification);
    void replaceTrov(const Trov &trov);

    // --- RemoveTrovConfirmationViewDelegate
    void confirmRemoveTrov(const Trov &trov) override { confirmDelete(trov); }
    void closeRemoveTrovConfirmation() override { cancelDelete(); }
    void confirmDelete(const Trov &trov);
    void cancelDelete();

    // --- TrovEditorViewControllerDelegate
    void didCreate(const Trov &) override {}
    void didUpdate(const Trov &trov) override { editorDidUpdateTrov(trov); }
    void didChangeText(const QString &) override {}

    // --- OCRFeedbackCoordinatorDelegate
    void updateOCRFeedbackControls() override;
    void ocrFeedbackReportWillOpen() override { suspendForFeedbackWindow(); }
    void helpImprovePromptWillOpen() override { suspendForFeedbackWindow(); }
    void ocrFeedbackReportDidClose() override { resumeAfterFeedbackWindow(); }
    void helpImprovePromptDidClose() override { resumeAfterFeedbackWindow(); }
    void ocrFeedbackDidSchedule(const Trov &) override { updateOCRFeedbackControls(); }
    void ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov) override;
    void ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback) override;
    void ocrFeedbackDidFail(const Trov &trov, const SessionError &error) override;
    void showOCRFeedbackError(const std::optional<SessionError> &error);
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
    bool canMoveBackward() const;
    bool canMoveForward() const;
    const ResultToolbarViews &toolbar() { view(); return m_toolbar; }
    QWidget *confirmView() const { return m_confirmView; }
    // Whether the delete question is up (the keys are its own then, also
    // for the tabs' monitors).
    bool isAsking() const override;
    ViewController *editorViewController() const { return m_editorViewController.get(); }
    OCRFeedbackCoordinator &ocrFeedbackFlow() const { return *m_ocrFeedbackFlow; }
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
    void setupViews();
    void setupTrackingAreas();
    void setupButtons();
    void setupActions();
    void setupTabsControl();
    void setupResultControllers();
    void setupWebController();
    void observeNotifications();
    bool showEditor();
    void embedEditor();
    void removeEmbeddedEditor();
    void setDeleteEnabled(const Trov &trov);
    void suspendForFeedbackWindow();
    void resumeAfterFeedbackWindow();
    void startKeyMonitor();
    void notAvailable(const QString &what);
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
    ResultToolbarViews m_toolbar;
    QColor m_defaultButtonTextColor;
    QColor m_defaultButtonBackgroundColor;
    QColor m_hoverButtonBackgroundColor;
    QColor m_defaultButtonBorderColor;
    QPointer<QWidget> m_confirmView;
    std::unique_ptr<ViewController> m_editorViewController;
    TrovEditorScreen *m_editor = nullptr;
    bool m_editorEmbedded = false;
    QPointer<TCXTabsControl> m_tabsControl;
    QPointer<QWidget> m_containerView;
    QPointer<QVBoxLayout> m_containerLayout;
    std::unique_ptr<WebViewController> m_webController;
    Tab m_content, m_data, m_origin, m_empty, m_solver, m_chat;
    Tab m_search;
    QList<TrovPresentable *> m_presentables;
    TrovPresentable *m_embedded = nullptr;
    QList<ContainerTabItemPtr> m_tabItems;
    QSet<ContainerTabItemType> m_availableTabs{ContainerTabItemType::origin};
    std::shared_ptr<OCRFeedbackCoordinator> m_ocrFeedbackFlow;
    KeyMonitorWrapper m_keyMonitor;
    QPointer<QMenu> m_mainMenu;
    std::optional<TrovTimeline> m_timeLine;
    ResultActionCompletion m_actionCompletion;
    std::optional<Trov> m_trov;
    // Set while the editor keeps what was typed over an item deleted on
    // another device: where its back button then goes.
    std::optional<TrovResultAction::BackType> m_backAfterDeletionElsewhere;
    bool m_isPopoverDetached = false;
    ResultContainerMode m_mode = ResultContainerMode::result;
    double m_begin = 0;
    bool m_isSyncing = false;
    std::function<void(double)> m_paintObserver;
    std::optional<double> m_renderedImageSetAt;
};

} // namespace vtt

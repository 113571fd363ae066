#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "account/UsageLimitNotices.h"
#include "contracts/NavigationScreens.h"
#include "contracts/SignedInWindows.h"
#include "foundation/TrovNavigationState.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "ui/SearchField.h"
#include "ui/SettingsControls.h"

class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace vtt {

class Timer;

// Where the bar gets its screens and overlays from. A maker left empty
// falls back to the storyboard scene of its identifier; a screen that no
// scene supplies is shown as a short "not available yet" view in its place.
struct NavigationBarParts {
    using ScreenMaker = std::function<std::unique_ptr<ViewController>()>;
    ScreenMaker list;          // "List" / "TrovListViewController"
    ScreenMaker searchList;    // "List" / "TrovSearchListViewController"
    ScreenMaker editor;        // "Main" / "TrovCreatorViewController"
    ScreenMaker pdfConversion; // "PDFConversion" / "PDFConversionViewController"
    ScreenMaker pdfList;       // "PDFList" / "PDFListViewController"
    // The usage notices are made anew each time from "Supplementary"
    // ("RateLimitViewController", "MaxPaywallViewControllerNonAppstore").
    // The overlays: "List" / "RemoveTrovConfirmationView" and
    // "RemoveAllTrovsConfirmationView" (the history registers both).
    std::function<std::unique_ptr<QWidget>()> removeTrovConfirmation;
    std::function<std::unique_ptr<QWidget>()> removeAllTrovsConfirmation;
};

// The main window of the signed-in application: a bar of commands on top
// (capture, upload, editor, canvas, history, PDFs, web application, delete
// all, attach, the menu), the history search field, the editor's mode
// switch, a dot for items newly arrived by sync, and under it one embedded
// screen chosen by the navigation state. The bar acts on almost nothing
// itself: every command leaves as a NavigationAction through the action
// completion, and the presenter answers by assigning a new state. It is
// the delegate of every screen it embeds and of its delete confirmations,
// whose requests it hands on unchanged. Main thread only.
class TrovNavigationViewController final : public ViewController,
                                           public NavigationViewInput,
                                           public TrovListViewControllerDelegate,
                                           public TrovSearchListViewControllerDelegate,
                                           public TrovEditorViewControllerDelegate,
                                           public PDFListViewControllerDelegate,
                                           public PDFConversionViewControllerDelegate,
                                           public RateLimitWarningViewControllerDelegate,
                                           public MaxPaywallViewControllerDelegate,
                                           public RemoveTrovConfirmationViewDelegate,
                                           public RemoveAllTrovsConfirmationViewDelegate {
    Q_OBJECT
public:
    static constexpr double searchTimeInterval = 0.5;
    static constexpr int kContainerWidth = 720;

    explicit TrovNavigationViewController(NavigationBarParts parts = {}, QObject *parent = nullptr);
    ~TrovNavigationViewController() override;

    // --- NavigationViewInput (the presenter)
    void setMainMenu(QMenu *menu) override { m_mainMenu = menu; }
    void setActionCompletion(NavigationActionCompletion completion) override
    {
        m_actionCompletion = std::move(completion);
    }
    // Stores the state and applies it when it differs from the one held.
    void setNavigationState(const TrovNavigationState &state) override;
    void setPopoverDetached(bool detached) override;

    const TrovNavigationState &state() const { return m_state; }
    bool isPopoverDetached() const { return m_isPopoverDetached; }
    QMenu *mainMenu() const { return m_mainMenu; }
    bool isSyncing() const { return m_isSyncing; }
    bool isSearchPending() const;

    // --- the controls' actions
    void onTakeScreenshot();
    void onUploadImage();
    void onEditor();
    void onCanvas();
    void onList();
    void onPDFList();
    void onOpenTrovWeb();
    void onClosePDFTab();
    void onAttachWindow();
    void onDeleteAll();
    void onClearEditor();
    void onChangeEditorType();
    void onSearch();
    void menuDidClick(QObject *sender);
    // The search field's callbacks.
    void controlTextDidChange();
    void searchFieldDidEndSearching();

    // --- overlays
    void showRemoveTrovConfirmation(const Trov &trov) override;
    void showRemoveAllTrovsConfirmation();
    QWidget *confirmDeleteTrovView() const { return m_confirmDeleteTrovView; }
    QWidget *confirmDeleteAllTrovsView() const { return m_confirmDeleteAllTrovsView; }

    // --- TrovListViewControllerDelegate / TrovSearchListViewControllerDelegate
    NavigationActionCompletion actionCompletion() const override { return m_actionCompletion; }
    // --- TrovEditorViewControllerDelegate
    void didCreate(const Trov &trov) override;
    void didUpdate(const Trov &) override {}
    void didChangeText(const QString &text) override { updateClearEditorButton(text); }
    // --- PDF screens
    void pdfListDidRequest(const NavigationAction &action) override { raise(action); }
    void pdfConversionDidRequest(const NavigationAction &action) override { raise(action); }
    // --- notices
    void rateLimitWarningDidSelectTerms() override;
    void rateLimitWarningDidSelectContactUs() override;
    void maxPaywallDidSelectUpgrade() override;
    void maxPaywallDidSelectProExtraUsage() override;
    void maxPaywallDidSelectOrgExtraUsage() override;
    void maxPaywallDidSelectInviteFriends() override;
    // --- confirmations
    void confirmRemoveTrov(const Trov &trov) override;
    void closeRemoveTrovConfirmation() override;
    void confirmRemoveAllTrovs(NavigationAction::DeleteAllCompletion completion) override;
    void closeRemoveAllTrovsConfirmation() override;

    // --- parts, for the presenter and tests
    ViewController *embeddedController() const { return m_embedded; }
    ViewController *listViewController() const { return m_listViewController.get(); }
    ViewController *searchListViewController() const { return m_searchListViewController.get(); }
    ViewController *editorViewController() const { return m_editorViewController.get(); }
    ViewController *pdfConversionViewController() const { return m_pdfConversionViewController.get(); }
    ViewController *pdfListViewController() const { return m_pdfListViewController.get(); }
    QPushButton *takeScreenshotButton() const { return m_takeScreenshotButton; }
    QPushButton *uploadImageButton() const { return m_uploadImageButton; }
    QPushButton *editorButton() const { return m_editorButton; }
    QPushButton *canvasButton() const { return m_canvasButton; }
    QPushButton *listButton() const { return m_listButton; }
    QPushButton *pdfButton() const { return m_pdfButton; }
    QPushButton *openTrovWebButton() const { return m_openTrovWebButton; }
    QPushButton *deleteAllButton() const { return m_deleteAllButton; }
    QPushButton *attachWindowButton() const { return m_attachWindowButton; }
    QPushButton *moreButton() const { return m_moreButton; }
    QPushButton *moreForPDFTabButton() const { return m_moreForPDFTabButton; }
    QPushButton *closePDFTabButton() const { return m_closePDFTabButton; }
    QPushButton *clearEditorButton() const { return m_clearEditorButton; }
    SearchField *searchField() const { return m_searchField; }
    SegmentedControl *editorRenderingModeSegmentedControl() const { return m_editorRenderingModeSegmentedControl; }
    QWidget *newTrovsNotificationView() const { return m_newTrovsNotificationView; }
    QWidget *containerView() const { return m_containerView; }
    // The image name a button shows now.
    static QString imageNameOf(const QPushButton *button);

    // The hover protocol: a tracking event for the button named in the user info.
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupViews();
    void setupTrackingAreas();
    void setupChildControllers();
    void localize();
    void applyState(const TrovNavigationState &previous);
    void updateControls();
    void raise(const NavigationAction &action) const;

    std::unique_ptr<ViewController> makeScreen(const NavigationBarParts::ScreenMaker &maker, const QString &storyboard,
                                               const QString &identifier, const QString &what) const;
    void embed(ViewController *controller);
    void removeEmbeddedController();
    void showList();
    void showSearchList();
    void showEditor();
    void showPDFConversion();
    void showPDFList();
    void showUsageNotice(const TrovNavigationState &state);
    void dropNotice();
    void applyEditorRenderingMode();

    void scheduleSearch(const QString &query);
    void startSearch();
    void clearSearch();
    void invalidateSearchTimer();

    void startSyncingAnimation() { m_isSyncing = true; }
    void stopSyncingAnimation() { m_isSyncing = false; }
    void updateNewTrovsNotificationView();
    void resetNewTrovsNotificationViewToDefaultIfVisible();
    void resetUnpresentedCount();
    void showMainMenu(QObject *sender);
    void resetButtonImages();
    void updateClearEditorButton(const QString &text);
    void setImage(QPushButton *button, const QString &imageName);
    QPushButton *buttonOfKind(int navigationButtonKind) const;
    bool isActiveInState(int navigationButtonKind) const;
    void placeOverlay(QWidget *overlay);

    NavigationBarParts m_parts;
    QPointer<QWidget> m_separatorView;
    QPointer<QWidget> m_topView;
    QPointer<QPushButton> m_moreButton;
    QPointer<QPushButton> m_moreForPDFTabButton;
    QPointer<QPushButton> m_closePDFTabButton;
    QPointer<QPushButton> m_openTrovWebButton;
    QPointer<QPushButton> m_deleteAllButton;
    QPointer<QWidget> m_containerView;
    QPointer<QVBoxLayout> m_containerLayout;
    QPointer<SearchField> m_searchField;
    QPointer<QPushButton> m_takeScreenshotButton;
    QPointer<QPushButton> m_uploadImageButton;
    QPointer<QPushButton> m_editorButton;
    QPointer<QPushButton> m_canvasButton;
    QPointer<QPushButton> m_listButton;
    QPointer<QPushButton> m_pdfButton;
    QPointer<QPushButton> m_attachWindowButton;
    QPointer<SegmentedControl> m_editorRenderingModeSegmentedControl;
    QPointer<QWidget> m_newTrovsNotificationView;
    QPointer<QPushButton> m_clearEditorButton;

    std::unique_ptr<ViewController> m_listViewController;
    std::unique_ptr<ViewController> m_searchListViewController;
    std::unique_ptr<ViewController> m_editorViewController;
    std::unique_ptr<ViewController> m_pdfConversionViewController;
    std::unique_ptr<ViewController> m_pdfListViewController;
    std::unique_ptr<ViewController> m_notice; // the usage notice on screen, made anew each time
    ViewController *m_embedded = nullptr;

    std::shared_ptr<Timer> m_searchFieldTimer;
    QPointer<QWidget> m_confirmDeleteAllTrovsView;
    QPointer<QWidget> m_confirmDeleteTrovView;
    bool m_isPopoverDetached = false;
    bool m_isUpdatingState = false;
    TrovNavigationState m_state;
    QPointer<QMenu> m_mainMenu;
    NavigationActionCompletion m_actionCompletion;
    bool m_isSyncing = false;
    // Set while the field's text is changed by the bar, not by the user.
    bool m_settingSearchText = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vtt

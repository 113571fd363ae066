#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/ErrorHandler.h"
#include "app/GlobalEventMonitor.h"
#include "app/SignedInPresenting.h"
#include "app/SignedInServices.h"
#include "capture/ImageFileStorage.h"
#include "contracts/AppFlow.h"
#include "contracts/HotKeyInstalling.h"
#include "contracts/SignedInFlowOutput.h"
#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/StoredHotKey.h"
#include "platform/ApplicationShortcut.h"
#include "platform/HotKeyCenter.h"
#include "platform/NotificationCenter.h"

class QMenu;

namespace vtt {

class HotKey;
class TrovDataProvider;

// The flow of a signed-in user. It owns the global hot keys, the status menu,
// the global event monitor that closes the popover on a click elsewhere, the
// error handler and the presenter; it ties capture and recognition (the
// shared data provider), the item store and the exports to the windows, ends
// the road of every capture (the recognised item stored, then shown) and
// signs the user out. Main thread only.
class SignedInFlowController final : public AppFlow,
                                     public ContainerViewNavigationActionDelegate,
                                     public TrovResultViewActionDelegate,
                                     public SignedInPresenterDelegate,
                                     public SignedInFlowOutput,
                                     public ErrorFlowOutput,
                                     public TrovDataProviderDelegate,
                                     public HotKeyInstalling,
                                     public TrovUISyncingDelegate,
                                     public std::enable_shared_from_this<SignedInFlowController> {
public:
    // What the flow works with; every empty member gets the application's own.
    struct Collaborators {
        std::shared_ptr<TrovDataProvider> dataProvider;   // TrovDataProvider::shared()
        std::shared_ptr<SignedInTrovStore> store;         // the shared item repository
        std::shared_ptr<SignedInPresenterInput> presenter; // a SignedInPresenter on the host's status item
        std::shared_ptr<TrovExportCoordinating> exports;
        std::shared_ptr<PDFExportCancelling> pdfExports;   // PDFExportCoordinator::shared()
        // The status menu's "check for updates": the host's updater when the
        // host is one.
        std::function<void()> checkForUpdates;
        // The status menu's restart and exit entries.
        std::function<void()> restartApp;
        std::function<void()> quit;
        // The open panel for image files to recognise (an ImageFileStorage's).
        std::function<void(ImageFileStorage::Completion)> chooseImages;
    };

    static constexpr double kWarmUpDelay = 1.0;
    // After the capture overlay is shown, the renderer is woken.
    static constexpr double kRendererWakeDelay = 0.2;
    static constexpr double kLogoutRequestDelay = 1.0;
    static constexpr double kForcedLogoutDelay = 2.0;
    static constexpr int kMenuEmailLength = 12;

    static std::shared_ptr<SignedInFlowController> make(AppFlowHost &host);
    static std::shared_ptr<SignedInFlowController> make(AppFlowHost &host, Collaborators collaborators);
    SignedInFlowController(AppFlowHost &host, Collaborators collaborators);
    ~SignedInFlowController() override;
    SignedInFlowController(const SignedInFlowController &) = delete;
    SignedInFlowController &operator=(const SignedInFlowController &) = delete;

    // --- AppFlow ------------------------------------------------------------
    void start() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationWillTerminate() override;
    void handleURL(const QUrl &url) override;
    void performRoute(AppRoute route) override;

    // --- hot keys -----------------------------------------------------------
    // Each takes the combination to use; a shortcut switched off drops it.
    // The combination is stored back either way.
    void installGetLatexHotKey(const StoredHotKey &combination, bool rebuildMenu) override;
    void installLatexEditorHotKey(const StoredHotKey &combination, bool rebuildMenu) override;
    void installMarkdownEditorHotKey(const StoredHotKey &combination, bool rebuildMenu) override;
    void installOpenAppHotKey(const StoredHotKey &combination, bool rebuildMenu) override;
    // All four from the stored combinations.
    void installHotKeys(bool rebuildMenu);
    // Refused grabs are tried again: hotKeyRetryCount times hotKeyRetryDelay
    // apart, then every hotKeyRefusedRetryInterval while one is refused.
    static constexpr int hotKeyRetryCount = 5;
    static constexpr double hotKeyRetryDelay = 1.0;
    static constexpr double hotKeyRefusedRetryInterval = 5.0;
    // The General pane: tries the refused grabs now, and leaves the row it
    // records alone.
    void retryRefusedHotKeys() override;
    void setShortcutBeingRecorded(const QString &enableKey) override;
    void removeHotKeys();
    bool areHotKeysEnabled() const { return m_areHotKeysEnabled; }
    HotKey *getLatexHotKey() const { return m_getLatexHotKey.get(); }
    HotKey *latexEditorHotKey() const { return m_latexEditorHotKey.get(); }
    HotKey *markdownEditorHotKey() const { return m_markdownEditorHotKey.get(); }
    HotKey *openAppHotKey() const { return m_openAppHotKey.get(); }

    // --- status menu and routes ---------------------------------------------
    void setupStatusMenu();
    // The log-out entry's title: the text and the e-mail, cut after 12
    // characters.
    static QString logoutTitle(const QString &text, const std::optional<QString> &email);
    void takeScreenshot();
    void directToLatexEditorRoute();
    void directToMarkdownEditorRoute();
    void directToShowPreferencesRoute();
    void directToOpenUserGuideWebPageRoute();
    void directToOpenAccountWebPageRoute();
    void directToOpenRefferalsWebPageRoute();
    void directToShowAboutWindowRoute();
    void directToShowContactSupportWindowRoute();
    void directToLogoutRoute();
    void onRestartApp();
    // The status menu's Quit (and its Ctrl+Q).
    void quitApplication();
    void statusButtonClicked();
    void directToCloseResultWindowRoute();
    void hideResultWindow();
    bool hideResultWindowForUpdate() override
    {
        hideResultWindow();
        return true;
    }
    // In the failure view, except while the flow signs out.
    bool showNotice(const Notice &notice) override;
    // The accounts site's root (or a page under it), staging when chosen.
    static QString accountPageAddress(const QString &page = QString());
    // The referrals page ("ReferralsURL"), on the staging host when chosen.
    static QString referralsPageAddress();

    // --- ContainerViewNavigationActionDelegate / TrovResultViewActionDelegate
    QMenu *mainMenu() const override { return m_mainMenu.get(); }
    // The one entry of every request the signed-in windows raise (the
    // navigation bar, the history and search lists, the notices, the
    // canvas, the feedback form): recorded for crash reports, then carried
    // out through the store, the recognition facade, the presenter, the
    // event monitor, the error handler or the web-page opener.
    void handleNavigationAction(const NavigationAction &action) override;
    // Shows the item in the result window at that place of the history.
    void showTrov(const Trov &trov, const HistoryPosition &position);
    // The history move of the case (one step or to the end, older or
    // newer) from the item; nothing past either end.
    void showAdjacentTrov(TrovResultAction::Case move, const Trov &trov);
    // Asks the store for the item's place, then shows it there; an item that
    // is no longer stored is not shown.
    void openTrovAtHistoryPosition(const Trov &trov);
    // The open panel, the result window hidden; its answer goes to
    // recognizeChosenImages.
    void chooseAndRecognizeImages();
    // The open panel's answer: one image is recognised like a capture,
    // several as a batch (with the history shown), none does nothing.
    void recognizeChosenImages(const std::optional<QList<QImage>> &images);
    // Starts the monitor when a full-screen window is active.
    void resumeEventMonitor(bool isFullscreenSpaceActive);
    void handleResultAction(const TrovResultAction &action) override;
    // The export's completion: a failure shows the failure view. While the
    // user's sign-out waits for the service it is held: a refused sign-out
    // shows its own error first and the held failures after it, each for the
    // failure view's time; once the clearing begins (or a forced sign-out)
    // export failures are dropped.
    void showExportError(const std::optional<ApiError> &error, const TrovOutputFormatV2 &format);

    // --- SignedInPresenterDelegate ------------------------------------------
    GlobalEventMonitor *eventMonitor() override { return m_eventMonitor.get(); }
    void presenterWillShowPopover() override;
    void presenterPopoverLostFocus() override;
    void presenterPopoverCancelled() override;

    // --- recognised items and processing state ------------------------------
    void wireDataProvider();
    void processingDidStart() override;
    void processingDidStop() override;
    void didRecognizeTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing, const TrovTimeline &timeline,
                          RecognitionOperationTag tag) override;
    void didRecognizeTrovBatch(const Trov &trov) override;
    void restoreInteraction();
    void refreshShownTrov(const Trov &trov);
    void handleOutsideClick();

    // --- ErrorFlowOutput ----------------------------------------------------
    void showFailure(const QString &title, const QString &message, const std::optional<QString> &informativeText,
                     bool showsCopiedImageAction, RecognitionOperationTag operation) override;
    void showUserNotification(const QString &title, const QString &subtitle,
                              const std::optional<QString> &informativeText) override;
    void forceLogout() override;
    void showMaxLimitPaywall(const VantrelApiError &error) override;
    void showRateLimitWarning(const VantrelApiError &error) override;

    // --- sign-out -----------------------------------------------------------
    enum class SignOutState { none, waitingForRequest, requestSent, forced, clearing, finished };
    SignOutState signOutState() const { return m_signOutState; }
    // The sign-out itself (after the user confirmed it).
    void logout();

    // --- parts, for the application's wiring and tests ---------------------
    const std::shared_ptr<ErrorHandler> &errorHandler() const { return m_errorHandler; }
    SignedInPresenterInput &presenter() const { return *m_output; }
    SignedInTrovStore &store() const { return *m_store; }
    TrovDataProvider &dataProvider() const { return *m_trovDataProvider; }

private:
    // A capture that ended without an image gives back the window it hid.
    void captureDidEndWithoutImage();
    void setUp();
    // One configurable hot key: its field, flag, stored combination and action.
    struct HotKeyRow {
        std::unique_ptr<HotKey> SignedInFlowController::*field;
        const char *enableKey;
        StoredHotKey (*stored)();
        void (*store)(const StoredHotKey &);
        void (SignedInFlowController::*action)();
        AppRoute route;
    };
    static const std::array<HotKeyRow, 4> &hotKeyRows();
    void installHotKey(const HotKeyRow &row, const StoredHotKey &combination, bool rebuildMenu);
    void grabHotKey(std::unique_ptr<HotKey> &field, const StoredHotKey &combination,
                    void (SignedInFlowController::*action)(), const DesktopShortcut &shortcut);
    void performHotKeyAction(void (SignedInFlowController::*action)());
    // A grab the desktop refused (another program, or an instance ended at
    // this start that has not let go yet) is tried again, until it is had.
    void scheduleRefusedHotKeyRetry();
    // The capture and sync requests that windows of both kinds send.
    bool handleCommonAction(bool takeScreenshotCase, bool syncCase);
    void handleOpenAppHotKey();
    void startCapture();
    void openEditor(bool latex);
    // The upgrade and referral pages: ten account refreshes, one a minute.
    void startUsageRefresh();
    void openUpgradePage();
    void setStatusButtonEnabled(bool enabled);
    void restartEventMonitorForState();
    // Shows a PDF screen. The monitor that closes the popover on a click
    // elsewhere is stopped first, so that files can be dragged in from
    // other windows while the conversion screen is up.
    void showPdfScreen(const TrovNavigationState &state);
    void reportPendingCopy();
    void updateStatusItemWithNotification(const Notification &notification);
    void scheduleWarmUpRender();
    void warmUpRenderer();
    void updateAccountCounters(const Trov &trov);
    void showRecognizedTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                            const TrovTimeline &timeline, bool fromCanvas);

    void askToLogout(qint64 unsentCount);
    // Before a quit the person asked for: what the disk refused so far is
    // written; while it still cannot be, the person is asked to make room
    // and try again, to quit and lose it (the copy kept aside of those
    // changes goes too), or to stay. True: the quit goes on.
    bool writeUnwrittenChangesBeforeQuit();
    void quiet();
    // Stops the session's refresh and the synchronisation with its requests.
    // A forced sign-out also ends every export and every request of the
    // authenticated session at once; a user sign-out leaves the exports and
    // their requests running until the service has accepted it (the
    // clearing ends them), so a refused one loses nothing.
    enum class SignOutKind { user, forced };
    void pauseSessionAndSync(SignOutKind kind);
    void sendLogoutRequest();
    void handleLogoutResult(const std::optional<SessionError> &error);
    void resumeSessionAndSync();
    void completeLogout();
    void finishLogout(const KeptChangesOutcome &kept);
    // At set-up: the store is made the account's before anything of it is
    // shown, listed or sent. What a cut-short sign-out left is cleared
    // first, with the flow quiet and its start held: another account's
    // forced one with its unsynced changes kept aside for it, the user's
    // own (this account's too) with nothing kept, as its question said;
    // then what a forced sign-out kept for this account goes back, and the
    // first synchronisation follows. After the user's own whose question
    // named a loss, the copy kept aside for that account goes first.
    void prepareStoreForAccount();
    void unfinishedSignOutDidClear(const QString &previous, const KeptChangesOutcome &kept);
    void restoreKeptChangesAndSync();
    // Notes the account whose session the sign-out clears, in the flow and
    // (for the next start) in the defaults, with whether the user asked and
    // whether the user's question named a loss.
    void noteSigningOutAccount(const QString &email, bool voluntary, bool lossConfirmed = false);
    // What the signed-out flow is to show after a sign-out: the failure
    // shown for a forced one, with what became of the unsynced changes, and
    // a kept copy of the changes the person chose to lose that could not be
    // removed.
    std::optional<SignOutNotice> signOutNotice(const KeptChangesOutcome &kept) const;
    // The next held export failure, once the failure view shown now had its
    // time.
    void scheduleHeldExportFailure();
    void showHeldExportFailure();

    AppFlowHost &m_host;
    std::unique_ptr<HotKey> m_getLatexHotKey;
    std::unique_ptr<HotKey> m_latexEditorHotKey;
    std::unique_ptr<HotKey> m_markdownEditorHotKey;
    std::unique_ptr<HotKey> m_reloadHotKey;
    std::unique_ptr<HotKey> m_openAppHotKey;
    std::unique_ptr<GlobalEventMonitor> m_eventMonitor;
    std::unique_ptr<QMenu> m_mainMenu;
    // The menu's Quit key from every window of the application.
    std::unique_ptr<ApplicationShortcut> m_quitShortcut;
    std::shared_ptr<ErrorHandler> m_errorHandler;
    std::shared_ptr<SignedInTrovStore> m_store;
    std::shared_ptr<SignedInPresenterInput> m_output;
    std::shared_ptr<TrovDataProvider> m_trovDataProvider;
    std::shared_ptr<TrovExportCoordinating> m_trovExportCoordinator;
    std::shared_ptr<PDFExportCancelling> m_pdfExportCoordinator;
    Collaborators m_hooks;
    ImageFileStorage m_imageFileProvider;
    bool m_areHotKeysEnabled = true;
    // The no-tray window was hidden for the capture under way.
    bool m_windowBackAfterCapture = false;
    bool m_hotKeyRetryPending = false;
    // The quit's question about unwritten changes is open.
    bool m_isAskingBeforeQuit = false;
    int m_hotKeyRetries = 0;
    QString m_shortcutBeingRecorded; // the row's enable key; empty: none
    SignOutState m_signOutState = SignOutState::none;
    struct HeldFailure {
        QString title;
        QString message;
    };
    QList<HeldFailure> m_heldExportFailures;
    bool m_heldExportFailureDue = false;
    // A forced sign-out: the account whose unsynced changes are kept, and
    // the failure shown for it.
    QString m_forcedAccount;
    // The account whose sign-out is clearing the store now (noted in the
    // defaults until the store is emptied).
    QString m_signingOutAccount;
    // The user's sign-out whose question named the loss of unsent items:
    // the account, from the answer on.
    std::optional<QString> m_confirmedLossAccount;
    // Why the copy kept aside of what the person chose to lose could not
    // be removed (said once the store is cleared).
    std::optional<QString> m_keptCopyNotRemoved;
    // The store still holds what an unfinished sign-out left: the flow waits.
    bool m_isClearingOtherAccount = false;
    bool m_startsOnceCleared = false;
    std::optional<HeldFailure> m_forcedFailure;
    NotificationCenter::Token m_newTrovsObservation;
};

} // namespace vtt

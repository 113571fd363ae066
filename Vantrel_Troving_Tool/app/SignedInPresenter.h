#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QVector>
#include <memory>
#include <optional>

#include "app/SignedInPresenting.h"
#include "contracts/SignedInWindows.h"
#include "foundation/DrawBackground.h"
#include "foundation/Stroke.h"
#include "platform/Popover.h"

namespace vtt {

class CanvasViewController;
class DetachedCanvasWindow;
class StatusItem;
class UsageLimitNoticeActions;
class Timer;
class ViewController;
class WindowController;

// The status item button's place on the screen (where the popover hangs
// from), also when the tray does not say.
QRect statusItemButtonScreenFrame(const StatusItem &statusItem);

// The window side of the signed-in state: the one popover under the status
// item, which shows the navigation view, the result container, the canvas or
// a failure, and the separate preferences, about and feedback windows. The
// views come from the storyboard scenes of their subsystems; where a scene is
// not registered, the popover shows that the part is not available yet.
// Main thread only.
class SignedInPresenter final : public QObject, public SignedInPresenterInput {
    Q_OBJECT
public:
    static constexpr double kFailureCloseDelay = 5.0;

    explicit SignedInPresenter(StatusItem &statusItem, QObject *parent = nullptr);
    ~SignedInPresenter() override;

    void setContainerViewDelegate(std::weak_ptr<ContainerViewNavigationActionDelegate> delegate) override
    {
        m_containerViewDelegate = std::move(delegate);
    }
    void setResultViewDelegate(std::weak_ptr<TrovResultViewActionDelegate> delegate) override
    {
        m_resultViewDelegate = std::move(delegate);
    }
    void setPresenterDelegate(std::weak_ptr<SignedInPresenterDelegate> delegate) override
    {
        m_presenterDelegate = std::move(delegate);
    }

    const PresenterState &state() const override { return m_state; }
    bool isPopoverShown() const override { return m_popover.isShown(); }
    bool showsPopoverAsWindow() const override;
    bool isDetachedState() const override { return m_isDetachedState; }
    bool hasDetachedCanvasWindow() const override { return m_detachedCanvasWindow != nullptr; }

    void makeSignedInWindows();
    void showNavigation(const TrovNavigationState &state) override;
    void showResult(const std::optional<Trov> &trov, const std::optional<HistoryPosition> &historyPosition,
                    const TrovTimeline &timeline, bool reload) override;
    ResultContainerInput *resultContainer() const override;
    void showCanvasInPopover() override;
    void closePopover() override;
    void showPopoverForCurrentState() override;
    void hidePopoverAndAnchor() override;
    void showPopover(const TrovNavigationState &state, bool force) override;
    void closeResultWindow() override;
    void showPreferences(int tabIndex) override;
    void showAbout() override;
    void showFeedback() override;
    void showFailure(const QString &title, const QString &message, const std::optional<QString> &informativeText,
                     bool copiedImage) override;
    void closeAuxiliaryWindows() override;
    void restartEventMonitorForState(SignedInPresenterDelegate &delegate) override;
    void showCanvas() override;

    void rememberPopoverFrame() override;
    void presentPopover() override;
    void moveToOriginTopLeft() override;
    void setNormalWindowLevel();
    void setTopMostWindowLevel() override;
    void setStateDependentWindowLevel() override;
    bool isFullscreenSpaceActive() const override;
    bool isFullscreenBackdropOnScreen() const override;
    void closeDetachedCanvasWindow() override;
    bool showCanvasError(const QString &message) override;
    void popOutCanvas() override;

    // What moves with the canvas into its own window.
    struct CanvasStash {
        QVector<std::shared_ptr<Stroke>> allStrokes;
        DrawBackground::Style bgStyle = DrawBackground::Style::dots;
        QSizeF size;
    };
    // The stored frame of the detached canvas when it is usable on one of
    // today's screens.
    static std::optional<QRect> savedDetachedCanvasFrame();
    // Makes a new canvas with the stashed strokes and style the window's
    // content and empties the stash; nothing without a stash.
    void installDetachedCanvas(DetachedCanvasWindow &window);
    // The popover dragged off: whether it may leave (only the canvas), the
    // window that takes its place, and that window set up with the canvas.
    bool popoverShouldDetach();
    DetachedCanvasWindow *detachableWindowForPopover();
    void finishCanvasDetach(DetachedCanvasWindow &window);
    // The popover left the status item (at the end of the canvas's drag-off):
    // from now on it shows detached where it was, with the attach buttons,
    // until one of them is pressed.
    void popoverDidDetach();
    // Shows the popover detached from an anchor under `rect` (the remembered
    // frame) with its top-left corner at the remembered place.
    void detachPopover(const QRect &rect);

    // The parts, for tests.
    Popover &popover() { return m_popover; }
    ViewController *navigationView() const;
    ViewController *resultView() const;
    ViewController *failureView() const;
    // The usage-limit notice on show while the navigation bar is missing.
    ViewController *usageLimitNotice() const { return m_notice.get(); }
    // The about window while the presenter holds it.
    WindowController *aboutWindowController() const { return m_aboutController.get(); }
    // The processing window, made with its content loaded; nothing shows it.
    WindowController *processingWindowController() const { return m_processingWindowController.get(); }
    QPoint originTopLeft() const { return m_originTopLeft; }
    QRect originPopoverFrame() const { return m_originPopoverFrame; }
    bool isCloseTimerRunning() const;
    DetachedCanvasWindow *detachedCanvasWindow() const { return m_detachedCanvasWindow; }
    CanvasViewController *detachedCanvas() const;
    const std::optional<CanvasStash> &pendingDetachCanvasStash() const { return m_pendingDetachCanvasStash; }
    // The drawing of a canvas window the user closed, kept for the popover's
    // next canvas.
    const std::optional<CanvasStash> &returnedCanvasStash() const { return m_returnedCanvasStash; }

private:
    // A scene's controller and the view controller that goes into the popover.
    struct Content {
        std::unique_ptr<QObject> owner;
        ViewController *view = nullptr;
    };
    static Content instantiate(const QString &storyboard, const QString &identifier, const QString &unavailableName);
    // The window of a scene, or none when the scene is not registered.
    static std::unique_ptr<WindowController> instantiateWindow(const QString &storyboard, const QString &identifier);

    void setContent(ViewController *view);
    void handleNavigationViewAction(const NavigationAction &action);
    void handleResultViewAction(const TrovResultAction &action);
    void forwardNavigationAction(const NavigationAction &action);
    // Shows the popover detached where it was while in the detached state
    // (unless `consultDetached` is false: a failure always hangs from the
    // status item), else at the status item, under the anchor window in a
    // full-screen space; the popover is activated.
    void placePopover(bool consultDetached = true);
    void makeKeyAndRaise();
    void setLevel(int level, const char *label);
    void updateAttachWindowButtons();
    // The canvas the popover holds, if it holds one.
    CanvasViewController *popoverCanvas() const;
    static CanvasStash stashOf(CanvasViewController &canvas);
    void stashCanvas(CanvasViewController &canvas);
    // Gives a new popover canvas the drawing of the window the user closed.
    void restoreReturnedCanvas(CanvasViewController &canvas);
    void releasePopoverCanvas();
    DetachedCanvasWindow *makeDetachedCanvasWindow();
    void detachedCanvasWindowWillClose();
    NavigationActionCompletion forwardingCompletion();

    StatusItem &m_statusItem;
    Popover m_popover;
    std::unique_ptr<AnchorWindow> m_invisibleWindow;
    std::weak_ptr<ContainerViewNavigationActionDelegate> m_containerViewDelegate;
    std::weak_ptr<TrovResultViewActionDelegate> m_resultViewDelegate;
    std::weak_ptr<SignedInPresenterDelegate> m_presenterDelegate;
    PresenterState m_state;
    std::unique_ptr<WindowController> m_processingWindowController;
    Content m_failure;
    Content m_navigation;
    Content m_result;
    Content m_canvas;
    DetachedCanvasWindow *m_detachedCanvasWindow = nullptr;
    DetachedCanvasWindow *m_pendingDetachWindow = nullptr;
    Content m_detachedCanvas;
    std::optional<CanvasStash> m_pendingDetachCanvasStash;
    std::optional<CanvasStash> m_returnedCanvasStash;
    // Set while the presenter itself closes the canvas window, which ends
    // its drawing.
    bool m_isEndingDetachedDrawing = false;
    std::unique_ptr<UsageLimitNoticeActions> m_noticeActions;
    std::unique_ptr<ViewController> m_notice;
    // No operation fills it; it is closed with the other auxiliary windows.
    std::unique_ptr<WindowController> m_tutorialWindowController;
    std::unique_ptr<WindowController> m_prefController;
    std::unique_ptr<WindowController> m_aboutController;
    std::unique_ptr<WindowController> m_feedbackWindowController;
    // The mailing-list window: no route opens it; it is closed at sign-out.
    std::unique_ptr<WindowController> m_subscribeUpdatesWindowController;
    std::shared_ptr<Timer> m_closeTimer;
    bool m_shouldSkipChangeWindowLevel = false;
    bool m_isSettingPopoverContent = false;
    bool m_isDetachedState = false;
    QRect m_originPopoverFrame;
    QPoint m_originTopLeft;
    QRect m_currentScreenFrame;
};

} // namespace vtt

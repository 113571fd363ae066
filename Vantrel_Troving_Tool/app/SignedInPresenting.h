#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "foundation/TrovNavigationState.h"
#include "foundation/TrovResultAction.h"
#include "foundation/TrovTimeline.h"
#include "store/TrovLocalDataSource.h"

namespace vtt {
class ResultContainerInput;
}

class QMenu;

namespace vtt {

class GlobalEventMonitor;

// What the signed-in popover holds.
struct PresenterState {
    enum class Case { navigation, result, canvas };
    Case kind = Case::navigation;
    TrovNavigationState navigation = TrovNavigationState::list(); // navigation only

    static PresenterState navigationState(TrovNavigationState state) { return {Case::navigation, std::move(state)}; }
    static PresenterState result() { return {Case::result, TrovNavigationState::list()}; }
    static PresenterState canvas() { return {Case::canvas, TrovNavigationState::list()}; }
    bool isPdfConversion() const
    {
        return kind == Case::navigation && navigation.kind() == TrovNavigationState::Case::pdfConversion;
    }
    // "navigation(list)", "result", "canvas".
    QString description() const;
};

// The result window's requests as the presenter hands them to the flow.
class TrovResultViewActionDelegate {
public:
    virtual ~TrovResultViewActionDelegate() = default;
    virtual QMenu *mainMenu() const = 0;
    virtual void handleResultAction(const TrovResultAction &action) = 0;
};

// The flow's side that the presenter uses: the global event monitor that
// closes the popover on a click elsewhere, the hook before the popover
// shows, and the focus leaving the application while the popover is up
// (where the monitor cannot see clicks in other programs' windows).
class SignedInPresenterDelegate {
public:
    virtual ~SignedInPresenterDelegate() = default;
    virtual GlobalEventMonitor *eventMonitor() = 0;
    virtual void presenterWillShowPopover() = 0;
    virtual void presenterPopoverLostFocus() {}
    // Escape in the popover under the status item (Popover::cancelRequested).
    virtual void presenterPopoverCancelled() {}
};

// The signed-in flow's windows: the one popover under the status item (the
// navigation view, the result container, the canvas or a failure) and the
// separate windows (preferences, about, feedback, the detached canvas).
// Main thread only.
class SignedInPresenterInput {
public:
    virtual ~SignedInPresenterInput() = default;

    // The three partners, held weakly; set by the flow right after it made
    // the presenter.
    virtual void setContainerViewDelegate(std::weak_ptr<ContainerViewNavigationActionDelegate> delegate) = 0;
    virtual void setResultViewDelegate(std::weak_ptr<TrovResultViewActionDelegate> delegate) = 0;
    virtual void setPresenterDelegate(std::weak_ptr<SignedInPresenterDelegate> delegate) = 0;

    virtual const PresenterState &state() const = 0;
    virtual bool isPopoverShown() const = 0;
    // The popover is the application's ordinary window (no status area).
    virtual bool showsPopoverAsWindow() const { return false; }
    virtual bool isDetachedState() const = 0;
    virtual bool hasDetachedCanvasWindow() const = 0;

    virtual void showNavigation(const TrovNavigationState &state) = 0;
    virtual void showResult(const std::optional<Trov> &trov, const std::optional<HistoryPosition> &historyPosition,
                            const TrovTimeline &timeline, bool reload) = 0;
    // The result container of the result window (none until that window
    // exists); the flow hands it the rendered image and the data formats.
    virtual ResultContainerInput *resultContainer() const { return nullptr; }
    virtual void showCanvasInPopover() = 0;
    virtual void closePopover() = 0;
    virtual void showPopoverForCurrentState() = 0;
    virtual void hidePopoverAndAnchor() = 0;
    virtual void showPopover(const TrovNavigationState &state, bool force) = 0;
    virtual void closeResultWindow() = 0;
    virtual void showPreferences(int tabIndex) = 0;
    virtual void showAbout() = 0;
    virtual void showFeedback() = 0;
    virtual void showFailure(const QString &title, const QString &message,
                             const std::optional<QString> &informativeText, bool copiedImage) = 0;
    virtual void closeAuxiliaryWindows() = 0;
    virtual void restartEventMonitorForState(SignedInPresenterDelegate &delegate) = 0;
    virtual void showCanvas() = 0;

    // Placement and window levels.
    virtual void rememberPopoverFrame() = 0;
    // Presents the popover for a result: under the status item, under the
    // anchor window in a full-screen space, or detached where it was.
    virtual void presentPopover() = 0;
    // Back at the remembered place after a presentation while detached.
    virtual void moveToOriginTopLeft() = 0;
    virtual void setTopMostWindowLevel() = 0;
    virtual void setStateDependentWindowLevel() = 0;
    // Whether the active window is full screen, as the flow's monitor rules
    // count it (never for a detached popover kept on top).
    virtual bool isFullscreenSpaceActive() const = 0;
    virtual bool isFullscreenBackdropOnScreen() const = 0;
    virtual void closeDetachedCanvasWindow() = 0;
    // Moves the popover's canvas with its strokes and background into a
    // window of its own; the popover goes back to the list.
    virtual void popOutCanvas() = 0;
    // Puts a failure of a drawing into the canvas on screen (the detached
    // canvas window first, else the popover's); false when no canvas shows.
    virtual bool showCanvasError(const QString &message) = 0;
};

} // namespace vtt

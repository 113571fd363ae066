// SignedInPresenter: showing and closing the popover and the other windows,
// their places and window levels.
#include "app/SignedInPresenter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "app/DetachedCanvasWindow.h"
#include "app/GlobalEventMonitor.h"
#include "app/NotAvailableNotice.h"
#include "app/SignedInPresenterShared.h"
#include "capture/CanvasViewController.h"
#include "contracts/PreferencesWindowing.h"
#include "foundation/ApplicationController.h"
#include "platform/DesktopWindows.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/WindowController.h"

namespace vtt {

using namespace signedinpresenter;

namespace {

// Runs `closed` on the main queue once the user has closed the controller's
// window (its close button); the window is not deleted from inside its own
// close event.
class UserCloseWatcher final : public QObject {
public:
    // The watcher is a child of the window it watches, so it is deleted with it and needs no other
    // owner.
    UserCloseWatcher(QWidget &window, std::function<void()> closed) : QObject(&window), m_closed(std::move(closed))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // close() called from code sends the same event as the close button. The callback
        // therefore has to cope with a controller that was already dropped, as the pointer
        // comparison in showAbout() does.
        if (event->type() == QEvent::Close && watched == parent())
            MainQueue::async(m_closed);
        // False passes the event on, so the window still handles its own closing.
        return false;
    }

private:
    std::function<void()> m_closed;
};

// A controller without a window gets no watcher, and `closed` is then never run.
void onUserClose(WindowController &controller, std::function<void()> closed)
{
    if (QWidget *window = controller.window())
        new UserCloseWatcher(*window, std::move(closed));
}

} // namespace

// --- showing and closing ------------------------------------------------------------------

void SignedInPresenter::closePopover()
{
    // Makes the call harmless for a hidden popover, so callers need no check; a monitor that is
    // running then stays as it is.
    if (!m_popover.isShown())
        return;
    // The user may have moved the detached window, so its place is read while it is still open.
    // Under the status item there is no place to keep.
    if (m_isDetachedState)
        rememberPopoverFrame();
    m_popover.close();
    if (const auto delegate = m_presenterDelegate.lock()) {
        if (GlobalEventMonitor *monitor = delegate->eventMonitor())
            monitor->stop();
    }
}

// Shows the popover as a free window. `rect` is the anchor rectangle that rememberPopoverFrame()
// derived from the last frame. A popover already detached is left where it stands.
void SignedInPresenter::detachPopover(const QRect &rect)
{
    if (m_popover.isShown()) {
        if (m_popover.isDetached())
            return;
        // Hanging from the status item (a failure was shown there): it
        // leaves for its remembered place.
        m_popover.close();
    }
    // Assigning destroys the anchor of an earlier presentation, so there is one at a time.
    m_invisibleWindow = std::make_unique<AnchorWindow>(rect);
    m_invisibleWindow->orderFront();
    // Detached before it shows, so its window appears once, with its frame.
    m_popover.detach();
    m_popover.show(m_invisibleWindow->frame(), Popover::Edge::below);
    m_popover.activate();
    // show() places the window relative to the anchor; this puts it back at the exact remembered
    // corner.
    moveToOriginTopLeft();
}

// Tries three places in order: detached at the remembered spot, under an invisible anchor over a
// full-screen window, or at the status item. showFailure() passes false to skip the first, so a
// failure appears at the status item even in the detached state.
void SignedInPresenter::placePopover(bool consultDetached)
{
    if (consultDetached && m_isDetachedState) {
        detachPopover(m_originPopoverFrame);
        return;
    }
    // In a full-screen window's way the popover hangs from an invisible
    // anchor under the status item, which the window manager keeps above.
    if (StatusItem::isTrayAvailable() && isFullscreenBackdropOnScreen()) {
        // A popover already on screen keeps its anchor and place and is merely activated.
        if (!m_popover.isShown()) {
            m_invisibleWindow = std::make_unique<AnchorWindow>(statusItemButtonScreenFrame(m_statusItem));
            m_invisibleWindow->orderFront();
            m_popover.setPresentation(Popover::Presentation::attached);
            m_popover.show(m_invisibleWindow->frame(), Popover::Edge::below);
        }
        m_popover.activate();
        return;
    }
    m_statusItem.showPopover(m_popover);
}

void SignedInPresenter::makeKeyAndRaise()
{
    m_popover.activate();
}

void SignedInPresenter::presentPopover()
{
    placePopover();
    // Needed besides placePopover(), since detachPopover() returns without moving a popover that
    // is already detached.
    if (m_isDetachedState)
        moveToOriginTopLeft();
    makeKeyAndRaise();
}

void SignedInPresenter::showPopoverForCurrentState()
{
    // Stopped before the test below, so that the pending timer of a failure cannot close the
    // popover the user has just asked for.
    if (m_closeTimer)
        m_closeTimer->invalidate();
    if (m_popover.isShown())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenFrame = screen ? screen->geometry() : QRect();
    // Compared with the screen seen at the previous opening. If the primary screen went from
    // 1920x1080 to 2560x1440 in between, the result is shown with reload set to true.
    const bool screenChanged = screenFrame != m_currentScreenFrame;
    m_currentScreenFrame = screenFrame;
    setTopMostWindowLevel();
    // The content goes in before placePopover(), so the popover opens already filled for its
    // state.
    switch (m_state.kind) {
    case PresenterState::Case::navigation: showNavigation(m_state.navigation); break;
    case PresenterState::Case::result: showResult(std::nullopt, std::nullopt, TrovTimeline(), screenChanged); break;
    case PresenterState::Case::canvas: showCanvasInPopover(); break;
    }
    placePopover();
    makeKeyAndRaise();
    if (const auto delegate = m_presenterDelegate.lock())
        restartEventMonitorForState(*delegate);
}

// closePopover() alone leaves the anchor window standing; here it goes too, after the popover that
// hangs from it.
void SignedInPresenter::hidePopoverAndAnchor()
{
    closePopover();
    if (m_invisibleWindow) {
        m_invisibleWindow->close();
        m_invisibleWindow.reset();
    }
}

void SignedInPresenter::showPopover(const TrovNavigationState &navigationState, bool force)
{
    rememberPopoverFrame();
    showNavigation(navigationState);
    // The navigation content is set either way. Without `force`, a hidden popover opens only if
    // the application is active, so a background change does not bring it up.
    if (!m_popover.isShown() && (force || QGuiApplication::applicationState() == Qt::ApplicationActive)) {
        placePopover();
        makeKeyAndRaise();
    }
    if (m_isDetachedState)
        moveToOriginTopLeft();
}

void SignedInPresenter::closeResultWindow()
{
    // Otherwise a failure's timer could fire later and close whatever the popover holds by then.
    if (m_closeTimer)
        m_closeTimer->invalidate();
    // The processing window stays with the presenter; closing only hides it.
    if (QWidget *processing = m_processingWindowController ? m_processingWindowController->window() : nullptr)
        processing->hide();
    closePopover();
}

void SignedInPresenter::showPreferences(int tabIndex)
{
    closePopover();
    if (m_prefController) {
        // An open window comes forward on the tab it has; `tabIndex` counts just for a newly
        // loaded one.
        m_prefController->showWindow();
        return;
    }
    m_prefController = instantiateWindow(QStringLiteral("Preferences"), QStringLiteral("PrefsWindowController"));
    if (!m_prefController) {
        showNotAvailableYet(presenterText("menu.statusbar.preferences.title"));
        return;
    }
    if (auto *window = dynamic_cast<PreferencesWindowing *>(m_prefController.get())) {
        window->selectTab(tabIndex);
        // A closed window is dropped: the next request opens a fresh one on its tab.
        QPointer<SignedInPresenter> self(this);
        // `closed` is a raw pointer used for comparison only. It keeps the handler of an old
        // window from dropping a newer controller, and the QPointer turns null if the presenter is
        // gone first.
        window->setWindowDidCloseHandler([self, closed = m_prefController.get()] {
            if (self && self->m_prefController.get() == closed)
                self->m_prefController.reset();
        });
    }
    m_prefController->showWindow();
}

void SignedInPresenter::showAbout()
{
    closePopover();
    if (!m_aboutController) {
        m_aboutController = instantiateWindow(QStringLiteral("Supplementary"), QStringLiteral("AboutWindowController"));
        if (!m_aboutController) {
            showNotAvailableYet(presenterText("menu.statusbar.about.title"));
            return;
        }
        // A closed about window is dropped, so the next request loads a new one.
        QPointer<SignedInPresenter> self(this);
        WindowController *about = m_aboutController.get();
        // The callback runs later from the main queue, when the presenter may be gone or the
        // member may hold something else; both are checked before the reset.
        onUserClose(*about, [self, about] {
            if (self && self->m_aboutController.get() == about)
                self->m_aboutController.reset();
        });
    }
    m_aboutController->showWindow();
}

void SignedInPresenter::showFeedback()
{
    closePopover();
    // Unlike preferences and about, feedback is not reused: each request closes the old window and
    // loads a new one. If loading fails, the member ends up null.
    if (m_feedbackWindowController)
        m_feedbackWindowController->close();
    m_feedbackWindowController =
        instantiateWindow(QStringLiteral("Supplementary"), QStringLiteral("FeedbackWindowController"));
    if (!m_feedbackWindowController) {
        showNotAvailableYet(presenterText("menu.statusbar.support.title"));
        return;
    }
    if (auto *feedback = dynamic_cast<FeedbackViewInput *>(m_feedbackWindowController->contentViewController())) {
        QPointer<SignedInPresenter> self(this);
        feedback->setActionCompletion([self](const NavigationAction &action) {
            if (self)
                self->forwardNavigationAction(action);
        });
    }
    m_feedbackWindowController->showWindow();
}

void SignedInPresenter::showFailure(const QString &title, const QString &message,
                                    const std::optional<QString> &informativeText, bool copiedImage)
{
    // The text is set before the size is measured below, so the size hint can take it into
    // account. Without an image copied, the last argument is an empty string.
    if (auto *failure = dynamic_cast<FailureViewInput *>(m_failure.view))
        failure->setFailure(title, message, informativeText,
                            copiedImage ? presenterText("failure.labels.copiedImage") : QString());
    m_popover.setContentViewController(m_failure.view);
    // The hint is raised to the minimum, then cut to the maximum: a hint of 300x80 with a minimum
    // of 320x100 and a maximum of 400x400 gives 320x100.
    m_popover.setContentSize(contentSize(*m_failure.view->view()));
    placePopover(false);
    // A second failure during the first one's delay gets its own full time on screen.
    if (m_closeTimer)
        m_closeTimer->invalidate();
    QPointer<SignedInPresenter> self(this);
    m_closeTimer = Timer::scheduled(kFailureCloseDelay, false, [self](Timer &) {
        if (!self)
            return;
        // This closes the popover first, which showPopoverForCurrentState() below relies on: it
        // returns early for one that is still shown.
        self->closeResultWindow();
        // The application's only window gives the failure's place back to
        // what it showed before, rather than going away.
        if (self->showsPopoverAsWindow())
            self->showPopoverForCurrentState();
    });
}

void SignedInPresenter::closeAuxiliaryWindows()
{
    // Its frame is stored before the flow clears the account's defaults.
    closeDetachedCanvasWindow();
    for (auto *window : {&m_tutorialWindowController, &m_prefController, &m_aboutController,
                         &m_feedbackWindowController}) {
        if (*window)
            (*window)->close();
        // Reset right after closing, so a close callback that arrives later finds the member empty
        // and does nothing.
        window->reset();
    }
    if (m_subscribeUpdatesWindowController)
        m_subscribeUpdatesWindowController->close();
    m_subscribeUpdatesWindowController.reset();
}

// Starts the monitor where the state calls for it and never stops it; closePopover() and
// popoverDidDetach() do that.
void SignedInPresenter::restartEventMonitorForState(SignedInPresenterDelegate &delegate)
{
    GlobalEventMonitor *monitor = delegate.eventMonitor();
    if (!monitor)
        return;
    switch (m_state.kind) {
    case PresenterState::Case::navigation:
        if (m_state.isPdfConversion()) {
            // A PDF conversion is to stay open while the user clicks in other windows, so the
            // monitor runs only in a full-screen space.
            if (isFullscreenSpaceActive())
                monitor->start();
            return;
        }
        // Other navigation states follow the result's rule: the monitor starts unless the popover
        // is detached and kept on top.
        [[fallthrough]];
    case PresenterState::Case::result:
        if (!(m_isDetachedState && ApplicationController::alwaysOnTopInDetachedState()))
            monitor->start();
        return;
    // The canvas does not start the monitor, so a click elsewhere does not cost the user the
    // drawing in progress.
    case PresenterState::Case::canvas:
        return;
    }
}

void SignedInPresenter::showCanvas()
{
    // A canvas in its own window takes precedence: it is brought forward and the popover closed,
    // so a second canvas is not opened beside it.
    if (m_detachedCanvasWindow) {
        closePopover();
        // show() alone would leave a minimized window minimized.
        if (m_detachedCanvasWindow->isMinimized())
            m_detachedCanvasWindow->showNormal();
        m_detachedCanvasWindow->show();
        m_detachedCanvasWindow->raise();
        m_detachedCanvasWindow->activateWindow();
        DesktopWindows::requestActivation(m_detachedCanvasWindow);
        return;
    }
    // Taken before the canvas replaces the content, so moveToOriginTopLeft() below can return a
    // detached popover to the same corner.
    rememberPopoverFrame();
    showCanvasInPopover();
    placePopover();
    if (m_isDetachedState)
        moveToOriginTopLeft();
}

bool SignedInPresenter::showCanvasError(const QString &message)
{
    CanvasViewInput *canvas = detachedCanvas();
    // The popover counts only while its content is the canvas, not a failure or a list. If both
    // pointers are null, the cast gives null and the method returns false.
    if (!canvas && m_popover.isShown() && m_popover.contentViewController() == m_canvas.view)
        canvas = dynamic_cast<CanvasViewInput *>(m_canvas.view);
    if (!canvas)
        return false;
    canvas->showError(message);
    return true;
}

// --- placement and window levels ------------------------------------------------------

void SignedInPresenter::rememberPopoverFrame()
{
    // While detached, only the detached window's place counts: a failure
    // shown under the status item meanwhile does not move it.
    if (m_isDetachedState && !m_popover.isDetached())
        return;
    const QWidget *window = m_popover.window();
    const QRect frame = window ? window->frameGeometry() : QRect();
    // The screen's y axis points down here: the popover's top edge is its
    // frame's top, and the anchor lies 2 points above it.
    m_originTopLeft = frame.topLeft();
    // The anchor is 20 wide and 1 high, centred over the popover. A frame at (100, 50) that is 300
    // wide has its centre at x 249, so the anchor starts at x 239 and y 47: rows 48 and 49 are the
    // gap, and the extra 1 is the anchor's own height.
    m_originPopoverFrame = QRect(frame.center().x() - 10, frame.top() - 2 - 1, 20, 1);
}

void SignedInPresenter::moveToOriginTopLeft()
{
    m_popover.moveTopLeft(m_originTopLeft);
}

bool SignedInPresenter::isFullscreenBackdropOnScreen() const
{
    return DesktopWindows::isActiveWindowFullScreen();
}

bool SignedInPresenter::isFullscreenSpaceActive() const
{
    const bool fullScreen = isFullscreenBackdropOnScreen();
    if (!fullScreen)
        return false;
    // A detached popover kept on top counts as not being in a full-screen space, even when the
    // active window is full screen.
    if (m_isDetachedState)
        return !ApplicationController::alwaysOnTopInDetachedState();
    return true;
}

void SignedInPresenter::setLevel(int level, const char *label)
{
    logLifecycle(QString::fromLatin1(label) + QString::number(level) + QStringLiteral(" --- state: ")
                 + m_state.description());
    m_popover.setLevel(level);
}

void SignedInPresenter::setNormalWindowLevel()
{
    // While the canvas has its own window, the popover's level stays as it is; the two methods
    // below keep the same rule. This one does not consult m_shouldSkipChangeWindowLevel, so
    // lowering works while raising is held back.
    if (m_detachedCanvasWindow)
        return;
    setLevel(Popover::normalWindowLevel, "set Normal WindowLevel : ");
}

void SignedInPresenter::setTopMostWindowLevel()
{
    if (m_detachedCanvasWindow || m_shouldSkipChangeWindowLevel)
        return;
    setLevel(Popover::statusWindowLevel, "set TopMost WindowLevel : ");
}

void SignedInPresenter::setStateDependentWindowLevel()
{
    if (m_detachedCanvasWindow || m_shouldSkipChangeWindowLevel)
        return;
    // During a PDF conversion the popover sits at the normal level, where other windows can cover
    // it; in any other state it goes to the status level.
    setLevel(m_state.isPdfConversion() ? Popover::normalWindowLevel : Popover::statusWindowLevel,
             "set StateDependent WindowLevel : ");
}

} // namespace vtt

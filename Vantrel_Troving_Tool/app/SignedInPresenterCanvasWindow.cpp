// SignedInPresenter: the canvas in its own window, and its way between the
// popover and that window.
#include "app/SignedInPresenter.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/DetachedCanvasWindow.h"
#include "app/GlobalEventMonitor.h"
#include "app/SignedInPresenterShared.h"
#include "capture/CanvasViewController.h"
#include "capture/StrokeCGView.h"
#include "foundation/ApplicationController.h"
#include "platform/DesktopWindows.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"

namespace vtt {

using namespace signedinpresenter;

// --- the detached canvas window ---------------------------------------------------------

void SignedInPresenter::releasePopoverCanvas()
{
    // The strokes have moved out: the popover's canvas goes (once the event
    // that moved them has returned) and the next one starts empty.
    m_popover.setContentViewController(nullptr);
    // The bare view pointer is cleared together with the owner, so nobody reaches the old canvas
    // through it while deletion is pending. release() takes the object out of its owner, which
    // would otherwise delete it on the spot, and deleteLater() leaves that to the event loop.
    m_canvas.view = nullptr;
    if (m_canvas.owner)
        m_canvas.owner.release()->deleteLater();
}

// Reads strokes, size and background out of a canvas and leaves the canvas as it is. It serves
// both directions: stashCanvas() on the way out of the popover, detachedCanvasWindowWillClose() on
// the way back.
SignedInPresenter::CanvasStash SignedInPresenter::stashOf(CanvasViewController &canvas)
{
    // Called for its effect alone, before cgView is read. Where cgView is still null, the stash
    // carries just the background style, with strokes and size left at their defaults.
    canvas.view();
    CanvasStash stash;
    if (canvas.cgView) {
        if (const auto collection = canvas.cgView->strokeCollection())
            stash.allStrokes = collection->strokes;
        stash.size = QSizeF(canvas.cgView->size());
    }
    stash.bgStyle = canvas.backgroundStyle;
    return stash;
}

void SignedInPresenter::stashCanvas(CanvasViewController &canvas)
{
    m_pendingDetachCanvasStash = stashOf(canvas);
}

// Makes a window with no canvas in it yet. The handlers compare the window with the two member
// pointers when a signal arrives, so the same connections serve it first as pending and later as
// the live canvas window. In neither role its signals are ignored.
DetachedCanvasWindow *SignedInPresenter::makeDetachedCanvasWindow()
{
    auto *window = new DetachedCanvasWindow;
    connect(window, &DetachedCanvasWindow::willClose, this, [this, window] {
        if (window == m_detachedCanvasWindow) {
            detachedCanvasWindowWillClose();
        } else if (window == m_pendingDetachWindow) {
            // Closed before a canvas moved in, so there is no drawing or frame to keep. The window
            // is still emitting its signal here, hence the deferred deletion.
            m_pendingDetachWindow = nullptr;
            window->deleteLater();
        }
    });
    connect(window, &DetachedCanvasWindow::didResize, this, [this, window] {
        if (window == m_detachedCanvasWindow)
            NotificationCenter::defaultCenter().post(CanvasViewController::windowDidResizeNotification);
    });
    connect(window, &DetachedCanvasWindow::didChangeScreen, this, [this, window] {
        if (window == m_detachedCanvasWindow)
            NotificationCenter::defaultCenter().post(CanvasViewController::windowDidChangeScreenNotification);
    });
    // The native window exists from here on, so the canvas can ask for its
    // screen while it is set up.
    window->winId();
    return window;
}

// Fills the window from the pending stash, so stashCanvas() has to run first. The stash is used up
// by one call; with none waiting, the window keeps the content it has.
void SignedInPresenter::installDetachedCanvas(DetachedCanvasWindow &window)
{
    if (!m_pendingDetachCanvasStash)
        return;
    const CanvasStash stash = std::move(*m_pendingDetachCanvasStash);
    m_pendingDetachCanvasStash.reset();
    Storyboard *board = Storyboard::named(QStringLiteral("Canvas"));
    // `object` owns the new canvas and `canvas` merely borrows it. On the early return below, the
    // unique_ptr destroys an object of the wrong type.
    std::unique_ptr<QObject> object = board ? board->instantiate(QStringLiteral("CanvasViewController")) : nullptr;
    auto *canvas = qobject_cast<CanvasViewController *>(object.get());
    if (!canvas)
        return;
    canvas->setActionCompletion(forwardingCompletion());
    if (m_detachedCanvas.owner)
        m_detachedCanvas.owner.release()->deleteLater();
    m_detachedCanvas.view = canvas;
    m_detachedCanvas.owner = std::move(object);
    window.setContentView(canvas->view());
    // The background and strokes follow the view() call above, since cgView is read after it;
    // restoreReturnedCanvas() keeps the same order.
    canvas->backgroundStyle = stash.bgStyle;
    canvas->applyBackgroundStyle();
    if (canvas->cgView)
        canvas->cgView->restoreStrokes(stash.allStrokes);
    canvas->enterDetachedMode();
}

// Judges the stored frame against the screens connected now, not those present when it was stored.
// An empty result makes popOutCanvas() work out a place itself.
std::optional<QRect> SignedInPresenter::savedDetachedCanvasFrame()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return DetachedCanvasWindow::usableFrame(ApplicationController::detachedCanvasFrame(), areas);
}

void SignedInPresenter::popOutCanvas()
{
    CanvasViewController *canvas = popoverCanvas();
    if (m_state.kind != PresenterState::Case::canvas || !m_popover.isShown() || m_detachedCanvasWindow || !canvas)
        return;
    // The popover's corner is read while the popover is still up. It is used further down if no
    // saved frame is usable.
    const QWidget *holder = canvas->view()->window();
    const QPoint topLeft = holder ? holder->frameGeometry().topLeft() : QPoint(0, 0);
    // The order matters: the strokes are copied first, because releasePopoverCanvas() schedules
    // the canvas for deletion and `canvas` must not be used after it.
    stashCanvas(*canvas);
    closePopover();
    releasePopoverCanvas();

    DetachedCanvasWindow *window = makeDetachedCanvasWindow();
    // Set before the canvas is installed and the frame applied, so that resize and screen signals
    // from those steps already count as the live window's and are posted.
    m_detachedCanvasWindow = window;
    installDetachedCanvas(*window);
    QRect frame;
    if (const std::optional<QRect> saved = savedDetachedCanvasFrame()) {
        frame = *saved;
    } else {
        const QScreen *screen = window->windowHandle() && window->windowHandle()->screen()
                                    ? window->windowHandle()->screen()
                                    : QGuiApplication::primaryScreen();
        frame = DetachedCanvasWindow::initialFrame(
            screen ? screen->availableGeometry() : QRect(),
            QSize(DetachedCanvasWindow::contentWidth, DetachedCanvasWindow::contentHeight), topLeft);
    }
    window->setGeometry(frame);
    m_state = PresenterState::navigationState(TrovNavigationState::list());
    window->show();
    window->raise();
    window->activateWindow();
    DesktopWindows::requestActivation(window);
}

bool SignedInPresenter::popoverShouldDetach()
{
    // A pending window that never became visible is left from an earlier attempt. Were it kept,
    // detachableWindowForPopover() would hand it out again with its old stash instead of the
    // present strokes.
    if (m_pendingDetachWindow && !m_pendingDetachWindow->isVisible()) {
        m_pendingDetachWindow->deleteLater();
        m_pendingDetachWindow = nullptr;
        m_pendingDetachCanvasStash.reset();
    }
    const bool detaches = m_state.kind == PresenterState::Case::canvas;
    logLifecycle(QStringLiteral("popoverShouldDetach: ") + (detaches ? QStringLiteral("true") : QStringLiteral("false")));
    return detaches;
}

DetachedCanvasWindow *SignedInPresenter::detachableWindowForPopover()
{
    CanvasViewController *canvas = popoverCanvas();
    if (m_state.kind != PresenterState::Case::canvas || !canvas)
        return nullptr;
    // A repeated request gets the same window and takes no second stash; finishCanvasDetach()
    // later installs the strokes copied on the first one.
    if (m_pendingDetachWindow)
        return m_pendingDetachWindow;
    stashCanvas(*canvas);
    DetachedCanvasWindow *window = makeDetachedCanvasWindow();
    // White until the canvas moves in.
    auto *placeholder = new QWidget;
    // A plain child widget paints its palette's Window colour only with this switched on.
    placeholder->setAutoFillBackground(true);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::Window, Qt::white);
    placeholder->setPalette(palette);
    window->setContentView(placeholder);
    m_pendingDetachWindow = window;
    return window;
}

void SignedInPresenter::popoverDidDetach()
{
    logLifecycle(QStringLiteral("popoverDidDetach"));
    // Runs before the flag is set: with m_isDetachedState true, rememberPopoverFrame() returns
    // early unless the popover already reports itself detached.
    rememberPopoverFrame();
    m_isDetachedState = true;
    updateAttachWindowButtons();
    if (const auto delegate = m_presenterDelegate.lock()) {
        // A popover kept on top is meant to stay when the user clicks elsewhere, so the monitor
        // stops. restartEventMonitorForState() tests the same pair of conditions before it starts
        // the monitor again.
        if (ApplicationController::alwaysOnTopInDetachedState()) {
            if (GlobalEventMonitor *monitor = delegate->eventMonitor())
                monitor->stop();
        }
    }
}

void SignedInPresenter::finishCanvasDetach(DetachedCanvasWindow &window)
{
    if (m_pendingDetachWindow != &window || m_detachedCanvasWindow)
        return;
    // Fetched before installDetachedCanvas() replaces it. If no canvas could be installed, the
    // window still shows the placeholder, and the comparison below keeps it from being deleted.
    QWidget *placeholder = window.contentView();
    // The window changes from pending to live before its canvas arrives, so a close from here on
    // takes the path that saves the frame and the drawing.
    m_detachedCanvasWindow = &window;
    m_pendingDetachWindow = nullptr;
    installDetachedCanvas(window);
    if (placeholder && placeholder != window.contentView())
        placeholder->deleteLater();
    // Kept inside the screen it was dropped on.
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    window.setGeometry(DetachedCanvasWindow::initialFrame(screen ? screen->availableGeometry() : QRect(),
                                                          window.size(), window.geometry().topLeft()));
    m_state = PresenterState::navigationState(TrovNavigationState::list());
    closePopover();
    releasePopoverCanvas();
    window.raise();
    window.activateWindow();
    DesktopWindows::requestActivation(&window);
}

void SignedInPresenter::detachedCanvasWindowWillClose()
{
    DetachedCanvasWindow *window = m_detachedCanvasWindow;
    // Closed by the user, the window gives its drawing back: the popover's
    // next canvas starts with it. Closed by the presenter (the drawing was
    // recognised, or the signed-in state ends), the drawing goes with it.
    if (!m_isEndingDetachedDrawing)
        if (auto *canvas = qobject_cast<CanvasViewController *>(m_detachedCanvas.view))
            m_returnedCanvasStash = stashOf(*canvas);
    UserDefaults &defaults = ApplicationController::userDefaults();
    // geometry() leaves out title bar and borders, the same measure that the setGeometry() calls
    // placing this window take.
    defaults.setString(QString(DefaultsKey::detachedCanvasFrameKey), stringFromRect(QRectF(window->geometry())));
    defaults.synchronize();
    // With the pointer cleared, later signals from this window are ignored and popOutCanvas() may
    // make a new one, even though the old window lives until the event loop deletes it.
    m_detachedCanvasWindow = nullptr;
    m_detachedCanvas.view = nullptr;
    if (m_detachedCanvas.owner)
        m_detachedCanvas.owner.release()->deleteLater();
    window->deleteLater();
}

void SignedInPresenter::closeDetachedCanvasWindow()
{
    // Also drops a drawing that an earlier close by the user left waiting for the popover, whether
    // or not a window is open now.
    m_returnedCanvasStash.reset();
    if (!m_detachedCanvasWindow)
        return;
    // The flag is raised just around close(), during which detachedCanvasWindowWillClose() reads
    // it and skips the stash.
    m_isEndingDetachedDrawing = true;
    m_detachedCanvasWindow->close();
    m_isEndingDetachedDrawing = false;
}

void SignedInPresenter::restoreReturnedCanvas(CanvasViewController &canvas)
{
    if (!m_returnedCanvasStash)
        return;
    // Taken out and reset, so the drawing returns to one canvas and the next one starts empty.
    const CanvasStash stash = std::move(*m_returnedCanvasStash);
    m_returnedCanvasStash.reset();
    canvas.view();
    canvas.backgroundStyle = stash.bgStyle;
    canvas.applyBackgroundStyle();
    if (canvas.cgView)
        canvas.cgView->restoreStrokes(stash.allStrokes);
}

} // namespace vtt

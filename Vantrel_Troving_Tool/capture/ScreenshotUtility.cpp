/*
 * Runs one region capture, from asking for the screen's pixels to handing an image to the
 * recognition delegate. The pixels are frozen first; then either the picture chosen in the
 * desktop's own dialog is delivered directly, or selection windows open over the frozen grabs and
 * report back through the delegate calls. The chosen rectangle is cut from the same grabs, so the
 * result shows what the person saw and not what the screen shows later. Grabs, windows and cancel
 * triggers are shared state of the run and are dropped when it ends. A run that ends without an
 * image clears the delegate's active state; a successful one leaves that to the delegate.
 */
#include "capture/ScreenshotUtility.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "foundation/AppLogger.h"
#include "platform/CrashReporter.h"
#include "platform/DesktopWindows.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"

namespace vtt {
namespace {

const QString regionSceneIdentifier = QStringLiteral("RegionSelectionWindowController");

QString screenRectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void logScreenshot(const QString &message)
{
    AppLogger::log(message, AppLogger::RECOGNITION);
}

// One image of every screen at its place in the union, for the single
// window that covers them all.
QImage unionBackdrop(const QList<CaptureScreen> &screens, const QMap<QString, QImage> &grabs, const QRect &frame)
{
    // Screens of unequal size leave parts of the union uncovered; the fill makes these black
    // instead of undefined memory.
    QImage backdrop(frame.size(), QImage::Format_RGB32);
    backdrop.fill(Qt::black);
    QPainter painter(&backdrop);
    // Places are relative to the union's corner: if the union begins at x = -1920, a screen at x =
    // 0 is painted at 1920. Each grab is scaled to its screen's logical size, so this image serves
    // for display only; captureRegion cuts from the single grabs.
    for (const CaptureScreen &screen : screens) {
        const QImage grab = grabs.value(screen.name);
        if (!grab.isNull())
            painter.drawImage(QRectF(screen.frame.translated(-frame.topLeft())), grab);
    }
    return backdrop;
}

} // namespace

ScreenshotUtility::ScreenshotUtility(QObject *parent) : QObject(parent) {}

ScreenshotUtility::~ScreenshotUtility()
{
    // The triggers go first, so that none fires during the teardown. The controllers are deleted
    // at once and not later, because their content holds a plain pointer to this object as its
    // delegate.
    removeCancelTriggers();
    for (WindowController *controller : std::as_const(controllers)) {
        controller->close();
        delete controller;
    }
}

void ScreenshotUtility::takeScreenshot()
{
    ScreenCapture &capture = ScreenCapture::shared();
    if (!capture.preflightAccess()) {
        // The first refusal in a session asks for access and ends this run; the person starts
        // another one after answering. Later refusals do not ask again.
        if (!didRequestScreenRecordingThisSession) {
            didRequestScreenRecordingThisSession = true;
            capture.requestAccess();
            clearActiveAction();
            return;
        }
        // Already asked: go on, the capture itself fails for want of pixels.
    }

    // The desktop may hand its pixels over later (a portal); the windows
    // open over them once they are there.
    QPointer<ScreenshotUtility> weakSelf(this);
    // The answer may come after this object has gone, hence the guarded pointer.
    capture.freeze([weakSelf](std::optional<Error> error) {
        if (!weakSelf)
            return;
        if (error) {
            logScreenshot(QStringLiteral("Screen pixels not handed over: ") + error->description);
            // The person closing the desktop's own dialog ends the run quietly.
            if (error->code != ScreenCapture::cancelled)
                weakSelf->reportError(error->code == ScreenCapture::accessRefused
                                          ? CaptureScreenError::accessDenided()
                                          : CaptureScreenError::unknown(error->description));
            weakSelf->clearActiveAction();
            return;
        }
        // What the person chose in the desktop's dialog is the capture.
        QImage chosen = ScreenCapture::shared().frozenCapture();
        // No selection window was shown in this case, so the start of the capture and the end of
        // the area choice get the same time.
        if (!chosen.isNull()) {
            TrovTimeline timeline;
            timeline.screenshotStartTime = mediaTime();
            timeline.selectedAreaCalculateCompletedTime = timeline.screenshotStartTime;
            // Same ratio as the crop in captureRegion gets, so both routes hand on images that
            // count in real pixels.
            chosen.setDevicePixelRatio(1);
            weakSelf->deliverCapture(Result<QImage, CaptureScreenError>::success(std::move(chosen)), timeline);
            return;
        }
        weakSelf->presentSelection();
    });
}

void ScreenshotUtility::presentSelection()
{
    ScreenCapture &capture = ScreenCapture::shared();
    const QList<CaptureScreen> screens = capture.screens();
    // All screens are grabbed before the first window opens. The images are filed under the
    // screen's name, which captureRegion later uses to find the one to cut from.
    m_grabs.clear();
    for (const CaptureScreen &screen : screens)
        m_grabs.insert(screen.name, capture.grab(screen));

    if (capture.screensHaveSeparateSpaces()) {
        // The window on the main screen becomes the key window, the one activate() gives the
        // keyboard to.
        const std::optional<CaptureScreen> mainScreen = capture.mainScreen();
        for (const CaptureScreen &screen : screens) {
            logScreenshot(QStringLiteral("screen : ") + screenRectText(screen.frame));
            presentSelectionWindow(screen, mainScreen && screen == *mainScreen, screen.frame,
                                   m_grabs.value(screen.name));
        }
    } else {
        // The union starts from a null rectangle, which united() ignores. Two screens of 1920 x
        // 1080 side by side give 3840 x 1080. The single window belongs to no particular screen
        // and is always the key window.
        QRect all;
        for (const CaptureScreen &screen : screens) {
            all = all.united(screen.frame);
            logScreenshot(QStringLiteral("screen : ") + screenRectText(screen.frame) + QLatin1Char(' ') +
                           QString::number(screen.devicePixelRatio));
        }
        presentSelectionWindow(std::nullopt, true, all, unionBackdrop(screens, m_grabs, all));
    }

    // One screen whose window failed does not end the run, as the others can still be used. Only
    // when no window opened is an error reported to the person.
    if (controllers.isEmpty()) {
        m_grabs.clear();
        reportError(CaptureScreenError::unknown(QStringLiteral("Failed to create region selection controller")));
        clearActiveAction();
        return;
    }

    QPointer<ScreenshotUtility> weakSelf(this);
    // Activation waits for the event loop, so the windows may be closed by then; activate() goes
    // through whatever controllers are left.
    MainQueue::asyncAfter(0.01, [weakSelf] {
        if (weakSelf)
            weakSelf->activate();
    });

    cancelKey = std::make_unique<HotKey>(Key::escape, ModifierFlags{}, [weakSelf] {
        if (weakSelf)
            weakSelf->didCancelSelection(); // the same quiet end as a click
    });

    // The windows and grabs match the screen layout at the start of the run, so a change of layout
    // cancels it. The observer stays registered until removeCancelTriggers takes it out.
    screenChangeObserver = NotificationCenter::defaultCenter().addObserver(
        ScreenCapture::didChangeScreenParametersNotification,
        [weakSelf](const Notification &) {
            if (weakSelf)
                weakSelf->displayChangeCancel();
        },
        {}, NotificationCenter::Delivery::MainQueue);
}

void ScreenshotUtility::activate(int attemptsLeft)
{
    // The window on the main screen takes the keyboard; the others stay in front.
    for (WindowController *controller : std::as_const(controllers))
        if (QWidget *window = controller->window())
            window->raise();
    if (m_keyController && m_keyController->window()) {
        // As the person's own request: a window manager that keeps the focus
        // from windows of a program started in the background (GNOME's)
        // would leave the overlay under its panel and notifications.
        DesktopWindows::requestActivation(m_keyController->window());
        if (auto *selection = qobject_cast<RegionSelectionViewController *>(m_keyController->contentViewController()))
            selection->takeKeyboardIfUnmanaged();
        // A request that came before the window manager took the window on
        // is lost: asked again while the window is not active.
        const auto *window = qobject_cast<ScreenshotWindow *>(m_keyController->window());
        // Each retry comes 0.1 seconds after the last and lowers the count: 3 attempts left mean
        // at most 3 more requests. An unmanaged window is left out, since it takes the keyboard
        // itself.
        if (attemptsLeft > 0 && window && !window->isUnmanaged()) {
            QPointer<ScreenshotUtility> weakSelf(this);
            QPointer<WindowController> key(m_keyController);
            MainQueue::asyncAfter(0.1, [weakSelf, key, attemptsLeft] {
                // Closed controllers are deleted later, so the guarded pointer can still be set
                // after the selection has ended. The list of controllers tells whether the window
                // is still in use, and the comparison with the key controller rules out a newer
                // run.
                if (!weakSelf || !key || weakSelf->m_keyController != key || !weakSelf->controllers.contains(key.data()))
                    return;
                if (key->window() && !key->window()->isActiveWindow())
                    weakSelf->activate(attemptsLeft - 1);
            });
        }
    }
}

void ScreenshotUtility::presentSelectionWindow(const std::optional<CaptureScreen> &screen, bool onMainScreen,
                                               const QRect &frame, const QImage &backdrop)
{
    WindowController *controller = makeSelectionController(screen, frame, backdrop);
    // makeSelectionController has already reported the failure; the caller notices it only by the
    // controller missing from the list.
    if (!controller)
        return;
    Error error;
    if (VTLRegionSelectionLoader::presentController(controller, onMainScreen, this, &error)) {
        // From here on the list owns the controller. One that could not be shown never enters it
        // and is deleted on the spot.
        controllers.append(controller);
        if (onMainScreen)
            m_keyController = controller;
    } else {
        reportSelectionSetupError(error);
        controller->close();
        delete controller;
    }
}

WindowController *ScreenshotUtility::makeSelectionController(const std::optional<CaptureScreen> &screen,
                                                             const QRect &frame, const QImage &backdrop)
{
    Error error;
    // The unique pointer frees the controller on the early returns below; release() at the end
    // passes ownership to the caller.
    std::unique_ptr<WindowController> controller =
        VTLRegionSelectionLoader::loadWindowControllerWithIdentifier(regionSceneIdentifier, frame, &error);
    if (!controller) {
        reportSelectionSetupError(error);
        return nullptr;
    }
    // The cast gives null when the scene was built with another class. Such a window could not
    // report a selection, so it is refused before it is shown.
    auto *selection = qobject_cast<RegionSelectionViewController *>(controller->contentViewController());
    if (!selection) {
        VTLRegionSelectionLoader::assignError(
            &error, 106,
            QStringLiteral("contentViewController is not RegionSelectionViewController (silent class substitution)"));
        reportSelectionSetupError(error);
        return nullptr;
    }
    selection->delegate = this;
    selection->screen = screen;
    // The scene's window is replaced by one that paints the backdrop. A window over all screens is
    // given no toolkit screen.
    auto *window = new ScreenshotWindow(frame, screen ? ScreenCapture::shared().qtScreen(*screen) : nullptr);
    window->setBackdrop(backdrop);
    controller->setWindow(window);
    return controller.release();
}

void ScreenshotUtility::reportSelectionSetupError(const Error &error)
{
    // Meant for the log and the crash reporter only: presentSelection decides whether the person
    // hears of it.
    logScreenshot(QStringLiteral("Region selection setup failed: ") + error.description + QStringLiteral(" [code ") +
                   QString::number(error.code) + QStringLiteral("]"));
    CrashReporter::recordError(error);
}

void ScreenshotUtility::removeCancelTriggers()
{
    // May be called again after the triggers are gone: both are empty then and nothing happens.
    cancelKey.reset();
    if (screenChangeObserver) {
        NotificationCenter::defaultCenter().removeObserver(screenChangeObserver);
        screenChangeObserver.reset();
    }
}

void ScreenshotUtility::closeSelectionWindows()
{
    removeCancelTriggers();
    // The list is emptied before any window closes, so code that runs during the closing, such as
    // displayChangeCancel or a pending activate(), finds no selection under way.
    const QList<WindowController *> closing = std::exchange(controllers, {});
    for (WindowController *controller : closing) {
        controller->close();
        // Deleted later: the call may come from an event of that very window.
        controller->deleteLater();
    }
}

void ScreenshotUtility::displayChangeCancel()
{
    // The notification can arrive after the selection has ended. Without this test it would clear
    // the active state while the chosen image is being delivered or recognised.
    if (controllers.isEmpty())
        return;
    logScreenshot(QStringLiteral("Display configuration changed during region selection — cancelling to avoid "
                                  "orphaned overlays / stale-geometry crash"));
    closeSelectionWindows();
    m_grabs.clear();
    clearActiveAction();
}

void ScreenshotUtility::didCancelSelection()
{
    // A cancelled run reports no error; the grabs are released because nothing will be cut from
    // them.
    closeSelectionWindows();
    m_grabs.clear();
    clearActiveAction();
}

void ScreenshotUtility::didSelectRegion(const QRectF &rect, const std::optional<CaptureScreen> &screen,
                                        const TrovTimeline &timeline)
{
    // The grabs are kept here, unlike on cancelling, since captureRegion takes them next. The
    // active state stays set too.
    closeSelectionWindows();
    captureRegion(screen, timeline, rect);
}

std::optional<TargetDisplay> ScreenshotUtility::targetDisplay(const QList<CaptureScreen> &displays,
                                                              const QRectF &rect)
{
    logScreenshot(QStringLiteral("absolute rect : ") + screenRectText(rect));
    std::optional<TargetDisplay> best;
    qreal bestArea = 0;
    for (const CaptureScreen &display : displays) {
        const QRectF frame(display.frame);
        const QRectF intersection = rect.intersected(frame);
        // A rectangle that merely touches a display has no area in common with it and does not
        // count.
        if (!(intersection.width() > 0 && intersection.height() > 0))
            continue;
        const qreal area = intersection.width() * intersection.height();
        // The display with the largest share wins, and on a tie the earlier one. With two screens
        // 1920 wide side by side, a rectangle at (1820, 50) of 300 x 100 shares 10000 with the
        // first and 20000 with the second. The second is chosen, with the relative rectangle (0,
        // 50, 200, 100); the strip on the first is left out.
        if (!best || area > bestArea) {
            bestArea = area;
            best = TargetDisplay{display, QRectF(intersection.topLeft() - frame.topLeft(), intersection.size())};
        }
    }
    if (!best)
        logScreenshot(QStringLiteral("No display intersects rect ") + screenRectText(rect));
    return best;
}

void ScreenshotUtility::captureRegion(const std::optional<CaptureScreen> &, const TrovTimeline &timeline,
                                      const QRectF &rect)
{
    // Taking the grabs out of the member frees their memory on whichever return follows.
    const QMap<QString, QImage> grabs = std::exchange(m_grabs, {});
    // The screen passed in is not used: the display is found from the rectangle alone, which also
    // works for the one window over all screens.
    const QList<CaptureScreen> displays = ScreenCapture::shared().screens();
    if (displays.isEmpty()) {
        deliverCapture(Result<QImage, CaptureScreenError>::failure(
                           CaptureScreenError::unknown(QStringLiteral("domain: nil, description: nil"))),
                       timeline);
        return;
    }
    const std::optional<TargetDisplay> target = targetDisplay(displays, rect);
    if (!target) {
        deliverCapture(Result<QImage, CaptureScreenError>::failure(
                           CaptureScreenError::unknown(QStringLiteral("Failed to find target display"))),
                       timeline);
        return;
    }
    // The pixels come from the chosen display's grab, so its own ratio applies.
    const QImage grab = grabs.value(target->display.name);
    const qreal s = grab.devicePixelRatio();
    if (grab.isNull()) {
        deliverCapture(Result<QImage, CaptureScreenError>::failure(CaptureScreenError::accessDenided()), timeline);
        return;
    }
    // Logical units become pixels, rounded outwards so that partly covered pixels are kept. At a
    // ratio of 1.5, a left edge of 10.5 gives 15.75 and so 15, and a right edge of 20.5 gives
    // 30.75 and so 31.
    const QRectF r = target->relativeRect;
    const int left = int(std::floor(r.left() * s));
    const int top = int(std::floor(r.top() * s));
    const int right = int(std::ceil(r.right() * s));
    const int bottom = int(std::ceil(r.bottom() * s));
    // A QRect made from two points includes the second one, hence the -1: edges 15 and 31 give
    // columns 15 to 30, 16 in all. The intersection removes what rounding may have put outside the
    // grab.
    const QRect pixels = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(grab.rect());
    if (pixels.isEmpty()) {
        deliverCapture(Result<QImage, CaptureScreenError>::failure(CaptureScreenError::accessDenided()), timeline);
        return;
    }
    QImage crop = grab.copy(pixels);
    // The copy carries the grab's ratio along; with 1 its size is counted in real pixels.
    crop.setDevicePixelRatio(1);
    if (crop.isNull()) {
        deliverCapture(Result<QImage, CaptureScreenError>::failure(CaptureScreenError::accessDenided()), timeline);
        return;
    }
    deliverCapture(Result<QImage, CaptureScreenError>::success(std::move(crop)), timeline);
}

void ScreenshotUtility::deliverCapture(const Result<QImage, CaptureScreenError> &result,
                                       const TrovTimeline &timeline)
{
    TrovTimeline stamped = timeline;
    // Taken before queueing, so the wait in the main queue falls into the next stage, which is
    // stamped when the queued function runs.
    stamped.selectedUICloseCompletedTime = mediaTime();
    QPointer<ScreenshotUtility> weakSelf(this);
    // Even a failure known at once is reported from the main queue, after the caller has returned.
    MainQueue::async([weakSelf, result, stamped]() mutable {
        if (!weakSelf)
            return;
        if (result.isFailure()) {
            weakSelf->reportError(result.error());
            weakSelf->clearActiveAction();
            return;
        }
        stamped.screenshotImageRenderCompletedTime = mediaTime();
        // Wall-clock time in seconds with milliseconds as the fraction: 1700000000123 becomes
        // 1700000000.123.
        stamped.timestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        if (auto delegate = weakSelf->delegate())
            delegate->recognize(result.value(), stamped);
    });
}

void ScreenshotUtility::reportError(const CaptureScreenError &error)
{
    // This only reports; the callers clear the active state themselves afterwards. Without a
    // delegate or a handler the error is dropped.
    auto delegate = this->delegate();
    if (!delegate)
        return;
    if (ErrorHandling *handler = delegate->errorHandler())
        handler->handleError(error.toError(), false, RecognitionOperationTag::regular);
}

void ScreenshotUtility::clearActiveAction()
{
    if (auto delegate = this->delegate())
        delegate->setIsActiveAction(false);
}

void ScreenshotUtility::openScreenCaptureSettings()
{
    // Failure to open the settings is only logged, as no capture run depends on it.
    if (!ScreenCapture::shared().openAccessSettings())
        logScreenshot(QStringLiteral("No desktop settings to open for reading the screen"));
}

} // namespace vtt

/*
 * Lets the user drag out a rectangle on the screen and hands it to a delegate in global
 * coordinates. VTLRegionSelectionLoader builds the window controller from a registered scene and
 * presents it; RegionSelectionViewController then gets its input through an event filter on the
 * tracking view. A press stores initialPoint, each drag move turns that point and the current one
 * into the hole DimmingView leaves clear, and the release reports the hole or cancels. Outside a
 * drag, an event monitor moves the crosshair and activates the window under the pointer.
 */
#include "capture/RegionSelection.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <typeinfo>

#include "capture/CanvasViewController.h"
#include "capture/ProcessingView.h"
#include "foundation/AppLogger.h"
#include "platform/DesktopSession.h"
#include "platform/ScreenOverlay.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"

namespace vtt {
namespace {

const QString mainStoryboard = QStringLiteral("Main");
const QString sceneIdentifier = QStringLiteral("RegionSelectionWindowController");

QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString pointText(QPointF point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

void logLifecycle(const QString &message)
{
    AppLogger::log(message, AppLogger::LIFECYCLE);
}

} // namespace

// --- geometry ----------------------------------------------------------------

namespace RegionSelectionGeometry {

// Spans the two points whatever the direction of the drag, clipped to the range from 0 to the
// limits. From (50, 40) to (-10, 120) with limits of 100 by 100 the result is x 0, y 40, width 50,
// height 60. If both points lie beyond the far limit the size comes out negative, which
// finishSelection() later treats as a cancel through hasArea().
QRectF hole(QPointF initialPoint, QPointF currentPoint, QSizeF limits)
{
    auto axis = [](qreal a, qreal b, qreal limit, qreal &origin, qreal &size) {
        origin = std::min(a, b);
        // Negated on purpose: a comparison with NaN is false, so a NaN origin ends up as 0 as
        // well.
        if (!(origin > 0))
            origin = 0;
        const qreal farCorner = std::min(std::max(a, b), limit);
        size = farCorner - origin;
    };
    qreal x = 0, y = 0, width = 0, height = 0;
    axis(initialPoint.x(), currentPoint.x(), limits.width(), x, width);
    axis(initialPoint.y(), currentPoint.y(), limits.height(), y, height);
    return {x, y, width, height};
}

// Tells a click from a drag by the area between press and release: 2 by 2 is still too small, 1 by
// 5 is not, and a straight horizontal or vertical drag has area 0. NaN needs its own test because
// NaN <= 4 is false.
bool isTooSmall(QPointF delta)
{
    const qreal area = std::abs(delta.x() * delta.y());
    return std::isnan(area) || area <= 4;
}

// Takes one unit off each side: (10, 20, 30, 40) becomes (11, 21, 28, 38). A side of 2 or less
// leaves no area, so callers check the result with hasArea().
QRectF inset(const QRectF &rect)
{
    return {rect.x() + 1, rect.y() + 1, rect.width() - 2, rect.height() - 2};
}

bool hasArea(const QRectF &rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// The loop does not stop at the first match, so where frames overlap or share an edge the last
// screen in the list wins. A point outside all frames falls back to the first screen; the result
// is empty only for an empty list.
std::optional<CaptureScreen> screenAt(const QList<CaptureScreen> &screens, QPointF globalPoint)
{
    std::optional<CaptureScreen> found;
    for (const CaptureScreen &screen : screens)
        if (QRectF(screen.frame).contains(globalPoint))
            found = screen;
    if (!found && !screens.isEmpty())
        found = screens.first();
    return found;
}

} // namespace RegionSelectionGeometry

// Unmanaged windows are chosen only under XWayland with at least two screens, and only when the
// desktop is neither GNOME nor KDE. The desktop value is a colon-separated list and one matching
// entry is enough: "ubuntu:GNOME" gives fullScreen, while an empty value gives unmanaged.
OverlayWindowing overlayWindowing(DesktopSession::Kind kind, int screenCount, QStringView currentDesktop)
{
    if (kind != DesktopSession::Kind::waylandXWayland || screenCount < 2)
        return OverlayWindowing::fullScreen;
    for (QStringView desktop : currentDesktop.split(QLatin1Char(':')))
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0
            || desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return OverlayWindowing::fullScreen;
    return OverlayWindowing::unmanaged;
}

OverlayWindowing overlayWindowing()
{
    return overlayWindowing(DesktopSession::kind(), int(QGuiApplication::screens().size()),
                            qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

// --- views and windows ---------------------------------------------------------

DimmingView::DimmingView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    // The dimming covers the tracking view, so without this it would take the mouse events the
    // selection depends on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DimmingView::paintEvent(QPaintEvent *)
{
    if (!backgroundColor.isValid())
        return;
    QPainter painter(this);
    // Everything but the hole: the bounds and the hole under the even-odd rule.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(rect()));
    // A null hole, as viewWillAppear() sets it, takes nothing out, so the whole view is dimmed.
    path.addRect(transparentHoleFrame);
    painter.fillPath(path, backgroundColor);
}

SelectionView::SelectionView(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    // Delivers moves while no button is pressed too; the strong focus policy below lets the view
    // receive the Escape key.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

ScreenshotWindow::ScreenshotWindow(const QRect &contentRect, QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Closing only hides the window; deleting it is left to its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    // While it is shown, the application's other windows keep out of its way.
    ScreenOverlay::shared().cover(this);
    if (screen)
        setScreen(screen);
    setGeometry(contentRect);
    // Without a screen the window keeps the given geometry and becomes neither full screen nor
    // unmanaged.
    if (!screen)
        return;
    // The window manager does not hand the keyboard to a window that bypasses it, which is why
    // takeKeyboardIfUnmanaged() exists.
    if (overlayWindowing() == OverlayWindowing::unmanaged)
        setWindowFlag(Qt::X11BypassWindowManagerHint);
    else
        setWindowState(Qt::WindowFullScreen);
}

bool ScreenshotWindow::isUnmanaged() const
{
    return windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

void ScreenshotWindow::setBackdrop(QImage image)
{
    m_backdrop = std::move(image);
    update();
}

void ScreenshotWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_backdrop.isNull()) {
        // Nothing could be read from the screen: all but clear.
        painter.fillRect(rect(), QColor::fromRgbF(0.0001f, 0.0001f, 0.0001f, 0.0001f));
        return;
    }
    // The image is scaled to the window, so its size in pixels need not match the window's logical
    // size.
    painter.drawImage(QRectF(rect()), m_backdrop);
}

ScreenshotPanel::ScreenshotPanel(const QRect &contentRect) : ScreenshotWindow(contentRect)
{
    setWindowFlag(Qt::Tool);
}

FrontMostWindow::FrontMostWindow(const QRect &contentRect)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(contentRect);
}

// --- view controller -------------------------------------------------------------

RegionSelectionViewController::RegionSelectionViewController(QObject *parent) : ViewController(parent) {}

RegionSelectionViewController::~RegionSelectionViewController()
{
    if (cursorTrackingMonitor)
        cursorTrackingMonitor->stop();
    logLifecycle(QStringLiteral("deinit RegionSelectionViewController"));
}

QWidget *RegionSelectionViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    trackingView = new SelectionView(root);
    layout->addWidget(trackingView);
    // From here on eventFilter() sees the tracking view's mouse and key events before the view
    // itself does.
    trackingView->installEventFilter(this);
    return root;
}

void RegionSelectionViewController::viewDidLoad()
{
    setUpOverlayViews();
    QPointer<RegionSelectionViewController> weakSelf(this);
    const auto mask = MaskedEventMonitor::maskFor(MaskedEventMonitor::mouseMoved) |
                      MaskedEventMonitor::maskFor(MaskedEventMonitor::mouseEntered) |
                      MaskedEventMonitor::maskFor(MaskedEventMonitor::mouseExited);
    // The handler only observes: it returns the event so that it still reaches its receiver. It
    // holds a weak pointer because the monitor must not call into a destroyed controller. The
    // monitor is created here but runs only from viewWillAppear() to viewWillDisappear().
    cursorTrackingMonitor = std::make_unique<LocalEventMonitor>(mask, [weakSelf](QEvent *event) {
        if (weakSelf) {
            weakSelf->updateCrosshair(weakSelf->windowMouseLocation());
            weakSelf->makeWindowKeyIfMouseInside();
        }
        return event;
    });
}

void RegionSelectionViewController::setUpOverlayViews()
{
    auto makeLine = [this] {
        auto *line = new QWidget(trackingView);
        // An empty rectangle keeps the line invisible until updateCrosshair() places it.
        line->setGeometry(QRect());
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, Qt::white);
        line->setPalette(palette);
        return line;
    };
    dimmingView = new DimmingView(view()->rect(), trackingView);
    dimmingView->backgroundColor = dimmingColor;
    horizontalCrosshairLineView = makeLine();
    verticalCrosshairLineView = makeLine();
    // Added in this order, the lines lie above the dimming.
    dimmingView->raise();
    horizontalCrosshairLineView->raise();
    verticalCrosshairLineView->raise();
}

void RegionSelectionViewController::viewWillAppear()
{
    if (dimmingView) {
        dimmingView->setGeometry(view()->rect());
        // Clears the hole of an earlier selection, which would otherwise show when the view
        // appears again.
        dimmingView->transparentHoleFrame = QRectF();
        dimmingView->update();
    }
    // A widget without a parent is its own window(), so this comparison asks whether the view has
    // been put into a window yet. The same test is used further down before raising the window or
    // mapping to global coordinates.
    updateCrosshair(view()->window() != view() ? windowMouseLocation() : QPointF(0, 0));
    cursorTrackingMonitor->start();
}

void RegionSelectionViewController::viewDidAppear()
{
    QWidget *window = view()->window();
    // The filter follows the view: if it has moved to another window, the former one is released
    // before the new one is watched.
    if (window != m_observedWindow) {
        if (m_observedWindow)
            m_observedWindow->removeEventFilter(this);
        m_observedWindow = window;
        window->installEventFilter(this);
    }
    if (trackingView)
        trackingView->setFocus();
    makeWindowKeyIfMouseInside();
}

// Grabs the keyboard for an unmanaged window, since Escape would not reach it otherwise. It does
// nothing before the window is visible, because Qt lets only visible widgets grab, so it has to be
// called after showing. viewWillDisappear() gives the grab back.
void RegionSelectionViewController::takeKeyboardIfUnmanaged()
{
    if (!isViewLoaded() || !trackingView)
        return;
    auto *window = qobject_cast<ScreenshotWindow *>(view()->window());
    if (window && window->isUnmanaged() && window->isVisible())
        trackingView->grabKeyboard();
}

void RegionSelectionViewController::viewWillDisappear()
{
    if (cursorTrackingMonitor)
        cursorTrackingMonitor->stop();
    // Releases only a grab held by the tracking view, never one that another widget has taken
    // since.
    if (trackingView && QWidget::keyboardGrabber() == trackingView)
        trackingView->releaseKeyboard();
}

QPointF RegionSelectionViewController::windowMouseLocation() const
{
    if (!isViewLoaded())
        return {0, 0};
    // view() is not const, hence the cast; the check above makes sure that a mere question for the
    // mouse position does not load the view.
    auto *self = const_cast<RegionSelectionViewController *>(this);
    return self->view()->mapFromGlobal(QCursor::pos());
}

void RegionSelectionViewController::updateCrosshair(QPointF point)
{
    // During a drag the crosshair stays where it was at the press.
    if (isSelecting || !horizontalCrosshairLineView || !verticalCrosshairLineView)
        return;
    const QRect bounds = view()->rect();
    // Converting NaN or infinity to int is undefined, so such points leave the lines in place.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    // A line one pixel wide, centred on the point: the pixel the point lies in.
    const int x = int(std::floor(point.x()));
    // Floor instead of a bare cast: -0.5 becomes -1, just outside the view, where a cast would
    // give 0 and draw a line on the edge.
    const int y = int(std::floor(point.y()));
    horizontalCrosshairLineView->setGeometry(0, y, bounds.width(), 1);
    verticalCrosshairLineView->setGeometry(x, 0, 1, bounds.height());
}

void RegionSelectionViewController::makeWindowKeyIfMouseInside()
{
    if (!isViewLoaded())
        return;
    QWidget *window = view()->window();
    if (window == view() || !window->isVisible())
        return;
    // The monitor calls this for each mouse move, so an already active window is left alone
    // instead of being raised again and again.
    if (window->frameGeometry().contains(QCursor::pos()) && !window->isActiveWindow()) {
        logLifecycle(QStringLiteral("mouse entered ") + rectText(window->frameGeometry()));
        window->raise();
        window->activateWindow();
    }
}

void RegionSelectionViewController::mouseEntered(QPointF location)
{
    logLifecycle(QStringLiteral("mouse entered: ") + pointText(location));
    QWidget *window = view()->window();
    if (window != view()) {
        window->raise();
        window->activateWindow();
    }
    if (trackingView)
        trackingView->setCursor(Qt::CrossCursor);
}

// Fixes one corner of the selection. Setting isSelecting also freezes the crosshair and makes
// eventFilter() accept the moves and the release that follow.
void RegionSelectionViewController::mouseDown(QPointF location)
{
    initialPoint = location;
    isSelecting = true;
}

// The point is in tracking view coordinates. These match the view's own because the layout in
// loadView() has no margins, so the view's size can serve as the limits.
void RegionSelectionViewController::updateSelection(QPointF point)
{
    if (!dimmingView)
        return;
    const QRect frame = view()->rect();
    dimmingView->transparentHoleFrame =
        RegionSelectionGeometry::hole(initialPoint, point, QSizeF(frame.width(), frame.height()));
    dimmingView->update();
}

void RegionSelectionViewController::mouseUp(QPointF location)
{
    timeLine.screenshotStartTime = mediaTime();
    // The delegate may close this window; keep this controller until the end.
    QPointer<RegionSelectionViewController> guard(this);
    // isSelecting stays true during this call, so the crosshair does not move while the delegate
    // runs. If the delegate destroys the controller, guard turns null and the member must not be
    // touched.
    finishSelection(location);
    if (guard)
        isSelecting = false;
}

void RegionSelectionViewController::finishSelection(QPointF location)
{
    using namespace RegionSelectionGeometry;
    // Measured from press to release, not from the hole, so a click cancels even if a hole is left
    // from an earlier drag.
    if (isTooSmall(location - initialPoint)) {
        if (delegate)
            delegate->didCancelSelection();
        return;
    }
    // The hole in global desktop coordinates (the view fills its window).
    const QRectF hole = dimmingView ? dimmingView->transparentHoleFrame : QRectF();
    const QPointF origin = dimmingView ? dimmingView->mapToGlobal(hole.topLeft()) : hole.topLeft();
    const QRectF global(origin, hole.size());
    timeLine.selectedAreaCalculateCompletedTime = mediaTime();

    std::optional<CaptureScreen> target = screen;
    // A screen set beforehand takes precedence; otherwise the one under the release point is used,
    // not the one where the drag began.
    if (!target) {
        const QPointF up = view()->window() != view() ? view()->mapToGlobal(location) : QPointF(0, 0);
        target = screenAt(ScreenCapture::shared().screens(), up);
    }
    if (!delegate)
        return;
    const QRectF handedOver = inset(global);
    // Catches thin drags that pass isTooSmall(): 2 by 10 has area 20, but the inset leaves a width
    // of 0.
    if (!hasArea(handedOver)) {
        // Nothing is left inside the border: the same as a click.
        delegate->didCancelSelection();
        return;
    }
    // A local copy stays valid even if the delegate destroys this controller, and timeLine with
    // it, during the call.
    const TrovTimeline copy = timeLine;
    delegate->didSelectRegion(handedOver, target, copy);
}

// Returning true ends the handling of an event here, which is done for mouse presses, moves and
// releases and for Escape. Enter events and other keys are passed on to the base class.
bool RegionSelectionViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == trackingView) {
        switch (event->type()) {
        case QEvent::Enter:
            mouseEntered(static_cast<QEnterEvent *>(event)->position());
            break;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Only the left button starts a selection; presses of other buttons are swallowed
            // without effect.
            if (mouse->button() == Qt::LeftButton)
                mouseDown(mouse->position());
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Counts only while a drag that began here still has the left button down; plain
            // hovering is left to the event monitor.
            if (isSelecting && (mouse->buttons() & Qt::LeftButton))
                updateSelection(mouse->position());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A release without a press seen here is ignored, since initialPoint would be unset or
            // left from an earlier drag.
            if (mouse->button() == Qt::LeftButton && isSelecting)
                mouseUp(mouse->position());
            return true;
        }
        case QEvent::KeyPress:
            // Escape ends the selection quietly.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                if (delegate)
                    delegate->didCancelSelection();
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == m_observedWindow && event->type() == QEvent::WindowDeactivate) {
        // Only logged: losing activation does not end the selection.
        logLifecycle(QStringLiteral("did resign active"));
    }
    return ViewController::eventFilter(watched, event);
}

// --- loader ------------------------------------------------------------------

const QString VTLRegionSelectionLoader::errorDomain = QStringLiteral("com.vantrel.regionSelectionLoader");

void VTLRegionSelectionLoader::assignError(Error *error, int code, const QString &description,
                                           const std::exception *exception)
{
    // Callers may pass null when they do not want the details; the failure then shows only in the
    // return value.
    if (!error)
        return;
    Error made;
    made.domain = errorDomain;
    made.code = code;
    made.description = description;
    made.userInfo.insert(QStringLiteral("NSLocalizedDescription"), description);
    if (exception) {
        // The format of this name depends on the compiler, so it suits diagnostics but not
        // comparisons.
        made.userInfo.insert(QStringLiteral("exception_name"), QString::fromLatin1(typeid(*exception).name()));
        made.userInfo.insert(QStringLiteral("exception_reason"), QString::fromUtf8(exception->what()));
    }
    *error = made;
}

// Each step that fails has its own code: 100 no storyboard, 102 scene missing or its factory
// threw, 101 wrong type, 103 loading the view threw, 104 view still not loaded. In all these cases
// the result is null and whatever was created is destroyed. On success the caller owns the
// controller.
std::unique_ptr<WindowController>
VTLRegionSelectionLoader::loadWindowControllerWithIdentifier(const QString &identifier, const QRect &viewFrame,
                                                             Error *error)
{
    Storyboard *storyboard = Storyboard::named(mainStoryboard);
    if (!storyboard) {
        assignError(error, 100, QStringLiteral("Main storyboard unavailable"));
        return nullptr;
    }
    std::unique_ptr<QObject> object;
    try {
        // Thrown inside the try block so that an unknown identifier is reported the same way as a
        // failing factory, including the exception's name and reason.
        if (!storyboard->hasScene(identifier))
            throw std::invalid_argument("Storyboard (Main) doesn't contain a controller with identifier '" +
                                        identifier.toStdString() + "'");
        object = storyboard->instantiate(identifier);
    } catch (const std::exception &exception) {
        assignError(error, 102, QStringLiteral("Failed to instantiate controller from storyboard"), &exception);
        return nullptr;
    }
    // Until the type is known, object keeps the ownership, so something of another type is deleted
    // on the early return.
    auto *typed = qobject_cast<WindowController *>(object.get());
    if (!typed) {
        assignError(error, 101,
                    QStringLiteral("instantiateController did not return NSWindowController for identifier '%1'")
                        .arg(identifier));
        return nullptr;
    }
    object.release();
    std::unique_ptr<WindowController> controller(typed);
    ViewController *content = controller->contentViewController();
    try {
        // Asking for view() is what loads the view, so an exception from its setup surfaces here
        // and not when the window is shown. A controller without content skips this step and is
        // not an error.
        if (content)
            content->view()->resize(viewFrame.size());
    } catch (const std::exception &exception) {
        assignError(error, 103, QStringLiteral("Failed to load controller view"), &exception);
        return nullptr;
    }
    if (content && !content->isViewLoaded()) {
        assignError(error, 104, QStringLiteral("View did not load after .view access"));
        return nullptr;
    }
    return controller;
}

bool VTLRegionSelectionLoader::presentController(WindowController *controller, bool onMainScreen, QObject *,
                                                 Error *error)
{
    try {
        // A missing controller or window is thrown so that it takes the same path, code 105, as a
        // failure while showing.
        if (!controller || !controller->window())
            throw std::invalid_argument("the controller has no window");
        if (onMainScreen)
            controller->showWindow();
        else
            controller->orderFront();
    } catch (const std::exception &exception) {
        assignError(error, 105, QStringLiteral("Failed to present controller"), &exception);
        return false;
    }
    return true;
}

namespace capture {

// Has to run before the loader is asked for one of these scenes. The region selection factory sets
// no window, unlike the one for the processing window, and presentController() refuses a
// controller whose window() is null.
void registerScenes()
{
    Storyboard::registry(mainStoryboard).registerScene(sceneIdentifier, [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<RegionSelectionViewController>());
        return std::unique_ptr<QObject>(controller.release());
    });
    ProcessingWindow::registerScene();
    CanvasScenes::registerScenes();
}

} // namespace capture
} // namespace vtt

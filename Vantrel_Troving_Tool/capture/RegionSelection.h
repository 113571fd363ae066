#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringView>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

#include "contracts/LocalEventMonitor.h"
#include "foundation/TrovTimeline.h"
#include "platform/DesktopSession.h"
#include "platform/Result.h"
#include "platform/ScreenCapture.h"
#include "platform/ViewController.h"
#include "platform/WindowController.h"

namespace vtt {

// Told how a selection ended. The rectangle is in logical pixels of the
// global desktop space (origin top-left), already inset by 1 on each side.
class RegionSelectionDelegate {
public:
    virtual ~RegionSelectionDelegate() = default;
    virtual void didCancelSelection() = 0;
    virtual void didSelectRegion(const QRectF &rect, const std::optional<CaptureScreen> &screen,
                                 const TrovTimeline &timeline) = 0;
};

// The arithmetic of a selection, apart from any window.
namespace RegionSelectionGeometry {

// The hole between the drag's start and its current point, clamped to
// [0, limits] on each axis; the same whichever corner the drag started at.
QRectF hole(QPointF initialPoint, QPointF currentPoint, QSizeF limits);
// A drag whose |dx * dy| is 4 or less (or not a number) is a click.
bool isTooSmall(QPointF delta);
// The rectangle handed over: 1 in from every side.
QRectF inset(const QRectF &rect);
// Whether a handed-over rectangle still has a positive area.
bool hasArea(const QRectF &rect);
// The last screen whose frame contains the point, else the first screen.
std::optional<CaptureScreen> screenAt(const QList<CaptureScreen> &screens, QPointF globalPoint);

} // namespace RegionSelectionGeometry

// How a selection window covers its screen.
enum class OverlayWindowing {
    // In the window manager's full-screen state on the screen it was placed
    // on: never tiled or framed.
    fullScreen,
    // Not managed (override-redirect): the compositor shows it at its own
    // geometry; it grabs the keyboard itself. For Wayland compositors that
    // put every managed X11 window on the focused output, whatever its
    // place (sway and other wlroots ones), with more than one screen. GNOME
    // and KDE Plasma put a full-screen X11 window on the monitor it is on,
    // and honour an X11 keyboard grab only where the user allowed it: there
    // the overlay stays managed.
    unmanaged,
};
OverlayWindowing overlayWindowing(DesktopSession::Kind kind, int screenCount, QStringView currentDesktop);
// The answer for this process's session, screens and desktop.
OverlayWindowing overlayWindowing();

// The dimming over the frozen screen, with a clear hole where the user drags.
class DimmingView : public QWidget {
    Q_OBJECT
public:
    explicit DimmingView(const QRect &frame, QWidget *parent = nullptr);

    QRectF transparentHoleFrame;
    QColor backgroundColor;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Covers a selection window and shows the crosshair cursor; the view
// controller watches its mouse and key events.
class SelectionView : public QWidget {
    Q_OBJECT
public:
    explicit SelectionView(QWidget *parent = nullptr);
};

// The borderless window over one screen (or over all of them). It paints the
// screen's frozen grab, so the dimming lies over what the screen showed when
// the capture began. Over one screen the toolkit knows, a tiling window
// manager or compositor would tile and frame an ordinary window: there it
// covers the screen as overlayWindowing() says.
class ScreenshotWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int level = 1000;

    explicit ScreenshotWindow(const QRect &contentRect, QScreen *screen = nullptr);
    void setBackdrop(QImage image);
    const QImage &backdrop() const { return m_backdrop; }
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
    // Whether the window manager leaves it alone (OverlayWindowing::unmanaged).
    bool isUnmanaged() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_backdrop;
};

// Stand-by window kinds for layouts; nothing creates them yet.
class ScreenshotPanel : public ScreenshotWindow {
    Q_OBJECT
public:
    explicit ScreenshotPanel(const QRect &contentRect);
};

class FrontMostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int level = 8;
    explicit FrontMostWindow(const QRect &contentRect);
    bool canBecomeKeyWindow() const { return false; }
    bool canBecomeMainWindow() const { return false; }
};

// The content of a selection window: dimming, crosshair and the drag.
class RegionSelectionViewController : public ViewController {
    Q_OBJECT
public:
    explicit RegionSelectionViewController(QObject *parent = nullptr);
    ~RegionSelectionViewController() override;

    RegionSelectionDelegate *delegate = nullptr; // not owned; the capture run outlives its windows
    std::optional<CaptureScreen> screen;
    const QColor dimmingColor = QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.35f);
    QPointer<QWidget> verticalCrosshairLineView;
    QPointer<QWidget> horizontalCrosshairLineView;
    QPointer<SelectionView> trackingView;
    QPointer<DimmingView> dimmingView;
    QPointF initialPoint;
    std::unique_ptr<LocalEventMonitor> cursorTrackingMonitor;
    bool isSelecting = false;
    TrovTimeline timeLine;

    void updateCrosshair(QPointF point);
    void updateSelection(QPointF point);
    void makeWindowKeyIfMouseInside();
    // No window manager hands the keyboard to an unmanaged window: once it
    // is mapped, it takes the keyboard itself (Escape then reaches it).
    void takeKeyboardIfUnmanaged();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpOverlayViews();
    void mouseEntered(QPointF location);
    void mouseDown(QPointF location);
    void mouseUp(QPointF location);
    void finishSelection(QPointF location);
    QPointF windowMouseLocation() const;
    QPointer<QWidget> m_observedWindow;
};

// Makes and shows selection windows from the "Main" storyboard. Failures
// fill `error` (when given) with an error of `errorDomain`.
class VTLRegionSelectionLoader {
public:
    static const QString errorDomain; // "com.vantrel.regionSelectionLoader"

    VTLRegionSelectionLoader() = delete;

    static std::unique_ptr<WindowController> loadWindowControllerWithIdentifier(const QString &identifier,
                                                                                const QRect &viewFrame,
                                                                                Error *error);
    static bool presentController(WindowController *controller, bool onMainScreen, QObject *sender,
                                  Error *error);
    static void assignError(Error *error, int code, const QString &description,
                            const std::exception *exception = nullptr);
};

namespace capture {
// Registers the capture scenes: region selection in the "Main" storyboard,
// the processing window in "Supplementary", the handwriting canvas in
// "Canvas".
void registerScenes();
} // namespace capture

} // namespace vtt

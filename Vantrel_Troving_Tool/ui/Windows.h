#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "platform/WindowController.h"

namespace vtt {

// A window that stays above ordinary windows (the modal-panel level) and
// can always take the keyboard and be the main window.
class CustomWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int modalPanelWindowLevel = 8;

    explicit CustomWindow(const QRect &contentRect = {}, Qt::WindowFlags styleMask = Qt::Window,
                          QWidget *parent = nullptr);

    int level() const { return modalPanelWindowLevel; }
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
};

// The origin, in y-up screen space, of a window of that size put 20 points
// from the right and the top edge of a screen's visible frame.
QPointF topRightWindowOrigin(const QRectF &visibleFrame, const QSizeF &windowSize);
// The same place in Qt's top-down coordinates, for the window's frame
// within a screen's available geometry.
QPoint topRightWindowPosition(const QRect &availableGeometry, const QSize &frameSize);

// A window controller that puts its window in the top right corner of its
// screen's available area when the window arrives (windowDidLoad); a window
// on no screen stays where it is.
class URPositionWindowController : public WindowController {
    Q_OBJECT
public:
    using WindowController::WindowController;

protected:
    void windowDidLoad() override;
};

} // namespace vtt

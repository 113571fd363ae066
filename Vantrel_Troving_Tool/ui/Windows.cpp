/*
 * Sets up top-level windows that stay above ordinary ones, and works out the place 20 units in
 * from a screen's top right corner, which the controller gives its window on loading.
 */
#include "ui/Windows.h"

#include <QScreen>

namespace vtt {
namespace {

constexpr int kScreenEdgeInset = 20;

} // namespace

CustomWindow::CustomWindow(const QRect &contentRect, Qt::WindowFlags styleMask, QWidget *parent)
    : QWidget(parent, styleMask | Qt::Window)
{
    // Above normal windows; the desktop has no finer levels than this hint.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Clears the flag in case styleMask brought it, since it would keep the keyboard away.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    if (contentRect.isValid())
        setGeometry(contentRect);
}

QPointF topRightWindowOrigin(const QRectF &visibleFrame, const QSizeF &windowSize)
{
    // A 300 x 200 window in a 1000 x 800 frame at (0, 0) gets (680, 580), its lower left corner.
    return QPointF(visibleFrame.x() + visibleFrame.width() - windowSize.width() - kScreenEdgeInset,
                   visibleFrame.y() + visibleFrame.height() - windowSize.height() - kScreenEdgeInset);
}

QPoint topRightWindowPosition(const QRect &availableGeometry, const QSize &frameSize)
{
    return QPoint(availableGeometry.x() + availableGeometry.width() - frameSize.width() - kScreenEdgeInset,
                  availableGeometry.y() + kScreenEdgeInset);
}

void URPositionWindowController::windowDidLoad()
{
    WindowController::windowDidLoad();
    QWidget *window = this->window();
    if (!window)
        return;
    QScreen *screen = window->screen();
    if (!screen)
        return;
    // move() places the outer frame, hence frameGeometry() for the size.
    window->move(topRightWindowPosition(screen->availableGeometry(), window->frameGeometry().size()));
}

} // namespace vtt

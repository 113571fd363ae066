#include "app/DetachedCanvasWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/ScreenOverlay.h"
#include "platform/ScreenPlaces.h"

namespace vtt {

// A dialog window, so that tiling desktops float it, with the title bar's
// minimise and maximise functions asked for: a window manager that follows
// the window's Motif hints offers only what they name.
DetachedCanvasWindow::DetachedCanvasWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("DetachedCanvasWindow"));
    setWindowTitle(QStringLiteral("Vantrel Drawing"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(contentWidth, contentHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Hidden while the selection overlay is up, back after it.
    new ScreenOverlayAside(this);
    // Its stored frame, or the place the person gave it, stays within a
    // screen: at every show and when the screens change.
    new ScreenKeeper(this);
}

void DetachedCanvasWindow::setContentView(QWidget *view)
{
    if (m_content == view)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
    }
    m_content = view;
    if (view) {
        layout()->addWidget(view);
        view->show();
    }
}

QRect DetachedCanvasWindow::initialFrame(const QRect &available, const QSize &size, const QPoint &topLeft)
{
    if (!available.isValid())
        return QRect(topLeft, size);
    const int x1 = std::max(topLeft.x(), available.left());
    const int x2 = std::min(available.right() + 1 - size.width(), x1);
    const int y1 = std::max(topLeft.y(), available.top());
    const int y2 = std::min(available.bottom() + 1 - size.height(), y1);
    return QRect(QPoint(x2, y2), size);
}

std::optional<QRect> DetachedCanvasWindow::usableFrame(const std::optional<QRectF> &stored,
                                                      const QList<QRect> &availableAreas)
{
    if (!stored || stored->width() < minimumWidth || stored->height() < minimumHeight)
        return std::nullopt;
    const QRect frame = stored->toRect();
    for (const QRect &area : availableAreas)
        if (area.intersects(frame))
            return frame;
    return std::nullopt;
}

void DetachedCanvasWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    QWidget::closeEvent(event);
}

void DetachedCanvasWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit didResize();
}

bool DetachedCanvasWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
        watchScreen();
    return QWidget::event(event);
}

void DetachedCanvasWindow::watchScreen()
{
    if (m_watchingScreen || !windowHandle())
        return;
    m_watchingScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { emit didChangeScreen(); });
}

} // namespace vtt

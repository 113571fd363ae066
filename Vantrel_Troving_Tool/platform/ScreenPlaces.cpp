#include "platform/ScreenPlaces.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <limits>

namespace vtt {

namespace ScreenPlaces {

QRect keptWithin(const QRect &frame, const QRect &area, const QSize &minimum)
{
    if (area.isEmpty())
        return frame;
    const int width = std::min(frame.width(), std::max(area.width(), minimum.width()));
    const int height = std::min(frame.height(), std::max(area.height(), minimum.height()));
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - width));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

namespace {

// How far a point lies outside a rectangle (0 inside), squared.
qint64 screenPlacesDistance(const QRect &rect, const QPoint &point)
{
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x() : std::max(0, point.x() - rect.right());
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y() : std::max(0, point.y() - rect.bottom());
    return dx * dx + dy * dy;
}

} // namespace

QRect areaFor(const QRect &frame, const QList<QRect> &screens, const QList<QRect> &available)
{
    qsizetype best = -1;
    qint64 covered = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(frame);
        const qint64 size = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (size > covered) {
            covered = size;
            best = i;
        }
    }
    if (best < 0) {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (qsizetype i = 0; i < screens.size(); ++i) {
            const qint64 distance = screenPlacesDistance(screens[i], frame.center());
            if (distance < nearest) {
                nearest = distance;
                best = i;
            }
        }
    }
    return best >= 0 && best < available.size() ? available[best] : QRect();
}

QRect availableAreaFor(const QRect &frame)
{
    QList<QRect> screens;
    QList<QRect> available;
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens << screen->geometry();
        available << screen->availableGeometry();
    }
    return areaFor(frame, screens, available);
}

} // namespace ScreenPlaces

ScreenKeeper::ScreenKeeper(QWidget *window, Moments moments) : QObject(window), m_window(window)
{
    if (moments == Moments::showsAndScreenChanges)
        window->installEventFilter(this);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        keepNow();
    });
    // The window may still stand on the screen that goes: kept once Qt has
    // moved it to another.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this] { QMetaObject::invokeMethod(this, [this] { keepNow(); }, Qt::QueuedConnection); });
}

void ScreenKeeper::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenKeeper::keepNow);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenKeeper::keepNow);
}

void ScreenKeeper::keepNow()
{
    if (!m_window || !m_window->isVisible())
        return;
    if (keep)
        keep();
    else
        keepWindow(*m_window);
}

void ScreenKeeper::keepWindow(QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QSize margins = frame.size() - client.size();
    const QRect kept =
        ScreenPlaces::keptWithin(frame, ScreenPlaces::availableAreaFor(frame), window.minimumSize() + margins);
    if (kept.size() != frame.size())
        window.resize(kept.size() - margins);
    // A top-level widget's position is its frame's.
    if (kept.topLeft() != frame.topLeft())
        window.move(kept.topLeft());
}

bool ScreenKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Show) {
        const QWindow *handle = m_window->windowHandle();
        m_awaitingFrame = !handle || handle->frameMargins().isNull();
        // A window no one has placed is the window manager's to place (a
        // dialog it centres): a move before that would pin it where it
        // stood unplaced, at the screen's top left. It is kept once framed.
        if (m_window->testAttribute(Qt::WA_Moved))
            keepNow();
    } else if (m_awaitingFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The window manager has put its frame around the window: the
        // frame, title bar included, is kept within the screen too.
        const QWindow *handle = m_window->windowHandle();
        if (handle && !handle->frameMargins().isNull()) {
            m_awaitingFrame = false;
            QMetaObject::invokeMethod(this, [this] { keepNow(); }, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::Hide) {
        m_awaitingFrame = false;
    }
    return false;
}

} // namespace vtt

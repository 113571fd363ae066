/*
 * Shows one button in the system tray and hangs a popover from it. The image name and the enabled
 * state are kept here and both feed applyIcon(), which rebuilds the tray icon when either is set;
 * clicks from the tray and from code meet in performClick(). For a popover, showPopover() picks
 * the window or the attached form, and popoverAnchor() supplies the rectangle: the icon's own
 * place, an estimate at the panel's edge, or the middle of the screen on native Wayland.
 */
#include "platform/StatusItem.h"

#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

#include "platform/DesktopSession.h"
#include "platform/DesktopWindows.h"
#include "platform/Images.h"
#include "platform/Popover.h"

namespace vtt {

StatusItem::StatusItem() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain or a double click counts; a context or middle click is passed over.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            performClick();
    });
}

// Defined here because the header only declares QSystemTrayIcon, and the unique_ptr needs the full
// type to delete it.
StatusItem::~StatusItem() = default;

void StatusItem::setImageName(const QString &name)
{
    m_imageName = name;
    applyIcon();
    // The tray icon is shown from here only, after it has been given its image. With no tray at
    // this moment it stays hidden, and the next call tries again.
    if (!m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

void StatusItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Only disabling clears the mark, so a click made while disabled can still be asked for after
    // the item is enabled again.
    if (!enabled)
        m_clickedWhileDisabled = false;
    applyIcon();
}

QIcon StatusItem::dimmed(const QIcon &icon)
{
    // The sizes a status area draws its icons at; each drawn at a third of
    // its opacity, as a disabled status button is.
    QIcon result;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        const QPixmap source = icon.pixmap(QSize(side, side));
        if (source.isNull())
            continue;
        QPixmap faded(source.size());
        // With the ratio copied, the source drawn at 0,0 covers the whole pixmap on a high-density
        // screen too. The fill is needed because a new pixmap starts with undefined content.
        faded.setDevicePixelRatio(source.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(kDisabledOpacity);
        painter.drawPixmap(0, 0, source);
        painter.end();
        result.addPixmap(faded);
    }
    return result;
}

void StatusItem::applyIcon()
{
    const QIcon icon = Images::named(m_imageName);
    m_icon->setIcon(m_enabled || icon.isNull() ? icon : dimmed(icon));
}

void StatusItem::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void StatusItem::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void StatusItem::performClick()
{
    if (!m_enabled) {
        m_clickedWhileDisabled = true;
        return;
    }
    if (!m_action)
        return;
    const auto action = m_action; // the action may replace itself
    action();
}

QIcon StatusItem::icon() const
{
    return m_icon->icon();
}

bool StatusItem::isVisible() const
{
    return m_icon->isVisible();
}

QRect StatusItem::geometry() const
{
    return m_icon->geometry();
}

QRect StatusItem::anchorRect() const
{
    const QRect placed = isVisible() ? geometry() : QRect();
    if (placed.isValid() && !placed.isEmpty())
        return placed;
    const QPoint pointer = DesktopWindows::pointerPosition();
    return fallbackAnchor(DesktopWindows::availableGeometryAt(pointer), DesktopWindows::screenGeometryAt(pointer), pointer);
}

QRect StatusItem::fallbackAnchor(const QRect &available, const QRect &screen, std::optional<QPoint> pointer)
{
    // A status-item-sized place, as if the item sat at the panel's end.
    constexpr int side = 24;
    constexpr int inset = 8;
    if (available.isEmpty())
        return QRect(0, 0, side, 1);
    enum class Panel { top, bottom, left, right };
    Panel panel = Panel::top;
    QRect strip;
    // Each room is the strip of screen left over on one side of the available area. For a
    // 1920x1080 screen whose available area is everything from y 32 down, the top room is 32 high
    // and the other three come out invalid. A default `screen` contains nothing, so no panel is
    // looked for.
    if (screen.contains(available) && screen != available) {
        const struct {
            Panel edge;
            QRect room;
        } rooms[] = {
            {Panel::top, QRect(QPoint(screen.left(), screen.top()), QPoint(screen.right(), available.top() - 1))},
            {Panel::bottom, QRect(QPoint(screen.left(), available.bottom() + 1), QPoint(screen.right(), screen.bottom()))},
            {Panel::left, QRect(QPoint(screen.left(), screen.top()), QPoint(available.left() - 1, screen.bottom()))},
            {Panel::right, QRect(QPoint(available.right() + 1, screen.top()), QPoint(screen.right(), screen.bottom()))},
        };
        int widest = 0;
        for (const auto &room : rooms) {
            const int depth = room.edge == Panel::top || room.edge == Panel::bottom ? room.room.height() : room.room.width();
            // Only a strictly deeper strip replaces the one found, so equal strips go to the first
            // in the order top, bottom, left, right.
            if (room.room.isValid() && depth > widest) {
                widest = depth;
                panel = room.edge;
                strip = room.room;
            }
        }
    }
    // Without a panel `strip` is a null rectangle, which contains no point.
    const bool onPanel = pointer && strip.contains(*pointer);
    // With an area 1920 wide from x 0, endX is 1920 - 8 - 24 = 1888. A pointer at x 500 on the top
    // panel gives 500 - 12 = 488, which centres the place under it.
    const int endX = available.x() + available.width() - inset - side;
    const int lastRow = available.y() + available.height() - 1;
    switch (panel) {
    case Panel::top:
        return QRect(onPanel ? std::clamp(pointer->x() - side / 2, available.x(), endX) : endX, available.y(), side, 1);
    case Panel::bottom:
        return QRect(onPanel ? std::clamp(pointer->x() - side / 2, available.x(), endX) : endX, lastRow, side, 1);
    case Panel::left:
    case Panel::right: {
        const int x = panel == Panel::left ? available.x() + inset : endX;
        const int y = onPanel ? std::clamp(pointer->y(), available.y(), lastRow) : lastRow;
        return QRect(x, y, side, 1);
    }
    }
    return QRect(endX, available.y(), side, 1);
}

namespace {
std::optional<bool> &statusItemTrayForTesting()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

bool StatusItem::isTrayAvailable()
{
    if (const std::optional<bool> &forced = statusItemTrayForTesting())
        return *forced;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setTrayAvailableForTesting(std::optional<bool> available)
{
    statusItemTrayForTesting() = available;
}

} // namespace vtt

namespace vtt {

QRect StatusItem::centredAnchor(const QRect &available, const QSize &contentSize)
{
    // An anchor whose popover below it lies in the middle of the area.
    const int top = available.y() + (available.height() - contentSize.height() - Popover::arrowHeight) / 2;
    // Content taller than the area would put `top` above it; the anchor then stays at the area's
    // upper edge.
    return QRect(available.center().x(), std::max(available.y(), top), 1, 1);
}

QRect StatusItem::popoverAnchor(const Popover &popover) const
{
    // A native Wayland window cannot place itself under the icon: the
    // popover goes to the middle of the screen.
    return DesktopSession::kind() == DesktopSession::Kind::waylandNative
        ? centredAnchor(DesktopWindows::availableGeometryAt(DesktopWindows::pointerPosition()), popover.contentSize())
        : anchorRect();
}

void StatusItem::showPopover(Popover &popover) const
{
    // Decided at each showing, so a tray that came or went since the last one changes the form.
    popover.setPresentation(showsPopoverAsWindow() ? Popover::Presentation::window : Popover::Presentation::attached);
    // Where the icon is after the screens changed (the popover owns the
    // reader; the item outlives it, or the reader finds it gone).
    popover.anchorSource = [item = QPointer<const StatusItem>(this), target = &popover] {
        return item ? item->popoverAnchor(*target) : QRect();
    };
    popover.show(popoverAnchor(popover), Popover::Edge::below);
    popover.activate();
}

} // namespace vtt

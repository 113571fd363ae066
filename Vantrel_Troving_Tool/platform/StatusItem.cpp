#include "platform/StatusItem.h"

#include <QPainter>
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
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            performClick();
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::setImageName(const QString &name)
{
    m_imageName = name;
    applyIcon();
    if (!m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

void StatusItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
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
    if (!m_enabled || !m_action)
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
    return fallbackAnchor(DesktopWindows::availableGeometryAt(DesktopWindows::pointerPosition()));
}

QRect StatusItem::fallbackAnchor(const QRect &available)
{
    // A status-item-sized place in the top right corner, as if the item
    // sat at the end of a top panel.
    constexpr int side = 24;
    constexpr int inset = 8;
    if (available.isEmpty())
        return QRect(0, 0, side, 1);
    return QRect(available.x() + available.width() - inset - side, available.y(), side, 1);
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
    return QRect(available.center().x(), std::max(available.y(), top), 1, 1);
}

void StatusItem::showPopover(Popover &popover) const
{
    popover.setPresentation(showsPopoverAsWindow() ? Popover::Presentation::window : Popover::Presentation::attached);
    // A native Wayland window cannot place itself under the icon: the
    // popover goes to the middle of the screen.
    const QRect anchor = DesktopSession::kind() == DesktopSession::Kind::waylandNative
        ? centredAnchor(DesktopWindows::availableGeometryAt(DesktopWindows::pointerPosition()), popover.contentSize())
        : anchorRect();
    popover.show(anchor, Popover::Edge::below);
    popover.activate();
}

} // namespace vtt

#include "platform/StatusItem.h"

#include <QSystemTrayIcon>

#include "platform/Images.h"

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
    m_icon->setIcon(Images::named(name));
    if (!m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

void StatusItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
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

bool StatusItem::isVisible() const
{
    return m_icon->isVisible();
}

QRect StatusItem::geometry() const
{
    return m_icon->geometry();
}

} // namespace vtt

#pragma once

#include <QPointer>
#include <QStringList>

#include "foundation/VantrelLocalization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsNotifications.h"

namespace vtt {

// The observations every settings pane makes: its texts follow the language,
// and its controls follow changes of its user-defaults keys made elsewhere
// (a change of all keys at once carries no key). Both run on the main queue
// while the pane lives; the pane removes the tokens when it goes.
template <typename Pane>
NotificationCenter::Token observeLanguageChange(Pane *pane)
{
    QPointer<Pane> self(pane);
    return NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, pane);
}

template <typename Pane>
NotificationCenter::Token observeDefaultsKeys(Pane *pane, QStringList keys, void (Pane::*show)())
{
    QPointer<Pane> self(pane);
    return userDefaultsChangeCenter().addObserver(
        userDefaultsDidChangeNotificationName,
        [self, keys, show](const Notification &notification) {
            const QString key = notification.userInfo.value(QStringLiteral("key")).toString();
            if (self && (key.isEmpty() || keys.contains(key)))
                ((*self).*show)();
        },
        {}, NotificationCenter::Delivery::MainQueue, pane);
}

} // namespace vtt

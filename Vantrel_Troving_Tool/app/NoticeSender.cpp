/*
 * Delivers a message as a desktop notification and turns to the application itself when the
 * delivery callback brings no id. The registered place is looked up only when the queued fallback
 * runs, so a place set or cleared in the meantime counts.
 */
#include "app/NoticeSender.h"

#include <QDebug>

#include "platform/Alerts.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/UserNotifications.h"

namespace vtt::NoticeSender {

namespace {

InAppNotices *&installedPlace()
{
    // The place is not owned here: whoever registers one must clear it with setInApp(nullptr)
    // before destroying it.
    static InAppNotices *place = nullptr;
    return place;
}

void showUntaken(const Notice &notice)
{
    if (InAppNotices *place = installedPlace()) {
        place->showInApp(notice);
        return;
    }
    showAlert(notice);
}

} // namespace

void send(const Notice &notice)
{
    UserNotification notification = UserNotifications::compose(notice.title, notice.message, notice.details);
    notification.imagePath = Images::path(QStringLiteral("failure_icon")).value_or(QString());
    // The fallback takes the composed texts and leaves the details empty, otherwise showAlert
    // would add them a second time.
    const Notice shown{notification.summary, notification.body, std::nullopt};
    UserNotifications::shared()->deliverConfirmed(notification, [shown](std::optional<quint32> id) {
        if (id)
            return;
        // A notifier without a bus answers at once: the sender has finished
        // what it was doing before a window shows the notice.
        MainQueue::async([shown] { showUntaken(shown); });
    });
}

void setInApp(InAppNotices *place)
{
    installedPlace() = place;
}

InAppNotices *inApp()
{
    return installedPlace();
}

void showAlert(const Notice &notice)
{
    qInfo().noquote() << QStringLiteral("notice shown in an alert: %1").arg(notice.title);
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = notice.title;
    alert.informativeText = notice.details ? notice.message + QLatin1Char('\n') + *notice.details : notice.message;
    Alerts::showModeless(alert);
}

} // namespace vtt::NoticeSender

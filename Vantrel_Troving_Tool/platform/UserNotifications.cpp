#include "platform/UserNotifications.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

#include "platform/Bundle.h"

namespace vtt {

namespace {

std::function<bool(const UserNotification &)> &deliverer()
{
    static std::function<bool(const UserNotification &)> replacement;
    return replacement;
}

// The body: the subtitle and the informative text, one per line.
QString bodyOf(const UserNotification &notification)
{
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines << notification.subtitle;
    if (notification.informativeText && !notification.informativeText->isEmpty())
        lines << *notification.informativeText;
    return lines.join(QLatin1Char('\n'));
}

// The desktop's notification server on the session bus, through the gdbus
// client (arguments passed as a list, never through a shell).
bool deliverToDesktop(const UserNotification &notification)
{
    const QString client = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    if (client.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        qInfo().noquote() << "notification (no session bus):" << notification.title << bodyOf(notification);
        return false;
    }
    QString icon;
    if (!notification.imageName.isEmpty()) {
        for (const QString &type : {QStringLiteral("svg"), QStringLiteral("png")}) {
            if (const auto file = Bundle::main().path(notification.imageName, type, QStringLiteral("images"))) {
                icon = *file;
                break;
            }
        }
    }
    const QString summary = notification.title.isEmpty() ? Bundle::main().name() : notification.title;
    // GVariant text literals: quoted, with quotes and backslashes escaped.
    const auto literal = [](QString text) {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    const QStringList arguments{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("--object-path"),
                                QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("--method"),
                                QStringLiteral("org.freedesktop.Notifications.Notify"), literal(Bundle::main().name()),
                                QStringLiteral("0"), literal(icon), literal(summary), literal(bodyOf(notification)),
                                QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("-1")};
    // Fire and forget: the process reports to the log when nobody answers.
    auto *process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, [process](int code, QProcess::ExitStatus) {
        if (code != 0)
            qInfo().noquote() << "notification not delivered:" << process->readAllStandardError().trimmed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError) {
        process->deleteLater();
    });
    process->start(client, arguments);
    return true;
}

} // namespace

bool UserNotifications::deliver(const UserNotification &notification)
{
    if (deliverer())
        return deliverer()(notification);
    return deliverToDesktop(notification);
}

void UserNotifications::setDeliverer(std::function<bool(const UserNotification &)> replacement)
{
    deliverer() = std::move(replacement);
}

} // namespace vtt

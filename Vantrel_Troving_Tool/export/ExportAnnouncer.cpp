#include "export/ExportAnnouncer.h"

#include <QFileInfo>


namespace vtt {
namespace {

const QString kGenericFailure =
    QStringLiteral("Something went wrong. Please check your network connection and try again.");

} // namespace

std::shared_ptr<UserNotifying> ExportAnnouncer::notifier() const
{
    return m_notifier ? m_notifier : UserNotifications::shared();
}

UserNotification ExportAnnouncer::successNotification(const TrovOutputFormatV2 &format, const QString &filePath)
{
    const QFileInfo file(filePath);
    return UserNotification{format.title() + QLatin1Char(' ') + QStringLiteral("export is ready"),
                            file.fileName() + QStringLiteral(" \u2014 ") + file.absolutePath()};
}

UserNotification ExportAnnouncer::failureNotification(const TrovOutputFormatV2 &format,
                                                      const std::optional<ApiError> &error)
{
    QString body = kGenericFailure;
    if (error) {
        const QString reason = localizedDescription(*error);
        if (!reason.isEmpty())
            body = reason;
    }
    return UserNotification{QStringLiteral("Error with ") + format.title() + QStringLiteral(" export!"),
                            body};
}

void ExportAnnouncer::exportDidSucceed(TrovExportType, const TrovOutputFormatV2 &format, const QString &filePath)
{
    if (const auto target = notifier())
        target->deliver(successNotification(format, filePath));
}

void ExportAnnouncer::exportDidFail(TrovExportType, const TrovOutputFormatV2 &format,
                                    const std::optional<ApiError> &error)
{
    if (const auto target = notifier())
        target->deliver(failureNotification(format, error));
}

} // namespace vtt

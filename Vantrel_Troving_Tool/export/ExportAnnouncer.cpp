/*
 * Turns a finished export into a desktop notification: the success call picks a notifier, builds
 * the title and text from the format and the file path, and hands them over.
 */
#include "export/ExportAnnouncer.h"

#include <QFileInfo>


namespace vtt {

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

void ExportAnnouncer::exportDidSucceed(TrovExportType, const TrovOutputFormatV2 &format, const QString &filePath)
{
    // When neither an own nor a shared notifier exists, nothing is announced.
    if (const auto target = notifier())
        target->deliver(successNotification(format, filePath));
}

} // namespace vtt

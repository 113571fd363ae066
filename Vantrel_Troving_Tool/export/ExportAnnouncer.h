#pragma once

#include "export/TrovExportCoordinator.h"
#include "platform/UserNotifications.h"

namespace vtt {

// Announces a written export file as a desktop notification: its name and
// the folder it is in.
class ExportAnnouncer final : public ExportAnnouncing {
public:
    // Through the given notifier, else the process-wide one at each call.
    explicit ExportAnnouncer(std::shared_ptr<UserNotifying> notifier = nullptr) : m_notifier(std::move(notifier)) {}

    void exportDidSucceed(TrovExportType type, const TrovOutputFormatV2 &format, const QString &filePath) override;

    static UserNotification successNotification(const TrovOutputFormatV2 &format, const QString &filePath);

private:
    std::shared_ptr<UserNotifying> notifier() const;
    std::shared_ptr<UserNotifying> m_notifier;
};

} // namespace vtt

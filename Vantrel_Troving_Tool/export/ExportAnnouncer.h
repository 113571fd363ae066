#pragma once

#include "export/TrovExportCoordinator.h"
#include "platform/UserNotifications.h"

namespace vtt {

// Announces the outcome of every export as a desktop notification: the
// written file's name, or what went wrong (the service's message when it
// gave one, such as a conversion that never became ready).
class ExportAnnouncer final : public ExportAnnouncing {
public:
    // Through the given notifier, else the process-wide one at each call.
    explicit ExportAnnouncer(std::shared_ptr<UserNotifying> notifier = nullptr) : m_notifier(std::move(notifier)) {}

    void exportDidSucceed(TrovExportType type, const TrovOutputFormatV2 &format, const QString &filePath) override;
    void exportDidFail(TrovExportType type, const TrovOutputFormatV2 &format,
                       const std::optional<ApiError> &error) override;

    static UserNotification successNotification(const TrovOutputFormatV2 &format, const QString &filePath);
    static UserNotification failureNotification(const TrovOutputFormatV2 &format, const std::optional<ApiError> &error);

private:
    std::shared_ptr<UserNotifying> notifier() const;
    std::shared_ptr<UserNotifying> m_notifier;
};

} // namespace vtt

#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "analytics/AnalyticsApiServices.h"
#include "analytics/EventStore.h"
#include "analytics/VantrelEvent.h"
#include "foundation/TrovOutputFormatV2.h"

namespace vtt {

class Trov;
struct TrovTimeline;

// The process-wide analytics facade. Each tracking operation builds one
// event, appends it to the persistent queue and flushes the queue: every
// scheduled event without a request in flight is sent at once, each in a
// request of its own; a sent event is finished in the queue, a failed one
// stays for the next flush. Nothing is ever reported to the caller.
//
// The queue and the sender live on the main thread; a tracking operation
// called on another thread builds its event there and hands it over to the
// main queue.
class VantrelAnalytics : public std::enable_shared_from_this<VantrelAnalytics> {
public:
    // The result-window tab an item was copied from.
    enum class SourceTab { ocr, original };
    enum class LogLevel { info = 0, warn = 1, error = 2, exception = 3 };
    enum class LogSource { webView = 0, api = 1, network = 2, updater = 3, screen = 4, database = 5, imageDecode = 6 };
    enum class PdfTimeoutKind { upload = 0, conversionPolling = 1, download = 2, userRetry = 3 };
    enum class TrovSyncFailureKind { updateTrov = 0, createTrov = 1, removeTrov = 2, ocrFeedback = 3 };

    // The stored texts: "info", "webView", "image_decode", "conversion_polling",
    // "update_trov", ...
    static QString text(LogLevel level);
    static QString text(LogSource source);
    static QString text(PdfTimeoutKind kind);
    static QString text(TrovSyncFailureKind kind);
    static QString text(SourceTab source);

    // Made on first use: the events service on the anonymous session and the
    // logs service on the authenticated session of APIClient::shared(), and
    // the user-defaults queue. Safe from any thread.
    static std::shared_ptr<VantrelAnalytics> shared();
    // Replaces the shared instance (tests); none makes a new one on next use.
    static void setShared(std::shared_ptr<VantrelAnalytics> analytics);

    // Build it with std::make_shared: completions hold it weakly.
    VantrelAnalytics(std::shared_ptr<AppUnathorizedEventsApiServicing> eventsApiService,
                     std::shared_ptr<AppLogsApiServicing> logsApiService, std::shared_ptr<EventStore> store);
    virtual ~VantrelAnalytics() = default;
    VantrelAnalytics(const VantrelAnalytics &) = delete;
    VantrelAnalytics &operator=(const VantrelAnalytics &) = delete;

    AppUnathorizedEventsApiServicing &eventsApiService() const { return *m_eventsApiService; }
    AppLogsApiServicing &logsApiService() const { return *m_logsApiService; }
    EventStore &store() const { return *m_store; }

    // Events whose request is in flight (memory only).
    virtual QList<VantrelEvent> processingEvents() const { return m_processingEvents; }
    virtual void setProcessingEvents(QList<VantrelEvent> events) { m_processingEvents = std::move(events); }
    // The pending copy event: the format last copied in the result window
    // and the tab it came from.
    virtual std::optional<TrovOutputFormatV2> preSelectedFormat() const { return m_preSelectedFormat; }
    virtual void setPreSelectedFormat(std::optional<TrovOutputFormatV2> format) { m_preSelectedFormat = std::move(format); }
    virtual std::optional<SourceTab> preSelectedSource() const { return m_preSelectedSource; }
    virtual void setPreSelectedSource(std::optional<SourceTab> source) { m_preSelectedSource = source; }

    // Starts a request for every scheduled event (oldest first) that is not
    // in flight.
    virtual void sendScheduledEvents();
    // Sends one event through the service of its type: codes 0 to 2 to the
    // events service, all others to the logs service. On success the event
    // is finished in the store; in either case it leaves processingEvents.
    virtual void send(const VantrelEvent &event);

    // --- tracking operations: each queues one event and then flushes the
    // queue, unless told otherwise. Callable from any thread.

    // The install event, once per installation (a queued or sent one counts);
    // flushes in either case.
    void trackInstall();
    // The first sign-in, once per installation, with the address under
    // "user_email"; flushes in either case.
    void trackInitialLogin(const QString &email);
    void trackAppStart();
    // The capture's own time, request id, status, server timings, the
    // service and rendering durations, the item id and its input type.
    void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov);
    void trackCheckNewAppVersion();
    void trackFoundNewAppVersion(const QString &version);
    // Queued only: it goes out with the next flush.
    void trackInstallNewAppVersion(const QString &version);
    // An event with nothing but the time.
    void trackEvent(VantrelEventType type);
    void trackUpgradePrompt();
    void trackLogout();
    // "403_referrals" or "403_upgrade".
    void trackUpgradePromptAction(bool referrals);
    // The format's key (with "_ocr" or "_original" for a source tab) and,
    // for the four LaTeX-like kinds, the delimiter style's short name.
    void trackCopyToClipboard(const TrovOutputFormatV2 &format, std::optional<SourceTab> source);
    // Reports the pending copy (preSelectedFormat with its source), if any,
    // and clears it: called when the result window closes or is hidden.
    void trackPendingCopyToClipboard();
    // "custom_log_message"; an absent message is sent as empty text.
    void trackLogMessage(LogLevel level, LogSource source, const std::optional<QString> &message);
    void trackPdfUploadTimeout(PdfTimeoutKind kind, qint64 fileSizeBytes, qint64 elapsedMilliseconds,
                               qint64 errorCode, qint64 attempt);
    // Disposition "dropped" or "retry".
    void trackTrovSyncFailure(TrovSyncFailureKind kind, const QString &trovId, const QString &errorType,
                              bool dropped);

    // The wall clock the events are stamped with (seconds since 1970);
    // none is the system clock. For tests.
    void setCurrentTime(std::function<double()> secondsSince1970);
    // Seconds as whole milliseconds, truncated toward zero; non-finite
    // values give 0, values beyond the 64-bit range its nearest end.
    static qint64 milliseconds(double seconds);

private:
    // The common fields: a new uid, the installation id, "mac", the system
    // version and the version (with the build number in parentheses unless
    // told otherwise).
    VantrelEventv2 makeEvent(VantrelEventType type, const QMap<MetadataKey, QString> &metadata,
                             bool withBuildNumber = true) const;
    // "now" in milliseconds, as text.
    QString now() const;
    void onMainQueue(std::function<void(VantrelAnalytics &)> block);
    void queue(VantrelEventv2 event, bool flush = true);
    void queueOnce(VantrelEventType type, const EventMetadata &plainMetadata);

    std::shared_ptr<AppUnathorizedEventsApiServicing> m_eventsApiService;
    std::shared_ptr<AppLogsApiServicing> m_logsApiService;
    std::shared_ptr<EventStore> m_store;
    QList<VantrelEvent> m_processingEvents;
    std::optional<TrovOutputFormatV2> m_preSelectedFormat;
    std::optional<SourceTab> m_preSelectedSource;
    mutable std::mutex m_clockMutex;
    std::function<double()> m_currentTime;
};

} // namespace vtt

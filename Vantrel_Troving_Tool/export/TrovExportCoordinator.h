#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "analytics/TrovAnalyticsRecording.h"
#include "contracts/TrovDataProviderDelegate.h"
#include "export/DocumentDelivery.h"
#include "export/TrovExportApiService.h"
#include "foundation/NetworkError.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"

namespace vtt {

enum class TrovExportType : std::uint8_t { xlsx, docx, csv };

// What the signed-in flow and the result views use of the exports.
class TrovExportCoordinating {
public:
    // The bytes, the type and the error of one export request.
    using Completion = std::function<void(const std::optional<QByteArray> &data, TrovExportType type,
                                          const std::optional<ApiError> &error)>;
    virtual ~TrovExportCoordinating() = default;
    virtual void exportTrov(const TrovOutputFormatV2 &format, const Trov &trov, Completion completion = {}) = 0;
    virtual bool isExportingDocx(const QString &trovId) const = 0;
    virtual bool isExportingXlsx(const QString &trovId) const = 0;
    // The item the result window shows, or none.
    virtual void setCurrentTrov(const std::optional<Trov> &trov) = 0;
    virtual std::optional<Trov> currentTrov() const = 0;
    // Drops every queued and running export (sign-out).
    virtual void cancelAllExports() = 0;
    // Tells whether the result window is on screen (none: it never is).
    virtual void setResultWindowShown(std::function<bool()> isShown) { (void)isShown; }
};

// Whether an item still exists when its export's bytes arrive.
class TrovExistenceChecking {
public:
    using Answer = std::function<void(bool exists)>;
    virtual ~TrovExistenceChecking() = default;
    // Answers on the main thread, at once or later.
    virtual void trovExists(const Trov &trov, Answer answer) const = 0;
};

// Asks the local store of the shared repository: an item removed (here or
// on the service) or no longer stored is gone; one stored outside the
// loaded history pages, or a search hit the store never held, exists. The
// store answers from its own queue, so the main thread never waits on it.
class SharedTrovExistenceChecker final : public TrovExistenceChecking {
public:
    void trovExists(const Trov &trov, Answer answer) const override;
};

// Tells the user where a DOCX or XLSX file landed while the result window
// was closed. Failures are not its business: they reach the request's
// completion, whose caller shows them.
class ExportAnnouncing {
public:
    virtual ~ExportAnnouncing() = default;
    virtual void exportDidSucceed(TrovExportType type, const TrovOutputFormatV2 &format, const QString &filePath) = 0;
};

// Exports items as DOCX and XLSX through the service's conversions and as
// CSV from the item's own CSV text. DOCX and XLSX requests wait in one queue
// per type; at most `maxConcurrent...` tasks of a type run at once, and two
// starts of one type lie at least `startStaggerInterval` seconds apart
// (measured by the current Scheduler). A request for an item already queued
// or running in that type is ignored. Finished files go to the deliverer
// for "the item on screen" or "another item", chosen when the bytes arrive.
// Queueing and every end of a DOCX or XLSX export are announced by the four
// notifications below, with {"trovID": id}. A request's completion hears
// the end once the file is written (or could not be: then with the reason);
// CSV's once the save panel is answered. Main thread only.
class TrovExportCoordinator final : public TrovExportCoordinating,
                                    public std::enable_shared_from_this<TrovExportCoordinator> {
    struct PrivateTag {};

public:
    using ExportType = TrovExportType;

    static inline const QString didStartExportDocxOperationNotificationName =
        QStringLiteral("didStartExportDocxOperationNotificationName");
    static inline const QString didFinishExportDocxOperationNotificationName =
        QStringLiteral("didFinishExportDocxOperationNotificationName");
    static inline const QString didStartExportXLSXOperationNotificationName =
        QStringLiteral("didStartExportXLSXOperationNotificationName");
    static inline const QString didFinishExportXLSXOperationNotificationName =
        QStringLiteral("didFinishExportXLSXOperationNotificationName");

    struct PendingExport {
        Trov trov;
        TrovOutputFormatV2 format;
        Completion completion;
    };

    struct PerCurrencyDelivery {
        std::shared_ptr<DocumentDelivering> whenCurrent;
        std::shared_ptr<DocumentDelivering> whenAway;
    };

    struct Dependencies {
        std::shared_ptr<TrovExportApiServicing> trovExportService;
        std::shared_ptr<TrovExistenceChecking> trovExistenceChecker;
        PerCurrencyDelivery docxDelivery;
        PerCurrencyDelivery xlsxDelivery;
        PerCurrencyDelivery csvDelivery;
        std::function<QString()> exportTimestampProvider;
        // Remembers the exported format for later analytics events.
        std::shared_ptr<TrovAnalyticsRecording> analytics;
        // Optional: a desktop notification of a file written while the
        // result window is closed.
        std::shared_ptr<ExportAnnouncing> announcer;
    };

    // The process-wide coordinator, built on first use with
    // sharedDependencies(), 3 and 3 tasks, no cancelling on item switches
    // and starts 0.5 s apart.
    static std::shared_ptr<TrovExportCoordinator> shared();
    // The service on the service client's authenticated session, the shared
    // existence checker, files into the Downloads folder (opened when the
    // item is on screen), CSV through a save panel, the local time as
    // "yyyyMMdd-HHmmss", the shared analytics and desktop notifications.
    static Dependencies sharedDependencies();
    static std::shared_ptr<TrovExportCoordinator> make(Dependencies dependencies, int maxConcurrentDocx = 3,
                                                       int maxConcurrentXlsx = 3, bool cancelsExportOnTrovSwitch = false,
                                                       double startStaggerInterval = 0.5);
    TrovExportCoordinator(PrivateTag, Dependencies dependencies, int maxConcurrentDocx, int maxConcurrentXlsx,
                          bool cancelsExportOnTrovSwitch, double startStaggerInterval);
    ~TrovExportCoordinator() override;
    TrovExportCoordinator(const TrovExportCoordinator &) = delete;
    TrovExportCoordinator &operator=(const TrovExportCoordinator &) = delete;

    // --- TrovExportCoordinating
    void exportTrov(const TrovOutputFormatV2 &format, const Trov &trov, Completion completion = {}) override;
    bool isExportingDocx(const QString &trovId) const override;
    bool isExportingXlsx(const QString &trovId) const override;
    void setCurrentTrov(const std::optional<Trov> &trov) override;
    std::optional<Trov> currentTrov() const override { return m_currentTrov; }
    void cancelAllExports() override;
    void setResultWindowShown(std::function<bool()> isShown) override { m_resultWindowShown = std::move(isShown); }

    // --- exposed for the views and tests
    int runningCount(ExportType type) const;
    int queuedCount(ExportType type) const;
    void handleRepositoryChange(const Notification &notification);

private:
    std::shared_ptr<DocumentDelivering> deliverer(ExportType type, const Trov &trov) const;
    void handleExportResult(ExportType type, const Trov &trov, const TrovOutputFormatV2 &format,
                            const std::optional<QByteArray> &data, const std::optional<ApiError> &error,
                            const Completion &completion);
    // The end of an export once it is known whether its item still exists:
    // delivered, reported, discarded or cancelled, then the finish
    // notification and the next start.
    void finishExport(ExportType type, const Trov &trov, const TrovOutputFormatV2 &format,
                      const std::optional<QByteArray> &data, const std::optional<ApiError> &error,
                      const Completion &completion, bool trovExists);
    void drainQueue(ExportType type);
    void scheduleDrain(ExportType type, double delay);
    void handleCurrentTrovChange(const std::optional<QString> &newId);
    void cancelQueuedExports(ExportType type);
    void cancelQueuedExportsExcept(ExportType type, const std::optional<QString> &sparedId);
    void cancelQueuedExportsOf(ExportType type, const QString &trovId);
    void cancelRunning(ExportType type, const std::function<bool(const QString &)> &which);
    void postExportStarted(ExportType type, const QString &trovId);
    void postExportFinished(ExportType type, const QString &trovId);
    // With the coordinator's address as the sender and {"trovID": id}.
    void postExportNotification(const QString &name, const QString &trovId);
    void recordSelection(const TrovOutputFormatV2 &format, ExportType type);
    void announceIfWindowClosed(ExportType type, const TrovOutputFormatV2 &format, const QString &filePath);

    QHash<QString, std::shared_ptr<ExportTaskHandle>> &inFlight(ExportType type);
    const QHash<QString, std::shared_ptr<ExportTaskHandle>> &inFlight(ExportType type) const;
    QList<PendingExport> &queue(ExportType type);
    const QList<PendingExport> &queue(ExportType type) const;

    Dependencies m_deps;
    int m_maxConcurrentDocx;
    int m_maxConcurrentXlsx;
    double m_startStaggerInterval;
    std::optional<double> m_lastStartTimeDocx; // none: the distant past
    std::optional<double> m_lastStartTimeXlsx;
    std::optional<Scheduler::Token> m_pendingDrainDocx;
    std::optional<Scheduler::Token> m_pendingDrainXlsx;
    bool m_cancelsExportOnTrovSwitch;
    QHash<QString, std::shared_ptr<ExportTaskHandle>> m_docxInFlight;
    QHash<QString, std::shared_ptr<ExportTaskHandle>> m_xlsxInFlight;
    QList<PendingExport> m_docxQueue;
    QList<PendingExport> m_xlsxQueue;
    NotificationCenter::Token m_repositoryChangeObserver;
    std::optional<Trov> m_currentTrov;
    std::function<bool()> m_resultWindowShown;
};

} // namespace vtt

#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "pdf/PDFExportCancelling.h"
#include "pdf/PDFExportDelivering.h"
#include "pdf/PDFExportTask.h"
#include "platform/Scheduler.h"

namespace vtt {

// What a screen tells the coordinator about saving a batch.
struct PDFExportDeliveryConfig {
    std::optional<QString> destination; // folder; none: Downloads
    std::function<void()> onWillOpenSavePanel;
    std::function<void()> onDidCloseSavePanel;
    // Once per batch: how its save ended (also when nothing was left to
    // save, and when the batch was cancelled).
    std::function<void(const PDFDeliveryOutcome &outcome)> onBatchSaved;
    // The share of the batch's archive written so far, 0 to 1.
    std::function<void(double fraction)> onSaveProgress;
};

// The limits and timing of the coordinator.
struct PDFExportCoordinatorSettings {
    int maxConcurrentUploads = 1;     // tasks uploading at once
    int maxConcurrentConversions = 3; // tasks from processing to download at once
    double startStaggerInterval = 0.5; // seconds between two task starts
    double flushDelay = 0.5;           // seconds from a batch's end to its save
    PDFExportPolicies::PollingPolicy pdfPolling{40, 0.5, 3.5};
    PDFExportPolicies::PollingPolicy conversionPolling{20, 0.5, 3.5};
    bool verboseLogging = false;
};

// Exports batches of PDFs: one task per item, started under limits on
// parallel uploads and conversions and spaced apart, with the batch's
// progress, the save of the whole batch after its last item, and
// cancellation of everything. One shared instance; main thread only.
class PDFExportCoordinator final : public PDFExportCancelling,
                                   public std::enable_shared_from_this<PDFExportCoordinator> {
public:
    using PollingPolicy = PDFExportPolicies::PollingPolicy;
    using ItemCompletion = std::function<void(const PdfItem &, const std::optional<ApiError> &)>;
    using StageHandler = PDFExportTask::StageHandler;
    using ProgressHandler = PDFExportTask::ProgressHandler;
    using BatchProgressHandler = std::function<void(double percent)>;
    using DeliveryFactory = std::function<std::shared_ptr<PDFExportDelivering>()>;

    static inline const QString didStartExportPdfOperationNotificationName =
        QStringLiteral("didStartExportPdfOperationNotificationName");
    static inline const QString didFinishExportPdfOperationNotificationName =
        QStringLiteral("didFinishExportPdfOperationNotificationName");
    static inline const QString didUpdateStageExportPdfOperationNotificationName =
        QStringLiteral("didUpdateStageExportPdfOperationNotificationName");

    struct PendingExport {
        PdfItem pdfItem;
        ConversionFormat format = ConversionFormat::unknown;
        QUuid batchID;
        ItemCompletion externalCompletion;
        StageHandler externalStageHandler;
        ProgressHandler externalProgressHandler;
    };

    struct BatchContext {
        ConversionFormat format = ConversionFormat::unknown;
        PDFExportDeliveryConfig config;
        std::shared_ptr<PDFExportDelivering> delivery;
        QSet<QUuid> remainingTaskUids;
        int totalTaskCount = 0;
        BatchProgressHandler batchProgressHandler;
    };

    using Settings = PDFExportCoordinatorSettings;

    // The process-wide coordinator: a PDFApiService on the authenticated
    // session and a new PDFFileStorage per batch.
    static std::shared_ptr<PDFExportCoordinator> shared();
    // Replaces the shared instance (tests); none makes a new one on next use.
    static void setShared(std::shared_ptr<PDFExportCoordinator> coordinator);
    // Makes a new storage, emptied.
    static std::shared_ptr<PDFExportDelivering> makeFileStorage();

    // Build it with std::make_shared: callbacks hold it weakly.
    PDFExportCoordinator(std::shared_ptr<PDFExportApiServicing> pdfExportService, DeliveryFactory pdfDeliveryFactory,
                         Settings settings = Settings());
    ~PDFExportCoordinator() override;

    // Queues one export per item whose export is not already running.
    void exportBatch(const QList<PdfItem> &items, ConversionFormat format, PDFExportDeliveryConfig config,
                     StageHandler stageHandler = {}, ProgressHandler progressHandler = {},
                     BatchProgressHandler batchProgressHandler = {}, ItemCompletion completion = {});
    // Stops every queued and running export and drops every batch, also one
    // whose save panel is open or whose archive is being written: nothing
    // more is saved, the batches' temporary files are removed and each
    // dropped batch hears "cancelled".
    void cancelAll() override;

    const Settings &settings() const { return m_settings; }
    // Running tasks and queued exports (for observers and tests).
    QList<std::shared_ptr<PDFExportTask>> runningTasks() const { return m_tasks.values(); }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    int batchCount() const { return static_cast<int>(m_batches.size()); }
    int pendingFlushCount() const { return static_cast<int>(m_pendingFlushes.size()); }
    // Batches whose save waits for its flush or runs.
    int savingCount() const { return static_cast<int>(m_savingBatches.size()); }

private:
    void log(const QString &message) const;
    void post(const QString &name, const PdfItem &item, std::optional<PDFExportStage> stage = std::nullopt);
    void drainQueue();
    void scheduleDrain(double delay);
    void promoteToTask(const PendingExport &pending);
    void handleTaskFinished(const QUuid &uid, const PdfItem &item, const std::optional<ApiError> &error);
    void updateBatchProgress(const QUuid &batchID);
    void scheduleFlush(const BatchContext &context, const QUuid &batchID);
    void flushBatch(const BatchContext &context, const QUuid &batchID);
    int countTasks(bool conversionSlot) const;

    std::shared_ptr<PDFExportApiServicing> m_pdfExportService;
    DeliveryFactory m_pdfDeliveryFactory;
    Settings m_settings;
    QHash<QUuid, std::shared_ptr<PDFExportTask>> m_tasks;
    QList<PendingExport> m_queue;
    QHash<QUuid, BatchContext> m_batches;
    QHash<QUuid, QUuid> m_taskBatchID;
    double m_lastTaskStartTime = -std::numeric_limits<double>::infinity();
    std::optional<Scheduler::Token> m_pendingDrainWorkItem;
    QHash<QUuid, Scheduler::Token> m_pendingFlushes;
    // Batches whose save waits (a pending flush) or runs (a panel or an
    // archive), so that cancelAll can stop them.
    QHash<QUuid, BatchContext> m_savingBatches;
};

} // namespace vtt

Q_DECLARE_METATYPE(vtt::PDFExportStage)

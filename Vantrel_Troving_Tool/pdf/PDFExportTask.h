#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "pdf/PDFApiServicing.h"

namespace vtt {

class Timer;

// The user-visible steps of one export.
enum class PDFExportStage { uploadFinished, conversionStarted, conversionCompleted, downloadCompleted };
QString pdfExportStageName(PDFExportStage stage);

namespace PDFExportPolicies {
// The timing of one polling loop: how many status checks, the wait before
// the first and the wait before every later one (seconds).
struct PollingPolicy {
    int maxAttempts = 0;
    double initialDelay = 0;
    double interval = 0;
};
} // namespace PDFExportPolicies

// What the coordinator holds of a running export.
class PDFExportTaskHandle {
public:
    virtual ~PDFExportTaskHandle() = default;
    virtual void cancel() = 0;
};

// Carries one PDF through the service for one format: upload, wait for the
// service's processing, find or create the conversion, wait for it, download
// the result. Driven by service completions and one-shot timers on the main
// thread; it waits on at most one request or one timer at a time, and an
// answer to anything but its current request is ignored.
class PDFExportTask final : public PDFExportTaskHandle, public std::enable_shared_from_this<PDFExportTask> {
public:
    enum class Phase { queued, uploading, pollingPdf, findingOrCreatingConversion, pollingConversion, downloading, finished };
    static QString phaseName(Phase phase);

    using PollingPolicy = PDFExportPolicies::PollingPolicy;
    using Completion = std::function<void(const PdfItem &, const std::optional<ApiError> &)>;
    using StageHandler = std::function<void(const PdfItem &, PDFExportStage)>;
    using ProgressHandler = std::function<void(const PdfItem &, const PdfTransferProgress &)>;
    using PhaseTransition = std::function<void(PDFExportTask &)>;

    // Build it with std::make_shared: callbacks hold it weakly.
    PDFExportTask(ConversionFormat format, PdfItem item, std::shared_ptr<PDFExportApiServicing> service,
                  PollingPolicy pdfPolling, PollingPolicy conversionPolling, bool verboseLogging,
                  Completion completion, StageHandler stageHandler, ProgressHandler progressHandler,
                  PhaseTransition onPhaseTransition);
    ~PDFExportTask() override;

    void start();
    void cancel() override;

    ConversionFormat format() const { return m_format; }
    const PdfItem &pdfItem() const { return m_pdfItem; }
    Phase phase() const { return m_phase; }
    bool hasFinished() const { return m_hasFinished; }
    // True while a service request of the task is awaiting its answer.
    bool isWaitingForAnswer() const { return m_currentRequest != nullptr; }

    // The error of a task that gave up polling.
    static VantrelApiError pdfProcessingTimeoutError();
    static VantrelApiError conversionTimeoutError();

private:
    enum class Loop { pdf, conversion };

    void setPhase(Phase phase);
    void log(const QString &message) const;
    void emitStage(PDFExportStage stage);
    void finish(const std::optional<ApiError> &error);
    // Wraps a service completion: drops it when the task is gone, finished
    // or waiting on another request, and clears the current request first.
    template <typename... Args>
    std::function<void(Args...)> guarded(std::type_identity_t<std::function<void(PDFExportTask &, Args...)>> body);
    quint64 nextRequest();

    void handleUpload(const PdfItem &item, const std::optional<ApiError> &error);
    void beginPdfPolling();
    void poll(Loop loop, int attempt);
    void check(Loop loop, int attempt);
    void findOrCreateConversion();
    void handleLookup(const std::optional<Conversion> &conversion, const std::optional<ApiError> &error);
    void download();
    void trackNetworkFailure(bool upload, const ApiError &error);
    void trackPollingTimeout(int attempt);
    double now() const;

    ConversionFormat m_format;
    PdfItem m_pdfItem;
    Phase m_phase = Phase::queued;
    std::shared_ptr<PDFExportApiServicing> m_service;
    PollingPolicy m_pdfPolling;
    PollingPolicy m_conversionPolling;
    bool m_verboseLogging = false;
    Completion m_completion;
    StageHandler m_stageHandler;
    ProgressHandler m_progressHandler;
    PhaseTransition m_onPhaseTransition;
    PdfRequestHandle m_currentRequest;
    std::shared_ptr<Timer> m_pollingTimer;
    bool m_hasFinished = false;
    std::optional<double> m_uploadStartTime;
    std::optional<double> m_conversionPollingStartTime;
    std::optional<double> m_downloadStartTime;
    quint64 m_requestSerial = 0; // the request whose answer is awaited
};

} // namespace vtt
